// SPDX-License-Identifier: GPL-2.0-or-later
// Text and number routines shared by every part of the program.
#pragma once
#include <array>
#include <cstdint>
#include <limits.h>

namespace pendrix {

// The shared work buffer of the number and address routines. Almost every
// call below overwrites it, so a caller copies out what it still needs.
inline constexpr int scratch_size = PATH_MAX + 64;
extern std::array<char, scratch_size> scratch;

// Writes exactly `width` characters into scratch: base 10 right-aligned and
// blank-padded, base 16 zero-padded; wider values keep their low digits.
void format_number(uint32_t value, int width, int base);
// A 64-bit count the same way in base 10: right-aligned, blank-padded, the
// low-order digits kept when it is wider.
void format_wide(uint64_t value, int width);
// The signed value widened to 32 bits and formatted as unsigned base 10.
void format_decimal(int16_t value, int width);
// Reads a number from the first `count` characters of scratch; blanks are
// skipped, anything else that is no digit of the base ends it.
int32_t parse_number(int count, int base);
int32_t parse_decimal(int count);

void str_copy(char* dst, const char* src);
void str_append(char* dst, const char* src);
void mem_copy_n(char* dst, const char* src, int n);
void str_fill(char* buf, char ch, int n);
int str_len(const char* text);
// Copies text into out (size bytes, always ended) with every byte below
// 0x20 and 0x7F written as "\xHH", so that text from a file (an ESC in a
// configuration line, a name in the outbound) cannot drive the terminal
// that shows it. What does not fit is cut, never in the middle of an
// escape.
void escape_controls(const char* text, char* out, int size);

// Copies at most `size` - 1 characters and always terminates; returns false
// when the source did not fit.
bool str_copy_bounded(char* dst, int size, const char* src);
// Puts text into scratch, cut to what scratch holds.
void set_scratch(const char* text);
// The first n characters of a against b, folding only a-z; stops at a's end.
int str_ncase_compare(const char* a, const char* b, int n);
// Signed decimal text without padding, into `out` (at least 12 bytes).
void signed_text(int32_t value, char* out);

}  // namespace pendrix
