// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a file that a run replaces whole (the state file, the metrics)
// could be written, told without writing it.
#pragma once

namespace pendrix {

// False, with "cannot write the <what> '<path>': <reason><then>" noted, when
// replacing `path` would fail as far as can be told beforehand: no name,
// the configuration file itself, a link not followed, no file that may be
// replaced or no directory that takes a new one.
// `then` tells what follows from it (", so ..."), or is empty.
bool check_output_path(const char* what, const char* path, const char* then = "");

}  // namespace pendrix
