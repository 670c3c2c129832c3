// SPDX-License-Identifier: GPL-2.0-or-later
// The hold report: a CP437 table of fixed 80-byte lines at ASCFILE.
#pragma once
#include "scan/downlinks.h"

namespace pendrix {

// The report line by line, each 80 bytes with its CR LF, to `sink`. Rows
// that reach a netmail limit get their N flag on the way.
using report_sink = void (*)(const char* line, void* context);
void build_hold_report(report_sink sink, void* context);
// Writes the whole report; false when it could not be written (noted).
// A dry run writes nothing and only marks the rows.
bool write_hold_report(bool dry_run = false);
// False, with the problem noted, when ASCFILE names no file or one that
// cannot be written as far as can be told without writing it.
bool check_hold_report_path();
// The NAME of a downlink, at most 14 characters, into out[15]; false if none.
bool find_downlink_name(const fido_addr& addr, char* out);

}  // namespace pendrix
