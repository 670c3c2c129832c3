// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/problems.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits.h>

#include "base/text.h"

namespace pendrix {

namespace {

constexpr int kept_max = 32;
constexpr int line_max = PATH_MAX + 256;
std::array<std::array<char, line_max>, kept_max> kept;
int kept_count;
int total_count;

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
void print_line(FILE* to, const char* text) {
  static std::array<char, 4 * line_max> shown;
  escape_controls(text, shown.data(), static_cast<int>(shown.size()));
  std::fprintf(to, "pendrix: %s\n", shown.data());
}

}  // namespace

void note_problem(const char* format, ...) {
  ++total_count;
  if (kept_count >= kept_max) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(kept[kept_count].data(), line_max, format, args);
  va_end(args);
  ++kept_count;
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

void print_problems(FILE* to) {
  for (int i = 0; i < kept_count; ++i) print_line(to, kept[i].data());
  int dropped = total_count - kept_count - output_count;
  if (dropped > 0) std::fprintf(to, "pendrix: and %d more problems\n", dropped);
  for (int i = 0; i < output_count; ++i) print_line(to, output_text.data() + output_start[static_cast<size_t>(i)]);
}

void clear_problems() {
  kept_count = 0;
  total_count = 0;
  output_used = 0;
  output_count = 0;
}

}  // namespace pendrix
