// SPDX-License-Identifier: GPL-2.0-or-later
// FidoNet 4-D node addresses in memory and as text.
#pragma once
#include <cstdint>

namespace pendrix {

struct fido_addr {
  int16_t zone;
  int16_t net;
  int16_t node;
  int16_t point;
};

inline bool same_addr(const fido_addr& a, const fido_addr& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// Written by parse_addr; each caller copies it out before the next parse.
extern fido_addr parsed_addr;

// Reads zone:net/node.point, parts left out reading as 0, from scratch.
void parse_addr();
// Reads text[0, n) as exactly zone:net/node or zone:net/node.point, each
// part in decimal digits, the zone 1 to 32767 and the others 0 to 32767.
// False, and `out` unchanged, for anything else. The configuration's
// addresses are read so, since a part left out or cut would name another
// node without a word.
bool read_addr(const char* text, int n, fido_addr& out);
// Writes the full text form, the point always included, into scratch.
void format_addr(const fido_addr& addr);

}  // namespace pendrix
