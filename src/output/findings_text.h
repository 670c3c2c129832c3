// SPDX-License-Identifier: GPL-2.0-or-later
// The findings as text: under one heading after the run's text on the
// terminal, and one a line alone for --audit.
#pragma once
#include <cstdint>
#include <cstdio>

namespace pendrix {

// The findings the --node patterns show, each "2:500/100 PATH: TEXT", then
// a line for those that did not fit. Nothing when there are none.
void print_audit(std::FILE* out);
// The same under the heading "Findings:", each line indented, after a blank
// line; nothing when there are none.
void print_findings(std::FILE* out);
// One finding, the i-th in address order, as its line.
void print_finding_line(std::FILE* out, int32_t index);

}  // namespace pendrix
