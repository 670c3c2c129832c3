// SPDX-License-Identifier: GPL-2.0-or-later
// The outbound walk: every zone's outbound directory and its point directories.
#pragma once

namespace pendrix {

// False when the main outbound itself could not be read (told); the other
// zones are read all the same, but their figures alone are no report.
bool walk_outbound();

}  // namespace pendrix
