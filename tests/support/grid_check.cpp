// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/grid_check.h"

#include <cstdio>

#include "base/banner.h"

namespace pendrix::test {

picture filled(screen_cell cell) {
  picture p;
  p.cells.fill(cell);
  return p;
}

// Cells are addressed as one run, row * 80 + column, so the caller must keep the whole text inside
// the 2000 cells. Each byte of the text is one CP437 character.
void paint(picture& p, int column, int row, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    p.cells[static_cast<size_t>(row * grid_cols + column) + i] =
        screen_cell{static_cast<uint8_t>(text[i]), attr};
  }
}

// The detection runs first, so the assignments after it decide the ready and mono flags whatever
// it found.
void prepare_grid(screen_cell cell, bool mono) {
  detect_screen();
  screen_ready = true;
  mono_screen = mono;
  screen_grid.fill(cell);
}

std::string grid_differences(const picture& want, int first, int last) {
  std::string out;
  int shown = 0;
  for (int row = first; row <= last; ++row) {
    for (int col = 0; col < grid_cols; ++col) {
      const screen_cell& got = screen_grid[static_cast<size_t>(row * grid_cols + col)];
      const screen_cell& exp = want.cells[static_cast<size_t>(row * grid_cols + col)];
      // A blank in another colour is a difference too, since both character and attribute must
      // match.
      if (got.ch == exp.ch && got.attr == exp.attr) continue;
      // The count goes on after the 20th line: 23 differences give 20 lines and "... 3 more".
      if (shown++ < 20) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d,%d): got %02X/%02X, want %02X/%02X\n", col, row,
                      got.ch, got.attr, exp.ch, exp.attr);
        out += line;
      }
    }
  }
  if (shown > 20) out += "... " + std::to_string(shown - 20) + " more\n";
  return out;
}

// The bytes come back as CP437, not UTF-8, and a count past column 79 runs on into the next row.
std::string grid_text(int column, int row, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += static_cast<char>(screen_grid[static_cast<size_t>(row * grid_cols + column + i)].ch);
  }
  return out;
}

picture top_part(bool mono, const std::string& date) {
  uint8_t bar = mono ? 0x70 : 0x1F;
  picture p = filled(screen_cell{' ', 7});
  // Later paints cover earlier ones, so the bar goes down first, then the title, then the
  // three-cell marks at both ends.
  paint(p, 0, 0, std::string(80, ' '), bar);
  paint(p, expected_title_column, 0, expected_title, bar);
  paint(p, 0, 0, " \xFA ", 0x20);
  paint(p, 77, 0, " \xFA ", 0x20);
  // The banner text comes from the program itself, so a comparison proves its place (rows 2 to 7)
  // and colour, not its wording.
  for (int i = 0; i <= 5; ++i) paint(p, 1, 2 + i, banner_lines(i), 15);
  // With 24 characters the date fills columns 54 to 77.
  paint(p, 54, 8, date, 7);
  return p;
}

// Paints over an existing picture and leaves the value cells beside the labels as they were, so a
// test can add its own values before or after.
void paint_panel_frame(picture& p) {
  const struct {
    int row;
    const char* text;
  } labels[] = {
      {10, "Zone     :"}, {11, "Net      :"}, {12, "Node     :"}, {13, "Point    :"},
      {15, "Outbound :"}, {16, "File     :"}, {17, "File #   :"}, {18, "Size     :"},
      {21, "Mainzone :"}, {22, "Scan Zone:  1 -"}, {23, "MainAKA  :"},
  };
  for (const auto& l : labels) paint(p, 1, l.row, l.text, 7);
  paint(p, 30, 21, "Flags:", 15);
  paint(p, 1, 20, std::string(78, '-'), 8);
  paint(p, 1, 24, std::string(78, '-'), 8);
  for (int row = 21; row <= 23; ++row) {
    for (int col : {28, 47, 59}) paint(p, col, row, "|", 8);
  }
}

}  // namespace pendrix::test
