// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/banner.h"

namespace pendrix {
namespace {

// CP437: B3 vertical, C4 horizontal, FA middle dot; corners and tees below.
std::string repeat(const char* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A frame line from its left end, its six column fillings and its joints.
std::string frame(const char* left, const char* fill, const char* joint, const char* right) {
  // The widths add up to 71, and the seven strokes around and between the columns bring a line to
  // 78.
  static constexpr int widths[] = {20, 17, 5, 10, 7, 12};
  std::string s = left;
  for (int i = 0; i < 6; ++i) {
    s += repeat(fill, widths[i]);
    // The last column is closed by the right end instead of a joint, so six fillings get five
    // joints.
    s += i < 5 ? joint : right;
  }
  return s;
}

TEST(Banner, FourteenLinesOf78Characters) {
  for (int i = 0; i < banner_count; ++i) {
    // CP437 uses one byte per character, so strlen counts columns; a zero byte inside a line would
    // cut the count short.
    EXPECT_EQ(std::strlen(banner_lines(i)), 78u) << "line " << i;
  }
  EXPECT_EQ(banner_width, 78);
  EXPECT_EQ(banner_count, 14);
}

TEST(Banner, FixedLinesByteForByte) {
  const struct {
    int index;
    std::string text;
  } lines[] = {
      {0, std::string(73, ' ') + "\xB3" + std::string(4, ' ')},
      {1, std::string(71, ' ') + "\xC4\xC4\xFA\xC4\xC4\xC4" + " "},
      {7, std::string(78, ' ')},
      {8, frame("\xDA", "\xC4", "\xC2", "\xBF")},
      {9, "\xB3 Node               \xB3 Name            \xB3 Day \xB3 FLAGS    \xB3 File  \xB3"
          " Bytes  (.) \xB3"},
      {10, frame("\xC3", "\xC4", "\xC5", "\xB4")},
      {11, frame("\xB3", " ", "\xB3", "\xB3")},
      {12, frame("\xC0", "\xC4", "\xC1", "\xD9")},
      {13, frame("\xB3", "\xFA", "\xB3", "\xB3")},
  };
  for (const auto& l : lines) {
    // The expected text is measured first, so a miscounted literal is reported as such and not as
    // a wrong banner line.
    ASSERT_EQ(l.text.size(), 78u) << "expectation of line " << l.index;
    EXPECT_EQ(std::string(banner_lines(l.index)), l.text) << "line " << l.index;
  }
}

TEST(Banner, FrameStrokesLineUpInEveryTableLine) {
  // Each stroke lies one past the previous stroke plus the column width: 0 + 20 + 1 = 21, then 21
  // + 17 + 1 = 39, and so on to 77.
  const int strokes[] = {0, 21, 39, 45, 56, 64, 77};
  // What stands between the strokes of each line.
  const struct {
    int index;
    unsigned char between;
  } lines[] = {{8, 0xC4}, {10, 0xC4}, {11, ' '}, {12, 0xC4}, {13, 0xFA}};
  for (const auto& l : lines) {
    const char* text = banner_lines(l.index);
    int next = 0;
    for (int col = 0; col < 78; ++col) {
      // Where plain char is signed, 0xC4 would read as -60 and never equal the unsigned filling,
      // hence the cast.
      unsigned char c = static_cast<unsigned char>(text[col]);
      // next points at the stroke still awaited and moves on only when its column is reached,
      // which works because strokes is in ascending order.
      bool stroke = next < 7 && col == strokes[next];
      if (stroke) {
        ++next;
        // Corners, tees and crossings differ from line to line, so here a stroke need only differ
        // from the filling and from a blank; the byte-for-byte test pins the exact character.
        EXPECT_NE(c, l.between) << "line " << l.index << " column " << col;
        EXPECT_NE(c, ' ') << "line " << l.index << " column " << col;
      } else {
        EXPECT_EQ(c, l.between) << "line " << l.index << " column " << col;
      }
    }
  }
  // The heads: strokes at the same columns, text between them.
  const char* heads = banner_lines(9);
  for (int col : strokes) EXPECT_EQ(static_cast<unsigned char>(heads[col]), 0xB3) << col;
}

TEST(Banner, UnitLetterPlaceInTheHeads) {
  const char* heads = banner_lines(9);
  // The last column's text starts at 65, after the stroke at 64, which puts the bracketed letter
  // at 73 to 75.
  EXPECT_EQ(heads[74], '.');
  EXPECT_EQ(std::string(heads + 73, 3), "(.)");
}

TEST(Banner, LogoArtIsSingleLineBoxDrawing) {
  const std::string allowed = std::string(" \xB3\xC4\xDA\xBF\xC0\xD9\xC2\xC1\xC3\xB4\xC5");
  for (int i = 2; i <= 5; ++i) {
    std::string line = banner_lines(i);
    EXPECT_EQ(line.find_first_not_of(allowed), std::string::npos) << "line " << i;
    // A line of blanks alone would pass the check above, so some drawing is demanded too.
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "line " << i << " is empty";
  }
  // The credit line is plain printable text.
  std::string credit = banner_lines(6);
  for (char c : credit) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
}

TEST(Banner, IndexOutsideTheTableIsEmpty) {
  // Both sides of the valid range 0 to 13 are tried; the result must be an empty string, as a null
  // pointer would fail the comparison.
  EXPECT_STREQ(banner_lines(-1), "");
  EXPECT_STREQ(banner_lines(14), "");
}

}  // namespace
}  // namespace pendrix
