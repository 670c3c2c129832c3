#include "platform/terminal.h"

#include <unistd.h>

namespace pendrix::platform {

bool terminal_open() { return false; }
void terminal_close() {}
bool terminal_is_open() { return false; }
bool terminal_mono() { return false; }
void terminal_show(const screen_cell*, int, int, bool) {}
void terminal_wait_key() {}
bool stdout_is_terminal() { return ::isatty(1) == 1; }

}  // namespace pendrix::platform
