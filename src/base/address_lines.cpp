// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/address_lines.h"

#include "base/config.h"
#include "base/text.h"

namespace pendrix {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A NAME line's address word and where its name begins; false when the
// line is no NAME line or holds no word after the keyword. The keyword
// alone leaves nothing from its separator on.
bool name_parts(const char* line, int* from, int* length, int* name_from) {
  if (str_ncase_compare(line, "NAME", 4) != 0 || line[4] == '\0') return false;
  int pos = 5;
  if (!next_word(line, &pos, from, length)) return false;
  // The address ends at a blank or a tab; the name follows the blanks and
  // tabs after it. An address with nothing after it names nobody.
  if (line[pos] == '\0') {
    *name_from = -1;
    return true;
  }
  while (is_blank(line[pos])) ++pos;
  *name_from = pos;
  return true;
}

// The first MAINAKA line's value without the blanks and tabs around it,
// which a comment after it leaves.
bool mainaka_word(int i, const char** word, int* length) {
  if (config_find("MAINAKA") != i) return false;
  const char* value = config_value("MAINAKA");
  while (is_blank(*value)) ++value;
  int n = str_len(value);
  while (n > 0 && is_blank(value[n - 1])) --n;
  *word = value;
  *length = n;
  return true;
}

}  // namespace

bool next_word(const char* text, int* pos, int* from, int* length) {
  int at = *pos;
  while (is_blank(text[at])) ++at;
  if (text[at] == '\0') {
    *pos = at;
    return false;
  }
  *from = at;
  while (text[at] != '\0' && !is_blank(text[at])) ++at;
  *length = at - *from;
  *pos = at;
  return true;
}

bool next_bundle_address(const char* text, int* pos, fido_addr* out) {
  int from = 0;
  int length = 0;
  if (!next_word(text, pos, &from, &length)) return false;
  return read_addr(text + from, length, *out);
}

bool name_line(int i, fido_addr& addr, char* out) {
  const char* line = config_line(i);
  int from = 0;
  int length = 0;
  int name_from = 0;
  if (!name_parts(line, &from, &length, &name_from) || name_from < 0) return false;
  if (!read_addr(line + from, length, addr)) return false;
  int n = 0;
  for (const char* p = line + name_from; *p != '\0' && n < name_line_max; ++p) {
    out[n++] = *p == '_' ? ' ' : *p;
  }
  out[n] = '\0';
  return true;
}

bool bad_address(int i, const char** word, int* length) {
  const char* line = config_line(i);
  fido_addr addr;
  if (str_ncase_compare(line, "MAINAKA", 7) == 0) {
    return mainaka_word(i, word, length) && !read_addr(*word, *length, addr);
  }
  if (str_ncase_compare(line, "BUNDLE", 6) == 0) {
    int pos = 6;
    int from = 0;
    while (next_word(line, &pos, &from, length)) {
      if (!read_addr(line + from, *length, addr)) {
        *word = line + from;
        return true;
      }
    }
    return false;
  }
  int from = 0;
  int name_from = 0;
  if (!name_parts(line, &from, length, &name_from)) return false;
  *word = line + from;
  return !read_addr(*word, *length, addr);
}

}  // namespace pendrix
