#include "console/screen.h"

namespace pendrix {

std::array<screen_cell, grid_cols * grid_rows> screen_grid;
int16_t screen_cols;
int16_t screen_rows;
bool mono_screen;

void detect_screen() {
  screen_cols = grid_cols;
  screen_rows = grid_rows;
}
void clear_screen() {}
void clear_window(int, int, int, int) {}
void put_text(int, int, const char*, int, int) {}
void put_cell(int, int, uint8_t, uint8_t) {}
void draw_line(int, int, int, int, uint8_t, uint8_t) {}
void put_number(int, int, uint16_t, int) {}
void put_long(int, int, uint32_t, int) {}

}  // namespace pendrix
