// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: GNU-style options before or after the one operand.
#pragma once
#include <array>

#include "base/node_pattern.h"

namespace pendrix {

// What the arguments ask for.
struct command_line {
  bool help;       // -h, --help: the usage text on stdout
  bool version;    // -V, --version
  bool quiet;      // -q, --quiet: no report on the terminal after the run
  bool json;       // --json: one JSON document on stdout, no screen
  bool dry_run;    // -n, --dry-run: neither the report nor a notice written
  bool check;      // -c, --check: what the configuration says, no scan
  bool list;       // -l, --list: every waiting file; implies --dry-run
  bool audit;      // --audit: only the findings on stdout
  int node_count;  // --node=PATTERN given so many times; implies --dry-run
  std::array<node_pattern, node_pattern_capacity> nodes;
  bool error;      // a usage error; `message` tells it
  int operands;    // how many operands there were
  const char* config;  // the first operand, or null
  char message[160];   // the one line of a usage error, without "pendrix: "
};

// Reads argv as getopt_long does: options before or after the operand, "--"
// ends them. An unknown option or a second operand is an error; a missing
// operand is left to the caller, which shows the usage.
command_line parse_command_line(int argc, char** argv);

// The GNU-style help text and the version text.
void print_help();
void print_version();

}  // namespace pendrix
