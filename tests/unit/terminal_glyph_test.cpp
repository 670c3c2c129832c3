// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <wchar.h>

#include "platform/terminal.h"
#include "support/cp437.h"

namespace pendrix::platform {
namespace {

// Codes below 0x20 and from 0x7F to 0x9F are controls that a terminal may act on instead of
// showing. The ASCII fallback is held to 0x20 to 0x7E for the same reason.
TEST(TerminalGlyphs, NoByteIsShownAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t g = cp437_glyph(static_cast<uint8_t>(b));
    EXPECT_GE(g, 0x20u) << "byte " << b;
    EXPECT_FALSE(g >= 0x7F && g <= 0x9F) << "byte " << b;
    char a = cp437_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
  }
}

TEST(TerminalGlyphs, PrintableAsciiIsItself) {
  for (int b = 0x20; b < 0x7F; ++b) {
    EXPECT_EQ(cp437_glyph(static_cast<uint8_t>(b)), static_cast<char32_t>(b)) << b;
    EXPECT_EQ(cp437_ascii(static_cast<uint8_t>(b)), static_cast<char>(b)) << b;
    // Zero means that the byte has no line-drawing letter.
    EXPECT_EQ(cp437_acs_letter(static_cast<uint8_t>(b)), 0) << b;
  }
}

TEST(TerminalGlyphs, TheGlyphsThePcShowed) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A},
      {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2},
      {0xB0, 0x2591}, {0xB3, 0x2502}, {0xB4, 0x2524}, {0xBF, 0x2510}, {0xC0, 0x2514},
      {0xC1, 0x2534}, {0xC2, 0x252C}, {0xC3, 0x251C}, {0xC4, 0x2500}, {0xC5, 0x253C},
      {0xCD, 0x2550}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE1, 0x00DF},
      {0xE3, 0x03C0}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  // The byte is converted to int because a uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(cp437_glyph(c.byte), c.glyph) << std::hex << int(c.byte);
}

TEST(TerminalGlyphs, EveryByteAsThePcShowedIt) {
  // A zero for 0x80 means there is no conversion to compare with, so the test stops here instead
  // of failing byte by byte.
  ASSERT_NE(test::pc_glyph(0x80), 0u) << "the C library cannot convert from CP437 here";
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(cp437_glyph(static_cast<uint8_t>(b)), test::pc_glyph(static_cast<uint8_t>(b)))
        << "byte " << std::hex << b;
  }
}

// A glyph of two columns, or of none, would shift every later cell of its
// row on the terminal.
TEST(TerminalGlyphs, EveryGlyphTakesOneColumn) {
  // Copied, since the next setlocale call may overwrite the string behind the returned pointer.
  std::string before = std::setlocale(LC_CTYPE, nullptr);
  // wcwidth follows LC_CTYPE; in the plain C locale it can give -1 for characters beyond ASCII.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(::wcwidth(static_cast<wchar_t>(cp437_glyph(static_cast<uint8_t>(b)))), 1)
        << "byte " << std::hex << b;
  }
  // The locale is shared by the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(TerminalGlyphs, FrameLinesUseTheLineDrawingSetWithoutUtf8) {
  // Two bytes may share a letter, as 0xF9 and 0xFA share '~'; 0x41 is an ordinary letter and has
  // none.
  const struct {
    uint8_t byte;
    char letter;
  } cases[] = {
      {0xB3, 'x'}, {0xC4, 'q'}, {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'},
      {0xC2, 'w'}, {0xC1, 'v'}, {0xC3, 't'}, {0xB4, 'u'}, {0xC5, 'n'}, {0xFA, '~'},
      {0xF9, '~'}, {0xB1, 'a'}, {0xDB, '0'}, {0xF8, 'f'}, {0x41, 0},   {0x1B, ','},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_acs_letter(c.byte), c.letter) << std::hex << int(c.byte);
  }
  // Every letter is one of the VT100 line-drawing set that curses knows.
  const std::string vt100 = "+,-.0`afgjklmnqtuvwxyz{}~";
  // The table above samples some bytes; this loop covers all 256 and passes over those with no
  // letter.
  for (int b = 0; b < 256; ++b) {
    char l = cp437_acs_letter(static_cast<uint8_t>(b));
    if (l != 0) {
      EXPECT_NE(vt100.find(l), std::string::npos) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace pendrix::platform
