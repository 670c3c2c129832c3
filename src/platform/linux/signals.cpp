#include "platform/signals.h"

namespace pendrix::platform {

void install_signal_handlers() {}
void set_cleanup_path(const char*) {}

}  // namespace pendrix::platform
