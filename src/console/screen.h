// SPDX-License-Identifier: GPL-2.0-or-later
// The text screen: an 80 x 25 grid of CP437 cells with PC attributes, which
// the terminal layer shows and the tests read.
#pragma once
#include <array>
#include <cstdint>
#include "platform/terminal.h"

namespace pendrix {

inline constexpr int grid_cols = 80;
inline constexpr int grid_rows = 25;

extern std::array<screen_cell, grid_cols * grid_rows> screen_grid;
extern int16_t screen_cols;
extern int16_t screen_rows;
extern bool mono_screen;
// False until the first put_text, which then takes mono_screen from the
// terminal; a test sets both to choose the kind of screen it draws on.
extern bool screen_ready;

void detect_screen();
void clear_screen();
void clear_window(int column, int row, int width, int height);
// Mode 0: a run at row x 80 + column; mode 2: a bar centred on the row.
void put_text(int column, int row, const char* text, int colour, int mode);
// A run as put_text's mode 0 writes it, then blanks to `width` cells where
// the text is shorter.
void put_field(int column, int row, const char* text, int width, int colour);
void put_cell(int column, int row, uint8_t ch, uint8_t attr);
void draw_line(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);
void put_number(int column, int row, uint16_t value, int width);
void put_long(int column, int row, uint32_t value, int width);

}  // namespace pendrix
