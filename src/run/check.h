// SPDX-License-Identifier: GPL-2.0-or-later
// "pendrix --check CONFIG": what the configuration says, and what is
// wrong with it, without a scan.
#pragma once

namespace pendrix {

// Reads the configuration and looks at the outbound's top directory and
// the places the outputs go, writing nothing; prints on stdout every
// setting with its value and the line it came from, the NAME and BUNDLE
// lines, the lines that set nothing, and the problems found. Returns the
// exit status: 0 with no problem, 1 with one, 2 when the file cannot be
// opened. `metrics` is the path of --metrics, which stands for METRICS
// (null for none).
int check_config(const char* config_path, const char* metrics = nullptr);

}  // namespace pendrix
