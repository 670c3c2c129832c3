#include "run/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/control.h"
#include "console/layout.h"
#include "console/screen.h"
#include "output/hold_report.h"
#include "output/poll_notice.h"
#include "platform/signals.h"
#include "base/config.h"
#include "base/config_problems.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "base/text.h"
#include "run/check.h"
#include "scan/walk.h"

namespace pendrix {

namespace {

std::array<char, PATH_MAX> config_path;

constexpr const char* usage_lines[] = {
    "USAGE:   PENDRIX cfgpath",
    "         cfgpath: path of PENDRIX.CFG",
    "Example: PENDRIX G:CVLPENDRIX.CFG",
};

void print_usage(FILE* to) {
  for (const char* line : usage_lines) std::fprintf(to, "%s\n", line);
}

}  // namespace

int run_program(int argc, char** argv) {
  int args = argc - 1;
  if (args == 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage(stdout);
    return exit_ok;
  }
  if (args == 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Pendrix %s\n", PENDRIX_VERSION);
    return exit_ok;
  }
  if (args == 2 && std::strcmp(argv[1], "--check") == 0) return check_config(argv[2]);

  reset_config();
  clear_problems();
  usage_wanted = false;
  config_path[0] = '\0';
  int open_error = 0;
  bool key_taken = false;

  // The phases of a run, in their order.
  platform::install_signal_handlers();
  console_setup();
  detect_screen();
  set_key_rate(0, 0);

  if (args != 1) usage_wanted = true;
  if (args >= 1) {
    if (!str_copy_bounded(config_path.data(), PATH_MAX, argv[1])) open_error = ENAMETOOLONG;
  }
  if (args == 1) {
    if (open_error == 0 && read_config(config_path.data())) {
      load_settings();
      note_config_problems();
    } else {
      if (open_error == 0) open_error = errno;
      usage_wanted = true;
    }
  }

  read_clock();
  draw_screen();
  build_routes();

  if (usage_wanted) {
    show_usage();
    screen_flush();
    key_taken = wait_key();
  } else {
    // Each phase ends with the screen shown as it left it, whatever the
    // throttle of the refreshes held back.
    walk_outbound();
    end_phase();
    write_hold_report();
    end_phase();
    if (settings.netmail_on) {
      write_poll_notices();
      end_phase();
    }
  }

  console_restore();
  clear_screen();

  // Messages only now, on the terminal the shell gets back.
  if (usage_wanted) {
    // A screen that nobody waited at (stdin not a terminal, say) has gone
    // before anyone could read it, so the usage is printed as well.
    if (!key_taken) print_usage(stderr);
    if (open_error != 0) {
      std::fprintf(stderr, "pendrix: cannot open configuration file '%s': %s\n",
                   argv[1], std::strerror(open_error));
    }
  }
  print_problems();
  if (usage_wanted) return exit_usage;
  return problem_count() > 0 ? exit_failure : exit_ok;
}

}  // namespace pendrix
