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
// Reads "zone:net/node" or "zone:net/node.point" exactly as written: every
// part 1 to 5 decimal digits, at most 32767, nothing before or after. False
// for any other text; `out` is then unchanged.
bool read_exact_addr(const char* text, int length, fido_addr& out);
// Reads the "zone.net.node.point" that an Amiga-style outbound and the
// fileboxes begin their names with, each part as above. Returns how many
// characters it took, or 0 when the text does not begin with one.
int read_dotted_addr(const char* text, fido_addr& out);
// Writes the full text form, the point always included, into scratch.
void format_addr(const fido_addr& addr);

}  // namespace pendrix
