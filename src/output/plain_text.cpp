// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/plain_text.h"

#include <cstddef>

#include "base/text.h"
#include "platform/terminal.h"

namespace pendrix {

namespace {

// The UTF-8 bytes of a character of the basic plane, into out[3].
int utf8_bytes(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    // The top five bits go into the first byte and the low six into the second: U+00E9 becomes C3
    // A9.
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Split four, six and six bits: U+2502, a box line, becomes E2 94 82.
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

int cp437_to_text(const char* text, int length, bool utf8, char* out, int size) {
  int used = 0;
  for (int i = 0; i < length; ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    char piece[3];
    int n = 1;
    if (utf8) {
      n = utf8_bytes(platform::cp437_glyph(byte), piece);
    } else {
      piece[0] = platform::cp437_ascii(byte);
    }
    // Stops before a character that would not fit whole along with the NUL. With size 0 it stops
    // at once and nothing is written.
    if (used + n >= size) break;
    for (int k = 0; k < n; ++k) out[used++] = piece[k];
  }
  if (size > 0) out[used] = '\0';
  return used;
}

// Works in the shared `scratch` buffer, so whatever a caller kept there is lost.
void short_addr_text(const fido_addr& addr, char* out, int size) {
  format_addr(addr);
  int length = str_len(scratch.data());
  // The full form always ends in ".point"; a node's ".0" is left off.
  if (addr.point == 0 && length >= 2) scratch[static_cast<std::size_t>(length - 2)] = '\0';
  str_copy_bounded(out, size, scratch.data());
}

void print_printable(std::FILE* out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; as plain char they could be
    // negative and would count as control bytes.
    std::fputc(c < 0x20 || c == 0x7F ? '?' : c, out);
  }
}

}  // namespace pendrix
