// SPDX-License-Identifier: GPL-2.0-or-later
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and SIGUSR2:
// the terminal is given back and a half-written output file removed before
// the program ends with the signal's usual status.
// SIGXFSZ is ignored, so that a file size limit makes a write fail with
// EFBIG, told like any other write error, instead of ending the run.
#pragma once
#include <csignal>

namespace pendrix::platform {

void install_signal_handlers();
// The path that a signal must remove (a temporary file), or null for none.
// The caller keeps the text alive while it is set.
void set_cleanup_path(const char* path);
// Holds those signals back while a step must not be cut in half: an
// escape sequence on its way to the terminal, or a named file created and
// not yet set as the clean-up path. A signal that came meanwhile is handled
// at release.
struct signal_hold {
  sigset_t previous;
};
void hold_signals(signal_hold& h);
void release_signals(const signal_hold& h);

}  // namespace pendrix::platform
