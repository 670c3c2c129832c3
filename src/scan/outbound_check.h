// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the main outbound can be read, told before the walk sets out.
#pragma once

namespace pendrix {

// False, with the problem noted, when OUTBOUND is empty, missing, no
// directory, or one this process may not enter and list. True also when
// MAXZONE leaves the outbound unread.
bool check_outbound();

// Whether this run's walk could not read the main outbound that
// check_outbound found usable: its listing failed, at the start or
// part-way, or it could not be entered. What was found of it then is not
// all there is, so no report replaces the last one and no notice goes out
// on it.
bool outbound_unread();
void mark_outbound_unread();
void clear_outbound_unread();

}  // namespace pendrix
