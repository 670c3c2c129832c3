// SPDX-License-Identifier: GPL-2.0-or-later
// What the PC showed for each byte of code page 437, worked out apart from
// the program's own table, for the tests of the glyphs on a terminal.
#pragma once
#include <cstdint>
#include <string>

namespace pendrix::test {

// The Unicode character of a CP437 byte: a list written by hand for 0 to 31
// and 127, which the PC drew as symbols; the C library's CP437 conversion
// for the rest. 0 when that conversion is not available.
char32_t pc_glyph(uint8_t byte);
std::string utf8_of(char32_t c);

}  // namespace pendrix::test
