// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/problems.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits.h>

#include "platform/journal.h"

namespace pendrix {

namespace {

constexpr int kept_max = 32;
constexpr int line_max = PATH_MAX + 256;
std::array<std::array<char, line_max>, kept_max> kept;
std::array<priority, kept_max> kept_level;
int kept_count;
int total_count;

void keep(priority level, const char* format, va_list args) {
  ++total_count;
  if (kept_count >= kept_max) return;
  std::vsnprintf(kept[kept_count].data(), line_max, format, args);
  kept_level[kept_count] = level;
  ++kept_count;
}

}  // namespace

void note_problem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(priority::error, format, args);
  va_end(args);
}

void note_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(priority::warning, format, args);
  va_end(args);
}

int problem_count() { return total_count; }

int problems_kept() { return kept_count; }

const char* problem_text(int i) { return i >= 0 && i < kept_count ? kept[i].data() : ""; }

void print_lines(FILE* to, priority level, const char* text) {
  bool journal = to == stderr && platform::stderr_is_journal();
  const char* p = text;
  while (*p != '\0') {
    const char* end = p;
    while (*end != '\0' && *end != '\n') ++end;
    if (journal) std::fprintf(to, "<%d>", static_cast<int>(level));
    std::fprintf(to, "%.*s\n", static_cast<int>(end - p), p);
    p = *end == '\n' ? end + 1 : end;
  }
}

void print_stderr(priority level, const char* format, ...) {
  std::array<char, line_max + 256> text;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  print_lines(stderr, level, text.data());
}

void print_problems(FILE* to) {
  std::array<char, line_max + 16> line;
  for (int i = 0; i < kept_count; ++i) {
    std::snprintf(line.data(), line.size(), "pendrix: %s", kept[i].data());
    print_lines(to, kept_level[i], line.data());
  }
  if (total_count > kept_count) {
    std::snprintf(line.data(), line.size(), "pendrix: and %d more problems", total_count - kept_count);
    print_lines(to, priority::error, line.data());
  }
}

void clear_problems() {
  kept_count = 0;
  total_count = 0;
}

}  // namespace pendrix
