// The terminal: shows the cell grid on a real terminal through ncursesw.
#pragma once
#include <cstdint>

namespace pendrix {

struct screen_cell {
  uint8_t ch;    // CP437 character
  uint8_t attr;  // PC attribute: bits 0-3 foreground, 4-6 background, 7 blink
};

}  // namespace pendrix

namespace pendrix::platform {

// Takes over stdout when it is a terminal; false (and nothing drawn) when it
// is not, or when the terminal cannot be driven.
bool terminal_open();
void terminal_close();
bool terminal_is_open();
// True when the terminal shows no colours (or NO_COLOR asks for none).
bool terminal_mono();
// Copies the grid to the terminal; when `force` is false only if about 1/25 s
// has passed since the last copy.
void terminal_show(const screen_cell* cells, int cols, int rows, bool force);
void terminal_wait_key();
bool stdout_is_terminal();

}  // namespace pendrix::platform
