#include "support/grid_check.h"

#include <cstdio>

namespace pendrix::test {

picture filled(screen_cell cell) {
  picture p;
  p.cells.fill(cell);
  return p;
}

void paint(picture& p, int column, int row, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    p.cells[static_cast<size_t>(row * grid_cols + column) + i] =
        screen_cell{static_cast<uint8_t>(text[i]), attr};
  }
}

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
      if (got.ch == exp.ch && got.attr == exp.attr) continue;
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

std::string grid_text(int column, int row, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += static_cast<char>(screen_grid[static_cast<size_t>(row * grid_cols + column + i)].ch);
  }
  return out;
}

}  // namespace pendrix::test
