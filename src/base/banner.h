// SPDX-License-Identifier: GPL-2.0-or-later
// The constant 78-character lines shared by the screen, the hold report and
// the poll notices, in code page 437.
#pragma once

namespace pendrix {

inline constexpr int banner_count = 14;
inline constexpr int banner_width = 78;
const char* banner_lines(int index);

}  // namespace pendrix
