// SIGINT and SIGTERM: the terminal is given back and a half-written output
// file removed before the program ends with the signal's usual status.
#pragma once

namespace pendrix::platform {

void install_signal_handlers();
// The path that a signal must remove (a temporary file), or null for none.
// The caller keeps the text alive while it is set.
void set_cleanup_path(const char* path);

}  // namespace pendrix::platform
