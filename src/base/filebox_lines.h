// SPDX-License-Identifier: GPL-2.0-or-later
// The FILEBOX lines: the box of one node, as binkd's node lines name it
// ("FILEBOX 2:5020/88 /var/spool/ftn/boxes/stevens h").
#pragma once
#include "base/addr.h"
#include "base/config.h"

namespace pendrix {

// The flags position of a box's flavour letter, as a long box's suffix or
// a FILEBOX line gives it: H hold, C crash, D direct, I immediate, N normal,
// in either case. -1 for any other character.
int box_flavour_position(char letter);
// The flags position of the normal flavour, a box's without a letter.
inline constexpr int box_normal_position = 3;

struct filebox_line {
  fido_addr address;
  int flavour_position;  // a flags position, box_normal_position without a letter
  char path[path_field];
};

// Reads stored line i, a FILEBOX line: an exact address, a path, and
// perhaps a single flavour letter after a blank at its end. False, with
// *why saying what is wrong, when it names no box.
bool read_filebox_line(int i, filebox_line& out, const char** why);

}  // namespace pendrix
