// SPDX-License-Identifier: GPL-2.0-or-later
// The mailer's control files beside the flow files: what a destination is
// doing now. binkd keeps a ".bsy" while a session runs, a ".csy" while it
// calls, a ".hld" holding the time until which it calls no more, and a
// ".try" telling how the last attempt ended.
#pragma once
#include <cstdint>
#include "base/addr.h"

namespace pendrix {

// ifcico keeps a ".sts" instead of a ".try": the time of its last call, the
// failed calls since the last good one and the last call's return code.
enum class control_kind { busy, calling, hold, last_try, call_status };

// Whether a name is one as binkd takes names in the outbound: eight hex
// digits in either case, a dot and three characters, nothing more.
bool outbound_name(const char* name);

// The kind of a control file's name: eight hex digits, a dot and "bsy",
// "csy", "hld", "try" or "sts", in either case. False for every other name.
bool control_name_kind(const char* name, control_kind& kind);

// Empties the list of control files met; the walk does it before the first
// directory.
void reset_control_files();

// Notes one control file of the current directory for a destination
// (its address after the bundle routes); a ".hld" or ".try" is read now.
void note_control_file(control_kind kind, const char* name, const fido_addr& address, int64_t scan_time);

// True when the list of control files is full, so that the next note
// tells of the ones that are not kept.
bool control_files_full();

// Gives each row of the downlink table what the control files of its
// destinations said, once every directory has been read, and counts the
// busy rows. A destination with nothing waiting gets no row for them.
void apply_control_files();

// Rows in which a session runs now, after apply_control_files.
extern int32_t busy_destinations;

// What a ".hld" holds: the time in seconds since 1970 that it begins with,
// 0 when it holds none or one not after `now`.
int64_t hold_time(const char* text, long length, int64_t now);

// The text of a ".try", its printable part, at most `size` - 1
// characters. binkd writes two 16-bit counts, a length byte and that many
// characters; other mailers write one line of text.
void try_text(const char* data, long length, char* out, int size);

// The failed calls that binkd's ".try" counts (its second count); -1 when
// the file is not binkd's form and holds no count.
int try_failed_calls(const char* data, long length);

}  // namespace pendrix
