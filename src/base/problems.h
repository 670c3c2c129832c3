// SPDX-License-Identifier: GPL-2.0-or-later
// Failures that do not stop the run: each is remembered with its message,
// and they decide the exit status once the console has been given back.
#pragma once
#include <cstdio>

namespace pendrix {

// How grave a stderr line is, as the journal's priorities say it.
enum class priority { error = 3, warning = 4 };

// Keeps one stderr line; the text is formatted like printf. Past the first
// 32 such lines only their count goes on. A warning is a problem like any
// other (it makes the exit status 1) whose run still did all it could: a
// configuration value set aside, input dropped at a bound.
void note_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a line about an output (the hold report, a notice), which
// is never dropped for the cap: a sysop must always learn that an output
// was not written. These lines are shown after the others, and after the
// count of those dropped.
void note_output_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
int problem_count();
// Writes every kept line to stderr (or `to`), each prefixed with "pendrix: ".
void print_problems(FILE* to = stderr);
void clear_problems();
// The kept lines: how many, and the text of line i (0 <= i < problems_kept()),
// without the "pendrix: " that stderr gets; the lines about outputs last.
int problems_kept();
const char* problem_text(int i);

// Writes the formatted text to stderr as lines. When stderr is the journal
// each line begins with the priority ("<3>"), as sd-daemon(3) defines.
void print_stderr(priority level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same onto `to`, which gets the prefixes only when it is stderr.
void print_lines(FILE* to, priority level, const char* text);

}  // namespace pendrix
