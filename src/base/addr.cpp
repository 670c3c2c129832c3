// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/addr.h"

#include <cstdint>

#include "base/text.h"

namespace pendrix {

fido_addr parsed_addr;

namespace {

// parse_decimal of the characters text[from, to), through scratch.
int16_t parse_field(const char* text, int from, int to) {
  int n = to - from;
  mem_copy_n(scratch.data(), text + from, n);
  scratch[n] = '\0';
  return static_cast<int16_t>(parse_decimal(n));
}

}  // namespace

void parse_addr() {
  // The longest text worth reading is far below what a config line holds;
  // keep a copy since every field read goes through scratch again.
  char text[128];
  parsed_addr = fido_addr{0, 0, 0, 0};
  int len = 0;
  bool has_point = false;
  while (len < static_cast<int>(sizeof text) - 3 && scratch[len] != '\0') {
    text[len] = scratch[len];
    if (text[len] == '.') has_point = true;
    ++len;
  }
  text[len] = '\0';
  if (!has_point) {
    text[len++] = '.';
    text[len++] = '0';
    text[len] = '\0';
  }
  int field_start = 0;
  for (int i = 0; i < len; ++i) {
    char c = text[i];
    if (c == ':') {
      parsed_addr.zone = parse_field(text, 0, i);
    } else if (c == '/') {
      parsed_addr.net = parse_field(text, field_start, i);
    } else if (c == '.') {
      parsed_addr.node = parse_field(text, field_start, i);
      parsed_addr.point = parse_field(text, i + 1, len);
    } else {
      continue;
    }
    field_start = i + 1;
  }
}

bool read_addr(const char* text, int n, fido_addr& out) {
  // The separator that ends each part but the last.
  static constexpr char ends[3] = {':', '/', '.'};
  int32_t part[4] = {0, 0, 0, 0};
  int at = 0;
  int k = 0;
  for (; k < 4; ++k) {
    int digits = 0;
    while (at < n && text[at] >= '0' && text[at] <= '9') {
      part[k] = part[k] * 10 + (text[at] - '0');
      if (part[k] > INT16_MAX) return false;
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    if (at == n) break;
    if (k == 3 || text[at] != ends[k]) return false;
    ++at;
  }
  // The node ends the text, or the point does; nothing follows either.
  if (k < 2 || at != n || part[0] < 1) return false;
  out = fido_addr{static_cast<int16_t>(part[0]), static_cast<int16_t>(part[1]), static_cast<int16_t>(part[2]),
                  static_cast<int16_t>(part[3])};
  return true;
}

void format_addr(const fido_addr& addr) {
  char part[12];
  scratch[0] = '\0';
  signed_text(addr.zone, part);
  str_append(scratch.data(), part);
  str_append(scratch.data(), ":");
  signed_text(addr.net, part);
  str_append(scratch.data(), part);
  str_append(scratch.data(), "/");
  signed_text(addr.node, part);
  str_append(scratch.data(), part);
  str_append(scratch.data(), ".");
  signed_text(addr.point, part);
  str_append(scratch.data(), part);
}

}  // namespace pendrix
