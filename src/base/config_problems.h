// SPDX-License-Identifier: GPL-2.0-or-later
// What is wrong with the configuration itself, told before anything is read
// or written, the same way for a run and for a check.
#pragma once

namespace pendrix {

// Notes every problem of the lines read: lines dropped or cut at a bound,
// lines that begin with a letter but with no keyword or with a blank before
// one, addresses that cannot be read, numbers with no digit, MAXZONE 0,
// limits without NETMAIL or whose value cannot be used, and notices due
// with no MAINAKA to send them from.
void note_config_problems();

// "file:line: " of the line that sets a keyword, "file: " when no line
// does, or "" when the lines came from no file; for the start of messages.
const char* setting_place(const char* keyword);

}  // namespace pendrix
