// SPDX-License-Identifier: GPL-2.0-or-later
// Any text through the number and address parsers, and their formatters
// with any value and width. The first bytes of an input are the numbers the
// calls take; the rest is the text.
#include <cstring>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "base/addr.h"
#include "base/text.h"

namespace pendrix::fuzz {

namespace {

struct call_numbers {
  int16_t count;   // characters parse_number examines, any sign or size
  uint32_t value;  // what format_number writes
  int16_t width;   // its field width, any sign or size
  bool hex;        // base 16 instead of 10
};
constexpr size_t numbers_size = 9;

call_numbers numbers_of(const uint8_t* data, size_t size) {
  call_numbers n{0, 0, 0, false};
  if (size < numbers_size) return n;
  std::memcpy(&n.count, data, 2);
  std::memcpy(&n.value, data + 2, 4);
  std::memcpy(&n.width, data + 6, 2);
  n.hex = (data[8] & 1) != 0;
  return n;
}

// The text in scratch as raw bytes, NUL bytes and all.
void raw_scratch(const uint8_t* text, size_t size) {
  size_t n = size < scratch_size - 1 ? size : scratch_size - 1;
  std::memcpy(scratch.data(), text, n);
  scratch[n] = '\0';
}

fido_addr parse_text(const char* text) {
  set_scratch(text);
  parse_addr();
  return parsed_addr;
}

void check_parsers(const call_numbers& n, const uint8_t* text, size_t size) {
  int base = n.hex ? 16 : 10;
  raw_scratch(text, size);
  int32_t value = parse_number(n.count, base);
  if (n.count <= 0) require(value == 0, "no characters read give 0");
  require(parse_decimal(n.count) == parse_number(n.count, 10), "parse_decimal is base 10");
}

void check_addr(const uint8_t* text, size_t size) {
  static char copy[scratch_size];
  size_t n = size < scratch_size - 2 ? size : scratch_size - 2;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  fido_addr a = parse_text(copy);

  // A trailing blank, as a comment leaves one, changes nothing.
  size_t length = std::strlen(copy);
  copy[length] = ' ';
  copy[length + 1] = '\0';
  require(same_addr(parse_text(copy), a), "a trailing blank changes no address");

  format_addr(a);
  require(std::strlen(scratch.data()) <= 27, "an address text is at most 27 characters");
  // parse_addr reads no sign, so only addresses without negative parts come
  // back unchanged from their text.
  if (a.zone >= 0 && a.net >= 0 && a.node >= 0 && a.point >= 0) {
    std::strcpy(copy, scratch.data());
    require(same_addr(parse_text(copy), a), "an address survives its text");
  }
}

void check_formatters(const call_numbers& n) {
  int base = n.hex ? 16 : 10;
  int width = n.width < 1 ? 1 : n.width > scratch_size - 1 ? scratch_size - 1 : n.width;
  format_number(n.value, n.width, base);
  require(std::strlen(scratch.data()) == static_cast<size_t>(width), "the field has its width");
  // A field wide enough for every digit reads back as the value.
  if (width >= (n.hex ? 8 : 10)) {
    require(parse_number(width, base) == static_cast<int32_t>(n.value), "a number survives its text");
  }
  format_decimal(static_cast<int16_t>(n.value), n.width);
  require(std::strlen(scratch.data()) == static_cast<size_t>(width), "a decimal field has its width");
}

}  // namespace

int addr_number_input(const uint8_t* data, size_t size) {
  call_numbers n = numbers_of(data, size);
  const uint8_t* text = size >= numbers_size ? data + numbers_size : data;
  size_t text_size = size >= numbers_size ? size - numbers_size : size;
  check_parsers(n, text, text_size);
  check_addr(text, text_size);
  check_formatters(n);
  return 0;
}

}  // namespace pendrix::fuzz
