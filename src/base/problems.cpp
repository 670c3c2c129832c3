// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/problems.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits.h>

#include "base/text.h"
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

// The lines about outputs, which the cap never drops: each at its own
// length in one pool, so that a line for each of the table's notices
// takes room only as it is used. Only a pool filled to its end (thousands
// of lines of the longest paths) leaves one to the count.
constexpr int output_lines_max = 16384;
constexpr int output_text_size = 4 * 1024 * 1024;
std::array<char, output_text_size> output_text;
std::array<int, output_lines_max> output_start;
int output_used;
int output_count;

void keep_output(const char* format, va_list args) {
  char line[line_max];
  std::vsnprintf(line, sizeof line, format, args);
  int n = static_cast<int>(std::strlen(line)) + 1;
  if (output_count >= output_lines_max || output_used + n > output_text_size) return;
  std::memcpy(output_text.data() + output_used, line, static_cast<size_t>(n));
  output_start[static_cast<size_t>(output_count++)] = output_used;
  output_used += n;
}

// One line, its control bytes escaped: a line names what came from the
// configuration or the outbound, which may hold an ESC.
void print_line(FILE* to, priority level, const char* text) {
  static std::array<char, 4 * line_max> shown;
  static std::array<char, 4 * line_max + 16> line;
  escape_controls(text, shown.data(), static_cast<int>(shown.size()));
  std::snprintf(line.data(), line.size(), "pendrix: %s", shown.data());
  print_lines(to, level, line.data());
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

void note_output_problem(const char* format, ...) {
  ++total_count;
  va_list args;
  va_start(args, format);
  keep_output(format, args);
  va_end(args);
}

int problem_count() { return total_count; }

int problems_kept() { return kept_count + output_count; }

const char* problem_text(int i) {
  if (i >= 0 && i < kept_count) return kept[i].data();
  if (i >= kept_count && i < kept_count + output_count) {
    return output_text.data() + output_start[static_cast<size_t>(i - kept_count)];
  }
  return "";
}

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
  for (int i = 0; i < kept_count; ++i) print_line(to, kept_level[i], kept[i].data());
  int dropped = total_count - kept_count - output_count;
  if (dropped > 0) {
    std::array<char, 64> line;
    std::snprintf(line.data(), line.size(), "pendrix: and %d more problems", dropped);
    print_lines(to, priority::error, line.data());
  }
  for (int i = 0; i < output_count; ++i) {
    print_line(to, priority::error, output_text.data() + output_start[static_cast<size_t>(i)]);
  }
}

void clear_problems() {
  kept_count = 0;
  total_count = 0;
  output_used = 0;
  output_count = 0;
}

}  // namespace pendrix
