// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/program.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "console/control.h"
#include "console/layout.h"
#include "console/screen.h"
#include "output/hold_report.h"
#include "output/findings_text.h"
#include "output/json_report.h"
#include "output/metrics.h"
#include "output/plugin_line.h"
#include "output/poll_notice.h"
#include "output/run_text.h"
#include "platform/run_lock.h"
#include "output/waiting_list_text.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "base/config_problems.h"
#include "base/node_pattern.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "base/text.h"
#include "run/check.h"
#include "run/command_line.h"
#include "scan/downlinks.h"
#include "scan/findings.h"
#include "scan/waiting_list.h"
#include "scan/walk.h"

namespace pendrix {

namespace {

constexpr char try_help[] = "Try 'pendrix --help' for more information.";

// A run and a check that got no configuration file say so alike.
void report_missing_operand() {
  print_stderr(priority::error, "pendrix: missing configuration file operand\n%s", try_help);
}

// What reaches stdout must arrive whole, as with any other output: a full
// disk or a closed pipe behind it is a failure like any other.
int finish_stdout(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    print_stderr(priority::error, "pendrix: cannot write to standard output: %s", std::strerror(errno));
    return status == exit_ok ? exit_failure : status;
  }
  return status;
}

// A monitor reads any status it does not know as a state of the node; a
// plugin that could not look says UNKNOWN, also when it was called wrongly.
bool monitor_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--monitor") == 0) return true;
  }
  return false;
}

// The thresholds: the defaults, then --warning and --critical over them.
bool read_thresholds(const command_line& options, plugin_thresholds& t, char* why, int size) {
  default_thresholds(t);
  char item[120];
  if (options.warning != nullptr && !parse_thresholds(options.warning, t.warning, item, sizeof item)) {
    std::snprintf(why, static_cast<size_t>(size), "--warning: %s", item);
    return false;
  }
  if (options.critical != nullptr && !parse_thresholds(options.critical, t.critical, item, sizeof item)) {
    std::snprintf(why, static_cast<size_t>(size), "--critical: %s", item);
    return false;
  }
  return true;
}

// The file whose lock keeps a second run from writing at the same time:
// beside the report, or beside the state file when there is no report.
bool lock_path(char* out, int size) {
  const char* base = settings.ascfile[0] != '\0' ? settings.ascfile.data() : settings.statefile.data();
  if (base[0] == '\0') return false;
  int written = std::snprintf(out, static_cast<size_t>(size), "%s.lock", base);
  return written > 0 && written < size;
}

}  // namespace

int run_program(int argc, char** argv) {
  command_line options = parse_command_line(argc, argv);
  plugin_thresholds thresholds;
  if (!options.error && !read_thresholds(options, thresholds, options.message, sizeof options.message)) {
    options.error = true;
  }
  if (options.error) {
    if (monitor_asked(argc, argv)) {
      print_plugin_unknown(stdout, options.message);
      print_stderr(priority::error, "pendrix: %s\n%s", options.message, try_help);
      std::fflush(stdout);
      return plugin_unknown;
    }
    print_stderr(priority::error, "pendrix: %s\n%s", options.message, try_help);
    return exit_usage;
  }
  if (options.help) {
    print_help();
    return finish_stdout(exit_ok);
  }
  if (options.version) {
    print_version();
    return finish_stdout(exit_ok);
  }
  if (options.check) {
    // A look at the configuration alone: no screen, no scan.
    if (options.operands == 0) {
      report_missing_operand();
      return exit_usage;
    }
    return finish_stdout(check_config(options.config, options.metrics));
  }

  if (options.monitor && options.operands == 0) {
    print_plugin_unknown(stdout, "missing configuration file operand");
    report_missing_operand();
    return finish_stdout(plugin_unknown);
  }
  // The plugin looks and writes nothing, as a dry run.
  if (options.monitor) options.dry_run = true;

  reset_config();
  clear_problems();
  clear_notice_records();
  usage_wanted = false;
  int open_error = 0;
  bool report_ok = false;
  clear_node_patterns();
  for (int i = 0; i < options.node_count; ++i) add_node_pattern(options.nodes[static_cast<size_t>(i)]);
  // Whether stdout is a terminal is decided once, here.
  bool terminal = platform::stdout_is_terminal();
  bool run_text = !options.json && !options.audit && !options.quiet && terminal;
  // The findings are looked for only where they are shown: the scan of a
  // run that shows none costs no more than it did.
  findings_wanted = options.json || options.audit || options.list || run_text;
  waiting_list_wanted = options.list;
  bool outbound_read = false;

  // The phases of a run, in their order.
  platform::install_signal_handlers();
  // A script that asked for JSON, or a monitor, reads stdout; it gets no
  // screen there.
  if (!options.json && !options.monitor) console_setup();
  detect_screen();
  set_key_rate(0, 0);

  if (options.operands == 0) {
    usage_wanted = true;
  } else if (read_config(options.config)) {
    load_settings();
    note_config_problems();
  } else {
    open_error = errno;
    usage_wanted = true;
  }
  // The plugin line and the metrics count the findings too.
  bool metrics_wanted = !options.dry_run && (options.metrics != nullptr || settings.metrics[0] != '\0');
  if (options.monitor || metrics_wanted) findings_wanted = true;

  // One run at a time writes: a second one waits for the first, and ends
  // without writing anything when it does not let go in time.
  static platform::run_lock lock{-1};
  static char lock_file[PATH_MAX + 8];
  if (!usage_wanted && !options.dry_run && lock_path(lock_file, sizeof lock_file)) {
    int error = platform::take_run_lock(lock, lock_file, options.wait_seconds);
    if (error == EWOULDBLOCK) {
      console_restore();
      clear_screen();
      print_stderr(priority::error, "pendrix: another pendrix run holds '%s'", lock_file);
      return exit_failure;
    }
    // Where the report's directory takes no file, the report's own failure
    // tells of it; anything else that keeps the lock from being taken is
    // told here.
    bool directory_fails = error == ENOENT || error == EACCES || error == EROFS || error == ENOTDIR;
    if (error != 0 && !directory_fails) {
      note_problem("cannot lock '%s', so another run may write at the same time: %s", lock_file,
                   std::strerror(error));
    }
  }

  read_clock();
  draw_screen();
  build_routes();

  if (usage_wanted) {
    // A monitor's plugin waits for no one: its line says what is wrong.
    if (!options.monitor) {
      show_usage();
      screen_flush();
      wait_key();
    }
  } else {
    // Each phase ends with the screen shown as it left it, whatever the
    // throttle of the refreshes held back.
    outbound_read = walk_outbound();
    // A look at part of the outbound: the rows it does not show are left
    // out of everything that follows, which writes nothing.
    keep_shown_rows();
    end_phase();
    if (outbound_read) {
      report_ok = write_hold_report(options.dry_run);
      end_phase();
      if (settings.netmail_on) {
        write_poll_notices(options.dry_run);
        end_phase();
      }
    } else {
      // A report of nothing would replace a good one and tell a bulletin's
      // readers that nothing waits; the old one stays, and no notice goes.
      note_output_problem("no hold report %s: the outbound '%s' could not be read",
                   options.dry_run ? "would be written" : "written", settings.outbound.data());
    }
  }

  console_restore();
  clear_screen();

  // The metrics are written whatever became of the run, which they tell.
  const char* metrics = options.metrics != nullptr ? options.metrics : settings.metrics.data();
  if (metrics[0] == '\0') metrics = nullptr;
  if (metrics != nullptr && !options.dry_run) {
    write_metrics(metrics, problem_count() == 0 && !usage_wanted, now_seconds);
  }

  // Messages only now, on the terminal the shell gets back.
  if (usage_wanted) {
    char why[4 * PATH_MAX + 128];
    if (options.operands == 0) {
      report_missing_operand();
    } else {
      // The operand is the user's word and may hold an ESC or a line end.
      char shown[4 * PATH_MAX];
      escape_controls(options.config, shown, sizeof shown);
      std::snprintf(why, sizeof why, "cannot open configuration file '%s': %s", shown, std::strerror(open_error));
      if (options.monitor) print_plugin_unknown(stdout, why);
      print_stderr(priority::error, "pendrix: %s", why);
    }
    print_problems();
    if (options.monitor) return finish_stdout(plugin_unknown);
    return exit_usage;
  }
  if (options.monitor) {
    int status = print_plugin_output(stdout, thresholds);
    print_problems();
    return finish_stdout(exit_ok) == exit_ok ? status : plugin_unknown;
  }
  run_outcome outcome{config_file(), options.dry_run, report_ok && !options.dry_run, report_ok, metrics};
  // The report that a dry run would write holds every row, not only those
  // shown.
  if (node_patterns_set()) outcome.report_ok = false;
  bool utf8 = platform::locale_is_utf8();
  if (options.json) {
    print_json_report(stdout, outcome);
  } else if (options.audit) {
    print_audit(stdout);
  } else if (outbound_read) {
    // An outbound that could not be read has no report to show; the
    // problem lines say why.
    if (run_text) print_run_text(stdout, utf8, outcome);
    if (options.list) print_waiting_list(stdout, utf8);
    if (run_text || options.list) print_findings(stdout);
  }
  print_problems();
  return finish_stdout(problem_count() > 0 ? exit_failure : exit_ok);
}

}  // namespace pendrix
