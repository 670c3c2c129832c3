// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "base/text.h"

namespace pendrix {
namespace {

struct format_case {
  uint32_t value;
  int width;
  int base;
  const char* expected;
};

// Base 10 pads with blanks and base 16 with zeros, so 42 in 6 gives "    42" but 26 in 3 gives
// "01A". Too narrow a field drops the high digits: 123456 in 4 leaves "3456".
TEST(FormatNumber, FieldsAreRightAlignedAndKeepLowDigits) {
  const format_case cases[] = {
      {0, 5, 10, "    0"},     {0, 3, 16, "000"},       {255, 4, 16, "00FF"},
      {42, 6, 10, "    42"},   {123456, 4, 10, "3456"}, {0xABCDEF, 3, 16, "DEF"},
      {4294967295u, 10, 10, "4294967295"}, {1023, 3, 16, "3FF"}, {26, 3, 16, "01A"},
      {7, 1, 10, "7"},
  };
  for (const format_case& c : cases) {
    // The result is left in the shared scratch buffer, so it must be read before the next call.
    format_number(c.value, c.width, c.base);
    EXPECT_STREQ(scratch.data(), c.expected) << c.value << " width " << c.width << " base " << c.base;
  }
}

// 10000048281 has eleven digits, and its low ten keep their zeros as "0000048281"; 48281 itself is
// padded with blanks.
TEST(FormatWide, SixtyFourBitCountsKeepTheirLowDigitsWithTheirZeros) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "         0"},
      {48281, "     48281"},
      {9999999999ULL, "9999999999"},
      {10000048281ULL, "0000048281"},
      {18446744073709551615ULL, "3709551615"},
  };
  for (const auto& [value, expected] : cases) {
    format_wide(value, 10);
    EXPECT_STREQ(scratch.data(), expected) << value;
  }
}

TEST(FormatDecimal, NegativeShowsLowDigitsOfUnsignedForm) {
  format_decimal(-1, 4);
  EXPECT_STREQ(scratch.data(), "7295");  // 4294967295
  // 2^32 - 100 = 4294967196, which fills the field exactly.
  format_decimal(-100, 10);
  EXPECT_STREQ(scratch.data(), "4294967196");
  format_decimal(32767, 6);
  EXPECT_STREQ(scratch.data(), " 32767");
}

struct parse_case {
  const char* text;
  // The most characters that are looked at, skipped blanks included: "12 34" with 4 reads "12 3"
  // and gives 123.
  int count;
  int base;
  int32_t expected;
};

// Hexadecimal digits count only in upper case, so "01f4" stops at the f and gives 1. Signs stop
// the reading at once, and 4294967296 wraps round to 0.
TEST(ParseNumber, ReadsDigitsSkipsBlanksStopsAtOthers) {
  const parse_case cases[] = {
      {"01F4", 4, 16, 500},       {"01f4", 4, 16, 1},      {"12 34", 4, 10, 123},
      {"12345", 4, 10, 1234},     {"-5", 4, 10, 0},        {" 7x", 4, 10, 7},
      {"4294967296", 10, 10, 0},  {"", 4, 10, 0},          {"99", 0, 10, 0},
      {"FFFF", 4, 16, 65535},     {"12A", 4, 10, 12},      {"+3", 4, 10, 0},
      {"   ", 4, 10, 0},          {"007", 4, 10, 7},
  };
  for (const parse_case& c : cases) {
    // parse_number takes its text from scratch, so it has to be loaded first.
    set_scratch(c.text);
    EXPECT_EQ(parse_number(c.count, c.base), c.expected) << '"' << c.text << "\" count " << c.count;
  }
  set_scratch("70000");
  EXPECT_EQ(static_cast<int16_t>(parse_decimal(10)), static_cast<int16_t>(70000 - 65536));
}

// One buffer is carried through all the steps, so their order matters. mem_copy_n adds no
// terminator, which is why "ab" over "---" leaves "ab-".
TEST(StringRoutines, FillCopyAndLength) {
  char buf[16];
  str_fill(buf, 'x', 0);
  EXPECT_STREQ(buf, "");
  str_fill(buf, 'x', -3);
  EXPECT_STREQ(buf, "");
  str_fill(buf, '-', 3);
  EXPECT_STREQ(buf, "---");
  mem_copy_n(buf, "abc", 0);
  EXPECT_STREQ(buf, "---");
  mem_copy_n(buf, "ab", 2);
  EXPECT_STREQ(buf, "ab-");
  str_copy(buf, "one");
  str_append(buf, "two");
  EXPECT_STREQ(buf, "onetwo");
  EXPECT_EQ(str_len(buf), 6);
  // The size 4 includes the terminator: three characters fit, and false reports that the text was
  // cut.
  EXPECT_FALSE(str_copy_bounded(buf, 4, "abcdef"));
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(str_copy_bounded(buf, 4, "abc"));
}

// '[' and '{' differ by 0x20 just as 'A' and 'a' do, so folding by that bit alone would wrongly
// match them.
TEST(StringRoutines, CaseFoldOnlyLettersAtoZ) {
  EXPECT_EQ(str_ncase_compare("outbound /x", "OUTBOUND", 8), 0);
  EXPECT_NE(str_ncase_compare("OUT", "OUTBOUND", 8), 0);
  EXPECT_NE(str_ncase_compare("\xE4", "\xC4", 1), 0);  // no folding beyond ASCII
  EXPECT_NE(str_ncase_compare("[", "{", 1), 0);
  // The longest text, "-2147483648", needs 11 characters and a terminator.
  char out[12];
  signed_text(-32768, out);
  EXPECT_STREQ(out, "-32768");
  signed_text(0, out);
  EXPECT_STREQ(out, "0");
  signed_text(-2147483647 - 1, out);
  EXPECT_STREQ(out, "-2147483648");
}

}  // namespace
}  // namespace pendrix
