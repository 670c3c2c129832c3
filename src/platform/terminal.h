// SPDX-License-Identifier: GPL-2.0-or-later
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
// Whether terminal_show without `force` would copy the grid now.
bool terminal_frame_due();
// Refreshes are throttled to about 25 a second so that drawing costs a
// large scan little; the end of each phase forces one.
inline constexpr int64_t refresh_interval_ns = 40'000'000;
struct refresh_clock {
  bool shown_once;
  int64_t last_ns;  // monotonic time of the last copy
};
// Whether a copy is due at now_ns (the first one, a forced one, or one a
// refresh interval after the last); if so it counts as made.
bool refresh_due(refresh_clock& clock, int64_t now_ns, bool force);
// Takes one key; returns at once when no terminal is open or stdin is not one.
// True when a key was taken, so the one who waited has seen the screen.
bool terminal_wait_key();
// Hides the cursor; terminal_close gives it the look it had before.
void terminal_hide_cursor();
// Gives the terminal back from a signal handler (cursor, keypad, modes,
// alternate screen), with async-signal-safe calls only.
void terminal_signal_restore();
bool stdout_is_terminal();
// Whether the user's locale writes UTF-8 (LC_CTYPE, as LANG and LC_ALL set it).
bool locale_is_utf8();

// How a CP437 byte is shown. The PC's glyph as a Unicode character (0 to
// 31 and 127 too, as the PC drew them), none of them a control character.
char32_t cp437_glyph(uint8_t ch);
// Where the locale is not UTF-8: the VT100 line-drawing letter that draws the
// byte, or 0 when there is none and cp437_ascii stands in for it.
char cp437_acs_letter(uint8_t ch);
char cp437_ascii(uint8_t ch);

}  // namespace pendrix::platform
