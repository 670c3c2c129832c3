// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the main outbound can be read, told before the walk sets out.
#pragma once

namespace pendrix {

// False, with the problem noted, when OUTBOUND is empty, missing, no
// directory, or one this process may not enter and list. True also when
// MAXZONE leaves the outbound unread.
bool check_outbound();

}  // namespace pendrix
