// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/config_problems.h"

#include <array>
#include <cstdio>
#include <limits.h>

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

// A line meant to set something says so by its first letter; a misspelt
// keyword would otherwise leave its default without a word.
void note_unknown_keywords() {
  for (int i = 0; i < config_line_count; ++i) {
    const char* line = config_line(i);
    if (!is_letter(line[0]) || line_keyword(line) >= 0) continue;
    int word = 0;
    while (line[word] != '\0' && line[word] != ' ' && line[word] != '\t') ++word;
    note_problem("%s:%d: unknown keyword '%.*s'", config_file(), config_line_number(i), word, line);
  }
}

void note_limit(const char* keyword, uint8_t bit, const char* range) {
  if ((settings.unreadable_limits & bit) == 0) return;
  note_problem("%s%s '%s' is neither -1 (no limit) nor a number from 0 to %s, so no poll notice is written",
               setting_place(keyword), keyword, config_value(keyword), range);
}

}  // namespace

void note_config_problems() {
  note_bounds();
  note_unknown_keywords();
  note_limit("NETLIMF", limit_bit_f, "32767");
  note_limit("NETLIMD", limit_bit_d, "32767");
  note_limit("NETLIMK", limit_bit_k, "2147483647");
  if (settings.lookers_unreadable) {
    note_problem("%sLOOKERS '%s' is not a number from 0 to 16, so there are as many lookers as the machine needs",
                 setting_place("LOOKERS"), config_value("LOOKERS"));
  }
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
