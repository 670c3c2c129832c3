// SPDX-License-Identifier: GPL-2.0-or-later
// Console set-up and restore, and the one key of the usage path.
#pragma once
#include <cstdint>

namespace pendrix {

// Decides once whether stdout is a terminal and, if so, takes it over.
void console_setup();
void console_restore();
void hide_cursor();
void set_key_rate(int delay_code, int rate_code);
// True when a key was taken; false when there was no one to wait for.
bool wait_key();
// True when the screen is shown on a terminal.
bool console_live();
// Whether a frame is due: a terminal shows the screen, and the throttle of
// the refreshes would let screen_changed copy the grid to it now.
bool frame_due();
// Shows what the grid holds now: throttled, or at once at a phase's end.
void screen_changed();
void screen_flush();

}  // namespace pendrix
