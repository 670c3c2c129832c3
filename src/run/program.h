// SPDX-License-Identifier: GPL-2.0-or-later
// The program's driver: one run from the arguments to the exit status.
#pragma once

namespace pendrix {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// The whole run; returns the exit status.
int run_program(int argc, char** argv);

}  // namespace pendrix
