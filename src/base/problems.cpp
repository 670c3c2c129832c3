// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/problems.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits.h>

namespace pendrix {

namespace {

constexpr int kept_max = 32;
constexpr int line_max = PATH_MAX + 256;
std::array<std::array<char, line_max>, kept_max> kept;
int kept_count;
int total_count;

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

int problem_count() { return total_count; }

int problems_kept() { return kept_count; }

const char* problem_text(int i) { return i >= 0 && i < kept_count ? kept[i].data() : ""; }

void print_problems(FILE* to) {
  for (int i = 0; i < kept_count; ++i) std::fprintf(to, "pendrix: %s\n", kept[i].data());
  if (total_count > kept_count) {
    std::fprintf(to, "pendrix: and %d more problems\n", total_count - kept_count);
  }
}

void clear_problems() {
  kept_count = 0;
  total_count = 0;
}

}  // namespace pendrix
