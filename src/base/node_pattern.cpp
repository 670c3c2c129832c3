// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/node_pattern.h"

#include <array>
#include <cstddef>

namespace pendrix {

namespace {

// Turns address patterns into a number or a wildcard flag for each part and keeps them in one
// fixed list, against which destinations are tested; one match is enough. Only the first
// pattern_count entries count, so clearing just resets that number.
std::array<node_pattern, node_pattern_capacity> patterns;
int pattern_count;

// One part: "*", or a decimal number that fits 16 bits signed, up to the
// character `stop` (or the end when stop is 0). Moves *p past it.
bool read_part(const char*& p, char stop, bool& any, int16_t& value) {
  any = false;
  value = 0;
  if (*p == '*') {
    any = true;
    ++p;
  } else {
    int digits = 0;
    int32_t n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p - '0');
      // Tested after each digit, so n never passes 327679 and a long run of digits cannot overflow
      // it.
      if (n > 32767) return false;
      ++p;
      ++digits;
    }
    if (digits == 0) return false;
    value = static_cast<int16_t>(n);
  }
  // On success p rests on the stop character, which the caller must step over.
  return *p == stop;
}

}  // namespace

bool parse_node_pattern(const char* text, node_pattern& out) {
  // A pattern without a point relies on this reset for its point 0. After a false return, out may
  // be partly filled.
  out = node_pattern{};
  const char* p = text;
  if (!read_part(p, ':', out.any_zone, out.addr.zone)) return false;
  ++p;
  // "2:*": the whole zone, every point too.
  if (p[0] == '*' && p[1] == '\0') {
    out.any_net = out.any_node = out.any_point = true;
    return true;
  }
  if (!read_part(p, '/', out.any_net, out.addr.net)) return false;
  ++p;
  if (p[0] == '*' && p[1] == '\0') {
    out.any_node = out.any_point = true;
    return true;
  }
  const char* node_start = p;
  bool any = false;
  int16_t value = 0;
  // For "88.1" this try stops at the dot and fails, so the node is read again from node_start with
  // '.' as its end.
  if (read_part(p, '\0', any, value)) {
    out.any_node = any;
    out.addr.node = value;
    return true;
  }
  p = node_start;
  if (!read_part(p, '.', out.any_node, out.addr.node)) return false;
  ++p;
  return read_part(p, '\0', out.any_point, out.addr.point);
}

bool pattern_matches(const node_pattern& p, const fido_addr& a) {
  return (p.any_zone || p.addr.zone == a.zone) && (p.any_net || p.addr.net == a.net) &&
         (p.any_node || p.addr.node == a.node) && (p.any_point || p.addr.point == a.point);
}

void clear_node_patterns() { pattern_count = 0; }

bool add_node_pattern(const node_pattern& p) {
  if (pattern_count >= node_pattern_capacity) return false;
  patterns[static_cast<size_t>(pattern_count++)] = p;
  return true;
}

bool node_patterns_set() { return pattern_count > 0; }

bool node_shown(const fido_addr& a) {
  if (pattern_count == 0) return true;
  for (int i = 0; i < pattern_count; ++i) {
    if (pattern_matches(patterns[static_cast<size_t>(i)], a)) return true;
  }
  return false;
}

}  // namespace pendrix
