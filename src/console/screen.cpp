// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/screen.h"

#include <cstddef>

#include "base/text.h"

namespace pendrix {

std::array<screen_cell, grid_cols * grid_rows> screen_grid;
int16_t screen_cols;
int16_t screen_rows;
bool mono_screen;
bool screen_ready;

namespace {

// A text run always steps through rows of this many cells, whatever the
// screen's width; single cells and the bar use screen_cols instead.
constexpr long run_row_length = 80;
constexpr long grid_size = static_cast<long>(grid_cols) * grid_rows;
constexpr uint8_t blank_attr = 7;

// One row of a bar and its terminating NUL.
std::array<char, grid_cols + 1> bar_line;

// Callers pass coordinates without any check, so every store is bounded
// here: a cell outside the grid is not shown and must not be written.
void store_cell(long index, uint8_t ch, uint8_t attr) {
  if (index < 0 || index >= grid_size) return;
  screen_grid[static_cast<std::size_t>(index)] = screen_cell{ch, attr};
}

// Stores `count` cells of text from `index` on; the part of the run that
// lies outside the grid is not written.
void write_cells(long index, const char* text, long count, uint8_t attr) {
  long from = index < 0 ? -index : 0;
  long to = grid_size - index < count ? grid_size - index : count;
  for (long i = from; i < to; ++i) {
    screen_grid[static_cast<std::size_t>(index + i)] = screen_cell{static_cast<uint8_t>(text[i]), attr};
  }
}

void write_run(long index, const char* text, uint8_t attr) { write_cells(index, text, str_len(text), attr); }

// Stores `count` copies of one cell from `index` on, within the grid.
void write_same(long index, long count, uint8_t ch, uint8_t attr) {
  long from = index < 0 ? -index : 0;
  long to = grid_size - index < count ? grid_size - index : count;
  for (long i = from; i < to; ++i) screen_grid[static_cast<std::size_t>(index + i)] = screen_cell{ch, attr};
}

// The part of 0 .. count - 1 that the grid holds, for a dimension of
// `limit` cells.
int clip(long value, int limit) {
  if (value < 0) return 0;
  return value > limit ? limit : static_cast<int>(value);
}

int visible_cols() { return clip(screen_cols, grid_cols); }
int visible_rows() { return clip(screen_rows, grid_rows); }

void ready_screen() {
  if (screen_ready) return;
  mono_screen = platform::terminal_mono();
  screen_ready = true;
}

}  // namespace

void detect_screen() {
  screen_cols = grid_cols;
  screen_rows = grid_rows;
}

void clear_screen() { clear_window(0, 0, screen_cols, screen_rows); }

void clear_window(int column, int row, int width, int height) {
  // A window reaching past the screen's edges is cut at them, as the
  // blanking of a rectangle on the PC screen was.
  int left = clip(column, visible_cols());
  int right = clip(static_cast<long>(column) + width, visible_cols());
  int top = clip(row, visible_rows());
  int bottom = clip(static_cast<long>(row) + height, visible_rows());
  for (int r = top; r < bottom; ++r) {
    write_same(static_cast<long>(r) * grid_cols + left, right - left, ' ', blank_attr);
  }
}

void put_text(int column, int row, const char* text, int colour, int mode) {
  ready_screen();
  long start = static_cast<long>(row) * run_row_length + column;
  switch (mode & 0x0F) {
    case 0:
      write_run(start, text, static_cast<uint8_t>(colour));
      break;
    case 2: {
      int width = visible_cols();
      long length = str_len(text);
      long from = width / 2 - length / 2;
      str_fill(bar_line.data(), ' ', width);
      // A text longer than the row is the caller's fault; it is cut to the
      // row rather than written past the bar.
      for (long i = 0; i < length; ++i) {
        long at = from + i;
        if (at >= 0 && at < width) bar_line[static_cast<std::size_t>(at)] = text[i];
      }
      uint8_t attr = mono_screen ? 0x70 : static_cast<uint8_t>(colour * 16 + 15);
      write_run(static_cast<long>(row) * run_row_length, bar_line.data(), attr);
      break;
    }
    default:
      // The other placements are never asked for; such a call draws nothing.
      break;
  }
}

void put_field(int column, int row, const char* text, int width, int colour) {
  ready_screen();
  long start = static_cast<long>(row) * run_row_length + column;
  long length = str_len(text);
  write_cells(start, text, length, static_cast<uint8_t>(colour));
  if (length < width) write_same(start + length, width - length, ' ', static_cast<uint8_t>(colour));
}

void put_cell(int column, int row, uint8_t ch, uint8_t attr) {
  store_cell(static_cast<long>(row) * screen_cols + column, ch, attr);
}

void draw_line(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  if (x1 == x2) {
    for (int y = y1; y < y2; ++y) put_cell(x1, y, ch, attr);
  }
  if (y1 == y2) {
    for (int x = x1; x < x2; ++x) put_cell(x, y1, ch, attr);
  }
}

// Numbers are white, right-aligned in `width` cells and blank-padded; a
// wider one keeps its low-order digits.
void put_number(int column, int row, uint16_t value, int width) { put_long(column, row, value, width); }

void put_long(int column, int row, uint32_t value, int width) {
  format_number(value, width, 10);
  put_text(column, row, scratch.data(), 15, 0);
}

}  // namespace pendrix
