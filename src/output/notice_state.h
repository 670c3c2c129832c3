// SPDX-License-Identifier: GPL-2.0-or-later
// When each destination last got a poll notice, kept across runs in the
// state file (STATEFILE) so that NOTICEDAYS can hold notices back.
//
// The file is text a person can read, one destination a line:
//
//   # pendrix: the last poll notice to each destination, for NOTICEDAYS
//   2:500/100 1766750400 2026-12-26T12:00:00+00:00
//
// the address, the time in seconds since 1970, and the same time as local
// text, which is only for the reader. "#" lines and empty lines are
// comments.
#pragma once
#include <cstdint>
#include "base/addr.h"

namespace pendrix {

// What reading the state file gave.
enum class state_load { off, fine, failed };

// Empties the table; with NOTICEDAYS above 0 reads STATEFILE into it. A
// missing file means no notice was sent yet. A file that cannot be read or
// holds a line that is not "address seconds" is a problem (noted), and
// then `failed`: no notice may be written, as it could not be told which
// were sent, and the file is left as it is.
state_load load_notice_state();
state_load notice_state_loaded();
// When the destination last got a notice, or 0 for never (or not known).
int64_t last_notice(const fido_addr& address);
// Whether a destination over a limit is to get a notice now.
bool notice_held_back(const fido_addr& address, int64_t now);
// Notes a notice written now.
void remember_notice(const fido_addr& address, int64_t when);
// Replaces STATEFILE whole with the table, less the destinations whose
// quiet time is over; only when it changed. False (noted) on a failure.
bool save_notice_state(int64_t now);

// Parses the text of a state file into the table; the line number of the
// first line that is no entry, or 0 when all are fine. For the reader and
// its tests.
int parse_notice_state(const char* text, long size);
// The text the file gets for the table, into out; its length, or -1 when
// it does not fit.
long format_notice_state(int64_t now, char* out, long size);

}  // namespace pendrix
