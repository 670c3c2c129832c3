// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/config_problems.h"

#include <array>
#include <cstdio>
#include <limits.h>

#include "base/address_lines.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/text.h"

namespace pendrix {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void note_bounds() {
  if (config_dropped.lines_dropped > 0) {
    note_problem("%s: %d lines beyond the %d that the configuration holds were dropped", config_file(),
                 static_cast<int>(config_dropped.lines_dropped), config_max_lines);
  }
  if (config_dropped.lines_cut > 0) {
    note_problem("%s: %d lines longer than %d characters were cut", config_file(),
                 static_cast<int>(config_dropped.lines_cut), config_max_line - 1);
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char address_form[] = "is not zone:net/node[.point] (zone 1-32767; net, node, point 0-32767)";

// A line meant to set something says so by its first letter; a misspelt
// keyword would otherwise leave its default without a word.
void note_unknown_keyword(int i) {
  const char* line = config_line(i);
  if (!is_letter(line[0]) || line_keyword(line) >= 0) return;
  int word = 0;
  while (line[word] != '\0' && !is_blank(line[word])) ++word;
  note_problem("%s:%d: unknown keyword '%.*s'", config_file(), config_line_number(i), word, line);
}

// A keyword is read only at the very start of its line; one moved in by
// a blank or a tab would be lost without a word. Other indented lines,
// whose first word is no keyword, stay comments.
void note_indented_keyword(int i) {
  const char* line = config_line(i);
  if (!is_blank(line[0])) return;
  while (is_blank(*line)) ++line;
  int k = line_keyword(line);
  if (k < 0) return;
  char after = line[str_len(config_keywords[k])];
  if (after != '\0' && !is_blank(after)) return;
  note_problem("%s:%d: line begins with a blank, so %s is not read", config_file(), config_line_number(i),
               config_keywords[k]);
}

void note_bad_address(int i) {
  const char* word = nullptr;
  int length = 0;
  if (!bad_address(i, &word, &length)) return;
  const char* place = config_file();
  int number = config_line_number(i);
  switch (line_keyword(config_line(i))) {
    case kw_mainaka:
      note_problem("%s:%d: MAINAKA '%.*s' %s, so MAINAKA is not set", place, number, length, word, address_form);
      break;
    case kw_bundle:
      note_problem("%s:%d: BUNDLE address '%.*s' %s, so the line is ignored", place, number, length, word,
                   address_form);
      break;
    default:
      note_problem("%s:%d: NAME address '%.*s' %s, so the line names nothing", place, number, length, word,
                   address_form);
      break;
  }
}

// The value of a setting's first line with the blanks and tabs around it
// left out, for messages; its length in *length.
const char* shown_value(const char* keyword, int* length) {
  const char* value = config_value(keyword);
  while (is_blank(*value)) ++value;
  int n = str_len(value);
  while (n > 0 && is_blank(value[n - 1])) --n;
  *length = n;
  return value;
}

// A number from which no digit is read is used as 0, as it always was;
// said, since 0 means no separator rows, or no zone read at all.
void note_number(int i, int k) {
  if (config_find(config_keywords[k]) != i) return;
  int n = 0;
  const char* value = shown_value(config_keywords[k], &n);
  const char* place = config_file();
  int number = config_line_number(i);
  if (!is_digit(value[0])) {
    note_problem("%s:%d: %s '%.*s' begins with no digit, so it reads as 0%s", place, number, config_keywords[k], n,
                 value, k == kw_maxzone ? ": no zone is read" : "");
  } else if (k == kw_maxzone && settings.maxzone <= 0) {
    note_problem("%s:%d: MAXZONE %d: no zone is read", place, number, static_cast<int>(settings.maxzone));
  }
}

// Without a NETMAIL line the limits are not read: the sysop who set one
// meant notices, and none would come.
void note_limit_alone(int i, int k) {
  if (settings.netmail_on || config_find(config_keywords[k]) != i) return;
  note_problem("%s:%d: %s is read only with a NETMAIL line, so no notice is written", config_file(),
               config_line_number(i), config_keywords[k]);
}

void note_line(int i) {
  note_unknown_keyword(i);
  note_indented_keyword(i);
  int k = line_keyword(config_line(i));
  switch (k) {
    case kw_mainaka:
    case kw_bundle:
    case kw_name: note_bad_address(i); break;
    case kw_mainzone:
    case kw_separate:
    case kw_maxzone:
    case kw_busyhours: note_number(i, k); break;
    case kw_netlimf:
    case kw_netlimd:
    case kw_netlimk: note_limit_alone(i, k); break;
    default: break;
  }
}

// A notice from 0:0/0.0 reaches no one who could answer it; with a limit
// that may make one due, MAINAKA must give the sender.
void note_mainaka_unset() {
  if (!settings.netmail_on || main_aka.zone != 0) return;
  if (settings.netlimf == -1 && settings.netlimd == -1 && settings.netlimk == -1) return;
  note_problem("%sno poll notice written: MAINAKA is not set", setting_place("MAINAKA"));
}

void note_limit(const char* keyword, uint8_t bit, const char* range) {
  if ((settings.unreadable_limits & bit) == 0) return;
  note_problem("%s%s '%s' is neither -1 (no limit) nor a number from 0 to %s, so no poll notice is written",
               setting_place(keyword), keyword, config_value(keyword), range);
}

}  // namespace

void note_config_problems() {
  note_bounds();
  for (int i = 0; i < config_line_count; ++i) note_line(i);
  note_limit("NETLIMF", limit_bit_f, "32767");
  note_limit("NETLIMD", limit_bit_d, "32767");
  note_limit("NETLIMK", limit_bit_k, "2147483647");
  note_mainaka_unset();
}

const char* setting_place(const char* keyword) {
  static std::array<char, PATH_MAX + 16> place;
  const char* file = config_file();
  int i = config_find(keyword);
  if (file[0] == '\0') {
    place[0] = '\0';
  } else if (i < 0) {
    std::snprintf(place.data(), place.size(), "%s: ", file);
  } else {
    std::snprintf(place.data(), place.size(), "%s:%d: ", file, config_line_number(i));
  }
  return place.data();
}

}  // namespace pendrix
