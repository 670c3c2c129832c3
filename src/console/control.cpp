// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/control.h"

#include "console/screen.h"
#include "platform/terminal.h"

namespace pendrix {

namespace {

bool decided;  // whether console_setup has looked at stdout yet
bool live;     // the run's screen goes to a terminal

void show(bool force) {
  if (platform::terminal_is_open()) {
    platform::terminal_show(screen_grid.data(), grid_cols, grid_rows, force);
  }
}

}  // namespace

void console_setup() {
  // Whether the screen is shown is settled once, so that a run never
  // starts drawing half-way or draws on a terminal it did not prepare.
  if (decided) return;
  decided = true;
  live = platform::stdout_is_terminal() && platform::terminal_open();
  hide_cursor();
}

void console_restore() {
  if (platform::terminal_is_open()) platform::terminal_close();
}

void hide_cursor() { platform::terminal_hide_cursor(); }

// A terminal's auto-repeat belongs to the user's keyboard settings, not to
// the program, so there is nothing to set.
void set_key_rate(int, int) {}

bool wait_key() { return platform::terminal_wait_key(); }

bool console_live() { return live; }

bool frame_due() { return platform::terminal_is_open() && platform::terminal_frame_due(); }

void screen_changed() { show(false); }

void screen_flush() { show(true); }

}  // namespace pendrix
