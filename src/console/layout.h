// SPDX-License-Identifier: GPL-2.0-or-later
// The program's one screen: title, banner, date, usage or status panel, and
// the progress fields that the scan and the output files write.
#pragma once
#include <array>
#include <cstdint>
#include <limits.h>
#include "base/addr.h"

namespace pendrix {

void draw_screen();
void show_usage();
void draw_status_panel();

// Where the scan is. The walk and the flow-file reader store their place
// here as they go, a few stores for every listed file; the progress fields
// are formatted from it into the grid only when a frame is due and at the
// end of each phase, so that a large scan does not format tens of thousands
// of updates that no one sees.
struct scan_progress {
  int16_t zone;    // the zone of the pass's directory, then of the destination
  int16_t net;     // the net of the flow file's destination
  int16_t node;    // the node of the flow file's destination
  int16_t point;   // the point of the flow file's destination
  std::array<char, NAME_MAX + 1> flow_file;  // the name of the flow file being read
  std::array<char, PATH_MAX + 2> path;       // the path its last counted line names
  int32_t number;  // how many files that flow file has listed so far
  int64_t size;    // the size of the last of them
  int flow_file_length;  // characters of flow_file in use
  int path_length;       // characters of path in use
  unsigned pending;      // which fields changed since they were last formatted
  bool number_first;     // the number and size changed before the path did
};
extern scan_progress progress;

// Progress of the walk.
void progress_pass(int16_t zone);  // a pass's directory has been formed
void progress_entered();           // the walk has entered it
// Progress of the flow-file reader.
void progress_flow_file(const char* name);
void progress_destination(const fido_addr& addr);
void progress_listed_path(const char* path);
void progress_listed_file(int32_t count, int64_t size);
// Formats what changed in the progress record into the grid.
void format_progress();
// The end of a phase: the grid is brought up to date and shown at once,
// whatever the throttle of the refreshes held back.
void end_phase();
// After the walk: how many destinations have a session running now, on
// the free line below the address fields; nothing when there are none.
void show_busy_count(int32_t count);
// The output files.
void show_file_creation_error();
void show_netmail_label();
void show_netmail_address(const fido_addr& addr);

}  // namespace pendrix
