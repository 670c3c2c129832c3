// The program's one screen: title, banner, date, usage or status panel, and
// the progress fields that the scan and the output files write.
#pragma once
#include <cstdint>
#include "base/addr.h"

namespace pendrix {

extern char own_addr_text[32];  // the text of MAINAKA, stored by draw_status_panel

void draw_screen();
void show_usage();
void draw_status_panel();

// Progress writes of the walk.
void progress_pass(int16_t zone);  // a pass's directory has been formed
void progress_entered();           // the walk has entered it
// Progress writes of the flow-file reader.
void progress_flow_file(const char* name);
void progress_destination(const fido_addr& addr);
void progress_listed_path(const char* path);
void progress_listed_file(int32_t count, int64_t size);
// The output files.
void show_file_creation_error();
void show_netmail_label();
void show_netmail_address(const fido_addr& addr);

}  // namespace pendrix
