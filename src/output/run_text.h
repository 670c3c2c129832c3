// SPDX-License-Identifier: GPL-2.0-or-later
// The run's result as text on the terminal the shell gets back: the hold
// report in the terminal's character set and a line for each poll notice.
#pragma once
#include <cstdio>
#include "output/run_outcome.h"

namespace pendrix {

// Writes the text to `out`: UTF-8 glyphs, or plain ASCII where the locale
// is not UTF-8; LF line ends, no trailing blanks.
void print_run_text(std::FILE* out, bool utf8, const run_outcome& run);

}  // namespace pendrix
