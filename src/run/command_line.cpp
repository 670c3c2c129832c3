// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "base/text.h"

namespace pendrix {

namespace {

// Long options without a short form get values above any character.
constexpr int opt_json = 256;
constexpr int opt_node = 257;
constexpr int opt_audit = 258;
constexpr int opt_monitor = 259;
constexpr int opt_warning = 260;
constexpr int opt_critical = 261;
constexpr int opt_metrics = 262;
constexpr int opt_wait = 263;

// The longest wait for another run's lock that is taken: a day.
constexpr long wait_max = 86400;

constexpr char short_options[] = "chVqnl";

const struct option long_options[] = {
    {"check", no_argument, nullptr, 'c'},      {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'n'},    {"json", no_argument, nullptr, opt_json},
    {"list", no_argument, nullptr, 'l'},       {"node", required_argument, nullptr, opt_node},
    {"audit", no_argument, nullptr, opt_audit}, {"monitor", no_argument, nullptr, opt_monitor},
    {"warning", required_argument, nullptr, opt_warning},
    {"critical", required_argument, nullptr, opt_critical},
    {"metrics", required_argument, nullptr, opt_metrics},
    {"wait", required_argument, nullptr, opt_wait},
    {nullptr, 0, nullptr, 0},
};

const struct option* long_option_of(int val) {
  for (const struct option* o = long_options; o->name != nullptr; ++o) {
    if (o->val == val) return o;
  }
  return nullptr;
}

// The word is the user's, and may hold a line end or an ESC: it is shown
// escaped, so that the message stays one line that cannot drive the
// terminal.
void set_error(command_line& c, const char* format, const char* what) {
  c.error = true;
  char shown[80];
  escape_controls(what, shown, sizeof shown);
  std::snprintf(c.message, sizeof c.message, format, shown);
}

// What getopt_long's '?' stands for, in the words its own messages use.
void option_error(command_line& c, char** argv) {
  const struct option* known = optopt != 0 ? long_option_of(optopt) : nullptr;
  if (optopt == 0) {
    set_error(c, "unrecognized option '%s'", argv[optind - 1]);
  } else if (known != nullptr && known->has_arg == required_argument) {
    set_error(c, "option '--%s' requires an argument", known->name);
  } else if (known != nullptr && (optopt > 255 || std::strncmp(argv[optind - 1], "--", 2) == 0)) {
    // An option without an argument that fails came in its long form
    // with "=value".
    set_error(c, "option '--%s' doesn't allow an argument", known->name);
  } else {
    char letter[2] = {static_cast<char>(optopt), '\0'};
    set_error(c, "invalid option -- '%s'", letter);
  }
}

}  // namespace

command_line parse_command_line(int argc, char** argv) {
  command_line c{};
  // getopt's own messages would carry argv[0] as it was typed, a path as
  // often as not; ours name the program as the user types it.
  opterr = 0;
  optind = 0;  // a full new scan, also when called again
  int opt;
  while ((opt = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
    switch (opt) {
      case 'c':
        c.check = true;
        break;
      case 'h':
        c.help = true;
        break;
      case 'V':
        c.version = true;
        break;
      case 'q':
        c.quiet = true;
        break;
      case 'n':
        c.dry_run = true;
        break;
      case opt_json:
        c.json = true;
        break;
      case 'l':
        c.list = true;
        break;
      case opt_audit:
        c.audit = true;
        break;
      case opt_node:
        if (c.node_count >= node_pattern_capacity) {
          set_error(c, "more than %s '--node' options", "32");
          return c;
        }
        if (!parse_node_pattern(optarg, c.nodes[static_cast<size_t>(c.node_count)])) {
          set_error(c, "invalid address pattern '%s' (zone:net/node[.point], a part may be *)", optarg);
          return c;
        }
        ++c.node_count;
        break;
      case opt_monitor:
        c.monitor = true;
        break;
      case opt_warning:
        c.warning = optarg;
        break;
      case opt_critical:
        c.critical = optarg;
        break;
      case opt_metrics:
        c.metrics = optarg;
        break;
      case opt_wait: {
        char* end = nullptr;
        errno = 0;
        long seconds = std::strtol(optarg, &end, 10);
        if (optarg[0] < '0' || optarg[0] > '9' || *end != '\0' || errno != 0 || seconds > wait_max) {
          set_error(c, "invalid number of seconds to wait: '%s'", optarg);
          return c;
        }
        c.wait_seconds = static_cast<int>(seconds);
        break;
      }
      default:
        option_error(c, argv);
        return c;
    }
  }
  // getopt_long has moved the operands behind the options, in their order.
  c.operands = argc - optind;
  if (c.operands >= 1) c.config = argv[optind];
  if (c.operands >= 2) set_error(c, "extra operand '%s'", argv[optind + 1]);
  // The check prints text; a script that asked for JSON would take it for
  // a document that is not there.
  if (!c.error && c.check && c.json) set_error(c, "%s", "options '--check' and '--json' cannot be used together");
  // The audit prints the findings alone; a list or a document beside them
  // would make lines that a cron job cannot tell apart.
  if (!c.error && c.audit && c.json) set_error(c, "%s", "options '--audit' and '--json' cannot be used together");
  if (!c.error && c.audit && c.list) set_error(c, "%s", "options '--audit' and '--list' cannot be used together");
  // A look at part of the outbound, or at its files one by one, writes
  // nothing.
  if (c.list || c.node_count > 0) c.dry_run = true;
  // The plugin's line is its whole output, and a look writes nothing.
  if (!c.error && c.monitor) {
    const char* other = c.check             ? "--check"
                        : c.json            ? "--json"
                        : c.metrics != nullptr ? "--metrics"
                        : c.list            ? "--list"
                        : c.audit           ? "--audit"
                        : c.node_count > 0  ? "--node"
                                            : nullptr;
    if (other != nullptr) set_error(c, "options '--monitor' and '%s' cannot be used together", other);
  }
  if (!c.error && !c.monitor && (c.warning != nullptr || c.critical != nullptr)) {
    set_error(c, "option '--%s' is for '--monitor' only", c.warning != nullptr ? "warning" : "critical");
  }
  return c;
}

void print_help() {
  std::fputs(
      "Usage: pendrix [OPTION]... CONFIG\n"
      "Show what waits in a FidoNet outbound, for whom and since when, write the hold\n"
      "report and poll notices, as the configuration file CONFIG sets them.\n"
      "\n"
      "  -c, --check        print the settings as read and their problems; no scan\n"
      "  -n, --dry-run      scan and show everything, but write no report and no notice\n"
      "      --json         print the result as one JSON document; no screen\n"
      "  -l, --list         list every waiting file per destination; implies --dry-run\n"
      "      --node=PATTERN show only destinations matching PATTERN (zone:net/node[.point],\n"
      "                     each part a number or *); repeatable; implies --dry-run\n"
      "      --audit        print only the findings (what will never go out, what holds\n"
      "                     a link), one a line, nothing when there are none\n"
      "      --metrics=FILE write the metrics for Prometheus to FILE (as METRICS)\n"
      "      --monitor      scan, write nothing, and print a monitoring plugin's line;\n"
      "                     exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
      "      --warning=LIST, --critical=LIST\n"
      "                     the plugin's thresholds, NAME=RANGE items joined by commas;\n"
      "                     NAME over (destinations over a limit), oldest_days,\n"
      "                     missing (findings of mail that will never go out),\n"
      "                     busy_stale (busy flags left too long); a RANGE N alerts\n"
      "                     above N, N: below N, N:M outside, @N:M inside. Defaults:\n"
      "                     --warning=over=0,oldest_days=14,missing=0,busy_stale=0\n"
      "                     --critical=over=5,oldest_days=30,missing=10,busy_stale=1\n"
      "      --wait=SECONDS wait that long for another run to end (default 0)\n"
      "  -q, --quiet        print no report on the terminal after the run\n"
      "  -h, --help         display this help and exit\n"
      "  -V, --version      output version information and exit\n"
      "\n"
      "Example: pendrix /etc/ftn/pendrix.cfg\n"
      "         pendrix --monitor --critical=oldest_days=60 /etc/ftn/pendrix.cfg\n"
      "Full documentation: man pendrix\n",
      stdout);
}

void print_version() {
  std::fputs(
      "Pendrix " PENDRIX_VERSION "\n"
      "Copyright (C) 2026 the Pendrix developers\n"
      "License GPL-2.0-or-later: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      stdout);
}

}  // namespace pendrix
