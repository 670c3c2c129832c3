// SPDX-License-Identifier: GPL-2.0-or-later
// The outbound walk: every zone's outbound directory and its point directories.
#pragma once

namespace pendrix {

void walk_outbound();

}  // namespace pendrix
