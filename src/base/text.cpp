// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/text.h"

#include <cstring>

namespace pendrix {

// Formats, parses, copies and compares text. The format functions write right to left into scratch
// with a NUL at the field's width, and parse_number reads the same buffer, so a result lasts only
// until the next call that writes there. The other routines mostly work on the caller's buffers;
// str_copy and str_append rely on the caller for enough room.
std::array<char, scratch_size> scratch;

namespace {

constexpr char digit_set[] = "0123456789ABCDEF";

// The digits of value right-aligned in scratch[0, width). A base known when
// compiling divides by multiplying: the screen shows a few numbers for every
// file a scan counts.
template <uint32_t base, typename number>
void put_digits(number value, int width) {
  int pos = width - 1;
  for (; pos >= 0; --pos) {
    scratch[pos] = digit_set[value % base];
    value /= base;
    // Base 10 stops once the value is used up and leaves the rest to blanks, while base 16 goes on
    // and writes leading zeros. 12345 in width 3 gives "345", and 0 still shows one digit.
    if (base == 10 && value == 0) break;
  }
  while (--pos >= 0) scratch[pos] = ' ';
}

int field_width(int width) {
  if (width < 1) return 1;
  return width > scratch_size - 1 ? scratch_size - 1 : width;
}

}  // namespace

void format_wide(uint64_t value, int width) {
  width = field_width(width);
  scratch[width] = '\0';
  put_digits<10>(value, width);
}

void format_number(uint32_t value, int width, int base) {
  width = field_width(width);
  scratch[width] = '\0';
  if (base == 10) {
    put_digits<10>(value, width);
  } else if (base == 16) {
    put_digits<16>(value, width);
  } else {
    str_fill(scratch.data(), ' ', width);
    for (int pos = width - 1; pos >= 0; --pos) {
      // The base must lie between 2 and 16 to stay within digit_set.
      scratch[pos] = digit_set[value % static_cast<uint32_t>(base)];
      value /= static_cast<uint32_t>(base);
    }
  }
}

void format_decimal(int16_t value, int width) {
  // Sign extension turns -1 into 4294967295, which width 5 shows as 67295.
  format_number(static_cast<uint32_t>(static_cast<int32_t>(value)), width, 10);
}

int32_t parse_number(int count, int base) {
  uint32_t result = 0;
  for (int i = 0; i < count && i < scratch_size; ++i) {
    char c = scratch[i];
    if (c == ' ') continue;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    // Unsigned arithmetic makes too large a number wrap modulo 2^32.
    result = result * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(result);
}

int32_t parse_decimal(int count) { return parse_number(count, 10); }

void str_copy(char* dst, const char* src) { std::strcpy(dst, src); }

void str_append(char* dst, const char* src) { std::strcat(dst, src); }

void mem_copy_n(char* dst, const char* src, int n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

void str_fill(char* buf, char ch, int n) {
  if (n < 0) n = 0;
  std::memset(buf, ch, static_cast<size_t>(n));
  // The NUL follows the n characters, so buf needs n + 1 bytes.
  buf[n] = '\0';
}

int str_len(const char* text) { return static_cast<int>(std::strlen(text)); }

bool str_copy_bounded(char* dst, int size, const char* src) {
  int n = 0;
  while (src[n] != '\0' && n < size - 1) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  // Having stopped on the source's NUL means that all of it fitted: with size 4, "abc" returns
  // true, while "abcd" leaves "abc" and returns false.
  return src[n] == '\0';
}

void set_scratch(const char* text) { str_copy_bounded(scratch.data(), scratch_size, text); }

int str_ncase_compare(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both bytes are equal here, so a NUL ends both texts.
    if (ca == '\0') return 0;
  }
  return 0;
}

void signed_text(int32_t value, char* out) {
  char digits[12];
  int n = 0;
  // In 64 bits even -2147483648 can be negated.
  int64_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int pos = 0;
  if (negative) out[pos++] = '-';
  while (n > 0) out[pos++] = digits[--n];
  out[pos] = '\0';
}

void escape_controls(const char* text, char* out, int size) {
  static constexpr char hex[] = "0123456789abcdef";
  int used = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    bool control = c < 0x20 || c == 0x7F;
    int need = control ? 4 : 1;
    // An escape goes in whole or not at all: with size 6, an ESC after "ab" makes 2 + 4 exceed 5,
    // so the text ends at "ab".
    if (used + need > size - 1) break;
    if (control) {
      out[used++] = '\\';
      out[used++] = 'x';
      out[used++] = hex[c >> 4];
      out[used++] = hex[c & 0xF];
    } else {
      out[used++] = static_cast<char>(c);
    }
  }
  out[used] = '\0';
}

}  // namespace pendrix
