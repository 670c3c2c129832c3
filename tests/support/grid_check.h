// SPDX-License-Identifier: GPL-2.0-or-later
// Expected screens for the grid tests: a picture of all 80 x 25 cells that a
// test paints by hand and then compares with the program's grid.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "console/screen.h"

namespace pendrix::test {

// A cell that no operation of the program writes, to tell untouched cells
// from blanked ones.
inline constexpr screen_cell untouched{'#', 0x5A};

struct picture {
  std::array<screen_cell, grid_cols * grid_rows> cells;
};

picture filled(screen_cell cell);
// Text at (column, row), each character one cell further on; a test never
// paints past the right edge, so a wrapping run is painted as two rows.
void paint(picture& p, int column, int row, const std::string& text, uint8_t attr);
// Puts every cell of the grid to `cell`, and the screen into a known state
// (80 x 25, ready, colour or monochrome as asked).
void prepare_grid(screen_cell cell, bool mono);
// Empty when the grid shows the picture in rows first .. last; otherwise a
// line for each cell that differs (the first 20 of them).
std::string grid_differences(const picture& want, int first = 0, int last = grid_rows - 1);
// The characters of the grid at (column, row), count cells on.
std::string grid_text(int column, int row, int count);

// The title of the bar, 38 characters: it starts at column 40 - 19.
inline constexpr char expected_title[] = "Pendrix 0.7 \xFA the outbound at a glance";
inline constexpr int expected_title_column = 21;

// The screen's top part as drawing it leaves every cell: title bar, banner
// lines 0 to 5, the 24-character date, everything else blank.
picture top_part(bool mono, const std::string& date);
// The status panel's labels, its "Flags:" word and its separators.
void paint_panel_frame(picture& p);

}  // namespace pendrix::test
