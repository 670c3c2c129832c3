// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/grid_check.h"

namespace pendrix::test {
namespace {

// One operation on a grid of untouched cells, and the cells it must leave.
struct grid_case {
  // Printed with a mismatch, since all cases of a table share the one EXPECT_EQ in check_cases.
  const char* what;
  std::function<void()> draw;
  // Gets a picture already filled with untouched cells and paints only what draw should change; an
  // empty lambda therefore demands that the grid stays as it was.
  std::function<void(picture&)> expect;
};

// Runs each case on a freshly prepared grid, so no case depends on the ones before it. The whole
// grid is compared, so a stray cell far from the drawn text fails the case as well.
void check_cases(const std::vector<grid_case>& cases, bool mono = false) {
  for (const grid_case& c : cases) {
    prepare_grid(untouched, mono);
    c.draw();
    picture want = filled(untouched);
    c.expect(want);
    EXPECT_EQ(grid_differences(want), "") << c.what;
  }
}

// Cycles through A to Z, so letters(30) ends in "ABCD" after the first Z. Neighbouring characters
// differ, which makes a text shifted by one column show up as a difference.
std::string letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST(Screen, DetectScreenGivesTheLayoutsSize) {
  // Cleared first, so that 80 and 25 can only have come from the call.
  screen_cols = 0;
  screen_rows = 0;
  detect_screen();
  EXPECT_EQ(screen_cols, 80);
  EXPECT_EQ(screen_rows, 25);
}

// Placement 0 writes cells in one running sequence, which is why a run wraps at the right edge. At
// (75, 24) it starts at cell 24 * 80 + 75 = 1995 of 2000, so only "01234" of the ten digits fits.
TEST(Screen, PlainRunsArePlacedAndWrapped) {
  const std::string thirty = letters(30);
  check_cases({
      {"a run at (5, 3)", [] { put_text(5, 3, "ABC", 0x1E, 0); },
       [](picture& p) { paint(p, 5, 3, "ABC", 0x1E); }},
      {"an empty text", [] { put_text(5, 3, "", 0x1E, 0); }, [](picture&) {}},
      {"30 characters at column 60 go on at column 0 of the next row",
       [&] { put_text(60, 4, thirty.c_str(), 7, 0); },
       [&](picture& p) {
         // Row 4 has 80 - 60 = 20 cells left; the other ten characters start at index 20 and go to
         // row 5.
         paint(p, 60, 4, thirty.substr(0, 20), 7);
         paint(p, 0, 5, thirty.substr(20), 7);
       }},
      {"only the low byte of the colour is the attribute", [] { put_text(0, 0, "x", 0x130, 0); },
       [](picture& p) { paint(p, 0, 0, "x", 0x30); }},
      {"every byte is a character, control bytes too",
       [] { put_text(2, 2, "\x1B[2J\x07\xFF", 7, 0); },
       [](picture& p) { paint(p, 2, 2, "\x1B[2J\x07\xFF", 7); }},
      {"the last row: the run stops at the grid's last cell",
       [] { put_text(75, 24, "0123456789", 15, 0); },
       [](picture& p) { paint(p, 75, 24, "01234", 15); }},
      {"a row at screen_rows is not visible", [] { put_text(0, 25, "hidden", 15, 0); },
       [](picture&) {}},
      {"a row far below", [] { put_text(5, 28, "Example", 7, 0); }, [](picture&) {}},
      {"a row above the top", [] { put_text(0, -3, "above", 7, 0); }, [](picture&) {}},
      {"a long text on the last row is cut at the grid's end",
       [] { put_text(0, 24, std::string(400, 'z').c_str(), 8, 0); },
       [](picture& p) { paint(p, 0, 24, std::string(80, 'z'), 8); }},
      {"placements other than 0 and 2 draw nothing", [] { put_text(0, 0, "mode 1", 7, 1); },
       [](picture&) {}},
  });
}

// The title widths of the layout's edge cases: 62 characters start at 9,
// 61 at 10 (80 div 2 minus the length div 2).
TEST(Screen, BarCentresItsTextAndFillsTheRow) {
  const std::string t62 = letters(62);
  const std::string t61 = letters(61);
  // A text of 90 characters would start at 40 - 45 = -5, so five characters are lost on either
  // side and the 80 from index 5 remain. The lambdas hold t62 and t61 by reference, which works
  // because check_cases runs them before it returns.
  check_cases({
      {"62 characters fill columns 9 to 70", [&] { put_text(0, 3, t62.c_str(), 1, 2); },
       [&](picture& p) {
         // The blanks are painted before the text, as the other order would wipe the text out of
         // the wanted picture. Colour 1 becomes the background half of the attribute, with 15 as
         // the foreground: 0x1F.
         paint(p, 0, 3, std::string(80, ' '), 0x1F);
         paint(p, 9, 3, t62, 0x1F);
       }},
      {"61 characters start at column 10", [&] { put_text(0, 3, t61.c_str(), 1, 2); },
       [&](picture& p) {
         paint(p, 0, 3, std::string(80, ' '), 0x1F);
         paint(p, 10, 3, t61, 0x1F);
       }},
      {"one character stands at column 40", [] { put_text(0, 0, "X", 1, 2); },
       [](picture& p) {
         paint(p, 0, 0, std::string(80, ' '), 0x1F);
         // 1 div 2 is 0, so the start stays at 40.
         paint(p, 40, 0, "X", 0x1F);
       }},
      {"the column argument does not move the bar", [] { put_text(33, 1, "AB", 1, 2); },
       [](picture& p) {
         paint(p, 0, 1, std::string(80, ' '), 0x1F);
         // 40 - 1 = 39, whatever column was passed.
         paint(p, 39, 1, "AB", 0x1F);
       }},
      {"an empty text is a bare bar", [] { put_text(0, 0, "", 1, 2); },
       [](picture& p) { paint(p, 0, 0, std::string(80, ' '), 0x1F); }},
      {"green background", [] { put_text(0, 24, "AB", 2, 2); },
       [](picture& p) {
         paint(p, 0, 24, std::string(80, ' '), 0x2F);
         paint(p, 39, 24, "AB", 0x2F);
       }},
      {"the bar's mode is the low four bits", [] { put_text(0, 5, "AB", 4, 0x12); },
       [](picture& p) {
         // 0x12 has 2 in its low four bits and so draws a bar; colour 4 gives 0x4F.
         paint(p, 0, 5, std::string(80, ' '), 0x4F);
         paint(p, 39, 5, "AB", 0x4F);
       }},
      {"a text wider than the row stays in its row",
       [] { put_text(0, 2, letters(90).c_str(), 1, 2); },
       [](picture& p) { paint(p, 0, 2, letters(90).substr(5, 80), 0x1F); }},
      {"a bar below the last row", [] { put_text(0, 25, "AB", 1, 2); }, [](picture&) {}},
  });
}

// The colours 1, 2, 4 and 7 must all end in the same attribute 0x70, while placement 0 keeps the
// attribute it is given.
TEST(Screen, MonochromeBarIsBlackOnLightGreyWhateverTheColour) {
  for (int colour : {1, 2, 4, 7}) {
    prepare_grid(untouched, true);
    put_text(0, 0, "TITLE", colour, 2);
    picture want = filled(untouched);
    paint(want, 0, 0, std::string(80, ' '), 0x70);
    // Five characters: 40 - 5 div 2 = 38.
    paint(want, 38, 0, "TITLE", 0x70);
    EXPECT_EQ(grid_differences(want), "") << "colour " << colour;
  }
  // Only the bar changes colours on a monochrome screen.
  prepare_grid(untouched, true);
  put_text(0, 0, " \xFA ", 0x20, 0);
  put_text(4, 4, "grey", 0x1F, 0);
  picture want = filled(untouched);
  paint(want, 0, 0, " \xFA ", 0x20);
  paint(want, 4, 4, "grey", 0x1F);
  EXPECT_EQ(grid_differences(want), "");
}

// Clearing screen_ready makes the next put_text look at the environment again; once it is set,
// mono_screen is left alone. Each case checks both halves, first the detection and then that a
// changed NO_COLOR has no effect.
TEST(Screen, FirstTextTakesMonochromeFromTheTerminal) {
  // Off a terminal only NO_COLOR can make the screen monochrome, and only
  // when it is set to something.
  const char* before = std::getenv("NO_COLOR");
  // Copied, because the pointer from getenv may no longer be valid after the setenv and unsetenv
  // calls below.
  std::string kept = before != nullptr ? before : "";
  struct env_case {
    const char* value;  // null: unset
    bool mono;
  };
  const env_case cases[] = {{nullptr, false}, {"", false}, {"1", true}};
  for (const env_case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("NO_COLOR");
    } else {
      ::setenv("NO_COLOR", c.value, 1);
    }
    // Starts from the opposite of the expected mode, so a put_text that detects nothing fails the
    // case.
    prepare_grid(untouched, !c.mono);
    screen_ready = false;
    put_text(0, 0, "A", 1, 2);
    EXPECT_TRUE(screen_ready);
    EXPECT_EQ(mono_screen, c.mono) << (c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(screen_grid[0].attr, c.mono ? 0x70 : 0x1F);
    // Later texts keep what the first one found.
    ::setenv("NO_COLOR", c.mono ? "" : "1", 1);
    // NO_COLOR now asks for the other mode, but screen_ready is still true.
    put_text(0, 1, "A", 1, 2);
    EXPECT_EQ(mono_screen, c.mono);
  }
  // The environment belongs to the whole process, so later tests must find it as it was. The old
  // pointer is only compared with null here; the text comes from the copy.
  if (before != nullptr) {
    ::setenv("NO_COLOR", kept.c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
}

// put_cell(80, 0) lands on cell 80, which is column 0 of row 1. Lines run from the start point up
// to but not including the end point: columns 1 to 79 give 78 cells, and equal points give none.
TEST(Screen, CellsAndLines) {
  check_cases({
      {"one cell", [] { put_cell(3, 4, 'x', 0x4E); },
       [](picture& p) { paint(p, 3, 4, "x", 0x4E); }},
      {"the last cell", [] { put_cell(79, 24, '\xDB', 0x07); },
       [](picture& p) { paint(p, 79, 24, "\xDB", 0x07); }},
      {"a cell below the last row", [] { put_cell(0, 25, 'x', 7); }, [](picture&) {}},
      {"a cell before the first", [] { put_cell(-1, 0, 'x', 7); }, [](picture&) {}},
      {"a cell's column steps on by screen_cols", [] { put_cell(80, 0, 'x', 7); },
       [](picture& p) { paint(p, 0, 1, "x", 7); }},
      {"a row of '-' leaves out its end point", [] { draw_line(1, 20, 79, 20, '-', 8); },
       [](picture& p) { paint(p, 1, 20, std::string(78, '-'), 8); }},
      {"a column of '|' leaves out its end point", [] { draw_line(28, 21, 28, 24, '|', 8); },
       [](picture& p) {
         // Row 24 is the end point and stays untouched.
         for (int row = 21; row <= 23; ++row) paint(p, 28, row, "|", 8);
       }},
      {"a column below the last row is cut", [] { draw_line(0, 22, 0, 40, '|', 8); },
       [](picture& p) {
         // Here the grid ends the line, not the end point at row 40, so the last row is drawn.
         for (int row = 22; row <= 24; ++row) paint(p, 0, row, "|", 8);
       }},
      {"a single point is nothing", [] { draw_line(5, 5, 5, 5, '*', 7); }, [](picture&) {}},
      {"a row drawn backwards is nothing", [] { draw_line(10, 3, 4, 3, '*', 7); },
       [](picture&) {}},
      {"a column drawn upwards is nothing", [] { draw_line(4, 10, 4, 3, '*', 7); },
       [](picture&) {}},
      {"a slanting line is nothing", [] { draw_line(2, 2, 6, 7, '*', 7); }, [](picture&) {}},
      {"a row of two cells", [] { draw_line(7, 9, 9, 9, '=', 0x0E); },
       [](picture& p) { paint(p, 7, 9, "==", 0x0E); }},
  });
}

// The arguments are column, row, width and height. A window partly outside the grid loses only its
// outer part and is not moved inwards.
TEST(Screen, ClearingBlanksWithLightGrey) {
  check_cases({
      {"the status panel's pass window", [] { clear_window(13, 10, 60, 6); },
       [](picture& p) {
         for (int row = 10; row <= 15; ++row) paint(p, 13, row, std::string(60, ' '), 7);
       }},
      {"the window of an entered directory", [] { clear_window(22, 10, 30, 5); },
       [](picture& p) {
         for (int row = 10; row <= 14; ++row) paint(p, 22, row, std::string(30, ' '), 7);
       }},
      {"a window past the right and bottom edges is cut at them",
       [] { clear_window(70, 22, 20, 10); },
       [](picture& p) {
         // 70 + 20 passes column 80, leaving 10 columns; 22 + 10 passes row 25, leaving rows 22 to
         // 24.
         for (int row = 22; row <= 24; ++row) paint(p, 70, row, std::string(10, ' '), 7);
       }},
      {"a window over the top left corner", [] { clear_window(-5, -5, 10, 7); },
       [](picture& p) {
         // Columns -5 to 4 leave five visible, and rows -5 to 1 leave two.
         for (int row = 0; row <= 1; ++row) paint(p, 0, row, std::string(5, ' '), 7);
       }},
      {"no width", [] { clear_window(10, 10, 0, 5); }, [](picture&) {}},
      {"no height", [] { clear_window(10, 10, 5, 0); }, [](picture&) {}},
      {"wholly below the screen", [] { clear_window(0, 25, 80, 3); }, [](picture&) {}},
      {"the whole screen", [] { clear_screen(); },
       [](picture& p) { p = filled(screen_cell{' ', 7}); }},
  });
}

struct number_case {
  int column;
  int row;
  uint32_t value;
  int width;
  bool wide;  // put_long rather than put_number
  // The exact cells wanted, padding included; it is shorter than width where the grid ends first.
  const char* shown;
};

TEST(Screen, NumbersAreRightAlignedInWhite) {
  // A number too long for its field keeps its low digits, zeros included: 1000000 in 5 cells shows
  // "00000", while a plain 0 in 3 cells is padded with blanks to "  0".
  const number_case cases[] = {
      {17, 22, 4, 4, false, "   4"},
      {17, 22, 12345, 4, false, "2345"},
      {0, 0, 0, 3, false, "  0"},
      {44, 23, 5, 2, false, " 5"},
      {10, 10, 65535, 5, false, "65535"},
      {10, 10, 42, 1, false, "2"},
      {15, 17, 4294967295u, 10, true, "4294967295"},
      {69, 23, 1000000, 5, true, "00000"},
      {15, 18, 123, 10, true, "       123"},
      {75, 24, 123456, 6, true, "12345"},  // cut at the grid's last cell
  };
  for (const number_case& c : cases) {
    prepare_grid(untouched, false);
    if (c.wide) {
      put_long(c.column, c.row, c.value, c.width);
    } else {
      // The cast would cut a larger value before the call, so rows with wide false must stay at or
      // below 65535.
      put_number(c.column, c.row, static_cast<uint16_t>(c.value), c.width);
    }
    picture want = filled(untouched);
    paint(want, c.column, c.row, c.shown, 15);
    EXPECT_EQ(grid_differences(want), "") << c.value << " width " << c.width;
  }
}

}  // namespace
}  // namespace pendrix::test
