// SPDX-License-Identifier: GPL-2.0-or-later
// The other places Linux mailers keep mail: the per-node boxes of
// FILEBOXES and of the FILEBOX lines, and the Amiga-style outbound of ASO.
#pragma once
#include <cstdint>
#include "base/addr.h"
#include "platform/files.h"

namespace pendrix {

// The address and flavour of a box's name. A long box is
// "zone.net.node.point", the parts decimal, perhaps with a dot and one of
// the letters H, C, D, I and N in either case (normal without); a short
// box, as T-Mail names them and binkd reads them, "ZZNNNnnn.PP" with the
// parts in base 32 (0-9, A-V) and an "H" after it on hold. False when the
// name is no box's.
bool box_name_address(const char* name, fido_addr& address, int& flavour_position);

// Reads the Amiga-style outbound, when ASO names one, as a zone directory
// is read. A relative path is taken from `start`.
void read_aso(const platform::saved_dir& start);

// Reads every box of FILEBOXES and every box of a FILEBOX line.
void read_fileboxes(const platform::saved_dir& start);

// Notes a problem for each of FILEBOXES, ASO and the FILEBOX boxes that
// is no directory this process may enter and list, and notes the box names
// of FILEBOXES that name no address; writes nothing. For --check, which
// makes no scan.
void check_fileboxes();

// The directories of FILEBOXES whose names are no address, which the walk
// and the check note: nothing in them is counted. The first
// bad_box_capacity are kept by name, and one line more tells of the rest.
inline constexpr int bad_box_capacity = 64;
extern int32_t bad_box_count;
void reset_bad_boxes();
// How many lines tell of them.
int32_t bad_box_lines();
// Line i: "box 'NAME' names no address, nothing in it is counted", or
// after the kept ones how many more there are; into out[size], with the
// path it is about into path[path_size].
void bad_box_text(int32_t i, char* out, int size, char* path, int path_size);

}  // namespace pendrix
