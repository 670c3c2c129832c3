#include "console/control.h"

namespace pendrix {

void console_setup() {}
void console_restore() {}
void hide_cursor() {}
void set_key_rate(int, int) {}
void wait_key() {}
bool console_live() { return false; }
void screen_changed() {}
void screen_flush() {}

}  // namespace pendrix
