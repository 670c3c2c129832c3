#include "console/layout.h"

namespace pendrix {

char own_addr_text[32];

void draw_screen() {}
void show_usage() {}
void draw_status_panel() {}
void progress_pass(int16_t) {}
void progress_entered() {}
void progress_flow_file(const char*) {}
void progress_destination(const fido_addr&) {}
void progress_listed_path(const char*) {}
void progress_listed_file(int32_t, int64_t) {}
void show_file_creation_error() {}
void show_netmail_label() {}
void show_netmail_address(const fido_addr&) {}

}  // namespace pendrix
