// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/cp437.h"

#include <iconv.h>

namespace pendrix::test {

namespace {

// The PC's symbols for the control bytes: NUL blank, then the faces, card
// suits, notes, arrows and triangles of the character generator.
constexpr char32_t symbols[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// Converts one byte through iconv and returns 0 on failure, which pc_glyph passes on as its own
// "not available".
char32_t converted(uint8_t byte) {
  // Naming the byte order keeps iconv from putting a byte order mark before the character, so four
  // bytes are enough.
  iconv_t cd = ::iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* from = in;
  char* to = reinterpret_cast<char*>(out);
  size_t left_in = 1;
  size_t left_out = sizeof out;
  size_t done = ::iconv(cd, &from, &left_in, &to, &left_out);
  ::iconv_close(cd);
  // Success also requires that all four output bytes were filled.
  if (done == static_cast<size_t>(-1) || left_out != 0) return 0;
  // Byte 0xB3 arrives as 02 25 00 00 and becomes 0x2502. The top byte is widened first, so the
  // shift cannot reach an int's sign bit.
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

char32_t pc_glyph(uint8_t byte) {
  // iconv would return these bytes as control codes, so the table has to answer first.
  if (byte < 32) return symbols[byte];
  if (byte == 127) return U'⌂';
  return converted(byte);
}

// U+2502 takes the three-byte branch: E0|2, 80|14 and 80|02 (all hex) give E2 94 82.
std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace pendrix::test
