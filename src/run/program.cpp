// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "console/control.h"
#include "console/layout.h"
#include "console/screen.h"
#include "output/hold_report.h"
#include "output/findings_text.h"
#include "output/json_report.h"
#include "output/poll_notice.h"
#include "output/run_text.h"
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

constexpr char try_help[] = "Try 'pendrix --help' for more information.\n";

// A run and a check that got no configuration file say so alike.
void report_missing_operand() {
  std::fprintf(stderr, "pendrix: missing configuration file operand\n%s", try_help);
}

// What reaches stdout must arrive whole, as with any other output: a full
// disk or a closed pipe behind it is a failure like any other.
int finish_stdout(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "pendrix: cannot write to standard output: %s\n", std::strerror(errno));
    return status == exit_ok ? exit_failure : status;
  }
  return status;
}

}  // namespace

int run_program(int argc, char** argv) {
  command_line options = parse_command_line(argc, argv);
  if (options.error) {
    std::fprintf(stderr, "pendrix: %s\n%s", options.message, try_help);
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
    return finish_stdout(check_config(options.config));
  }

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
  // A script that asked for JSON reads stdout; it gets no screen there.
  if (!options.json) console_setup();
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

  read_clock();
  draw_screen();
  build_routes();

  if (usage_wanted) {
    show_usage();
    screen_flush();
    wait_key();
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

  // Messages only now, on the terminal the shell gets back.
  if (usage_wanted) {
    if (options.operands == 0) {
      report_missing_operand();
    } else {
      std::fprintf(stderr, "pendrix: cannot open configuration file '%s': %s\n", options.config,
                   std::strerror(open_error));
    }
    print_problems();
    return exit_usage;
  }
  run_outcome outcome{config_file(), options.dry_run, report_ok && !options.dry_run, report_ok};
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
