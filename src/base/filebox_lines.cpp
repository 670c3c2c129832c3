// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/filebox_lines.h"

#include "base/text.h"

namespace pendrix {

int box_flavour_position(char letter) {
  switch (letter) {
    case 'C': case 'c': return 0;
    case 'I': case 'i': return 1;
    case 'D': case 'd': return 2;
    case 'N': case 'n': return 3;
    case 'H': case 'h': return 4;
    default: return -1;
  }
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool read_filebox_line(int i, filebox_line& out, const char** why) {
  const char* line = config_line(i);
  // The keyword and the one character that ends it.
  int at = str_len(config_keywords[kw_filebox]);
  if (line[at] != '\0') ++at;
  while (is_blank(line[at])) ++at;
  int word = at;
  while (line[at] != '\0' && !is_blank(line[at])) ++at;
  if (!read_addr(line + word, at - word, out.address)) {
    *why = "names no address (zone:net/node or zone:net/node.point)";
    return false;
  }
  while (is_blank(line[at])) ++at;
  int end = str_len(line);
  while (end > at && is_blank(line[end - 1])) --end;
  // A last word of one letter is the flavour; the path is what stands before it.
  out.flavour_position = box_normal_position;
  if (end - at >= 3 && is_blank(line[end - 2]) && !is_blank(line[end - 1])) {
    out.flavour_position = box_flavour_position(line[end - 1]);
    if (out.flavour_position < 0) {
      *why = "ends in a flavour that is none of H, C, D, I and N";
      return false;
    }
    end -= 2;
    while (end > at && is_blank(line[end - 1])) --end;
  }
  // A box is a directory: a trailing "/" is dropped, as with the others.
  while (end - at > 1 && line[end - 1] == '/') --end;
  if (end <= at) {
    *why = "names no box after the address";
    return false;
  }
  if (end - at >= path_field) {
    *why = "names a box path too long to use";
    return false;
  }
  mem_copy_n(out.path, line + at, end - at);
  out.path[end - at] = '\0';
  return true;
}

}  // namespace pendrix
