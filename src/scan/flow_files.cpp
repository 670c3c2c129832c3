#include "scan/flow_files.h"

#include <cstring>
#include <limits.h>

#include "console/layout.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "base/config.h"
#include "base/routes.h"
#include "base/text.h"

namespace pendrix {

int16_t dir_zone;

namespace {

constexpr int seconds_per_day = 86400;
constexpr int max_days = 999;

// The search records and the line buffer are static: the reader is not
// re-entrant, and a 16 KiB stream buffer has no place on the stack.
platform::dir_search flow_search;
platform::dir_entry flow_entry;
platform::line_reader flow_stream;
// One prefix character and a path as long as the system takes one; a
// longer path cannot name a file, and is counted as a missing one.
char line[PATH_MAX + 2];

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The flags position and letter of a flavour; -1 when it sets none.
int flavour_position(char flavour) {
  switch (upper(flavour)) {
    case 'C': return 0;
    case 'I': return 1;
    case 'D': return 2;
    case 'F': return 3;
    case 'H': return 4;
    default: return -1;
  }
}

constexpr char flavour_marks[] = "CIDNH";

// Tells whether a line is to be counted, and leaves in *path where its path
// begins. The tests are those of the line steps, in their order.
bool line_counts(const char* text, int length, const char tail[2], bool dropped_tilde,
                 const char** path) {
  // An empty line, and a prefix with nothing after it, name no file.
  if (length == 0) return false;
  bool mail = text[0] == '#';
  bool prefixed = mail || text[0] == '^';
  if (prefixed && length == 1) return false;
  *path = prefixed ? text + 1 : text;
  // The line's last two characters are the path's whenever the path has
  // two; on a shorter path the first of them is a prefix or nothing, which
  // is never an I, so the length needs no test of its own.
  if (!settings.ticfile && upper(tail[0]) == 'I' && upper(tail[1]) == 'C') return false;
  if (!settings.mailfile && mail) return false;
  if (dropped_tilde) return false;
  return std::strchr(*path, '~') == nullptr;
}

// Counts the file that a line names into the tally.
void count_listed_file(const char* path, bool overlong, int64_t scan_time, downlink& tally) {
  platform::file_info info;
  tally.files = static_cast<int32_t>(static_cast<uint32_t>(tally.files) + 1u);
  // A path that names nothing, or something other than a file, adds one to
  // the count and nothing else: it has neither a size nor an age. A path
  // longer than the line buffer is longer than any the system resolves.
  bool found = !overlong && platform::stat_file(path, info);
  uint64_t size = found ? info.size : 0;
  tally.bytes = static_cast<int64_t>(static_cast<uint64_t>(tally.bytes) + size);
  progress_listed_file(tally.files, static_cast<int64_t>(size));
  if (!found) return;
  // A time with no calendar date is thousands of millions of years away:
  // older than any limit when it lies in the past, new when in the future.
  int64_t age = 0;
  if (info.dated) {
    age = (scan_time - platform::local_day_start(info.year, info.month, info.day)) / seconds_per_day;
  } else if (info.mtime < scan_time) {
    age = max_days;
  }
  if (age > tally.days) tally.days = static_cast<int16_t>(age > max_days ? max_days : age);
}

// Of an entry of the listing that serves both passes: whether it is a flow
// file; a point directory is kept in `points` instead.
bool is_flow_file(const platform::dir_entry& entry, point_dir_names& points) {
  if (entry.attr == platform::attr_directory) {
    if (!platform::name_matches("*.PNT", entry.name)) return false;
    int size = str_len(entry.name) + 1;
    if (points.used + size > static_cast<int>(sizeof points.names)) {
      points.complete = false;
      return false;
    }
    mem_copy_n(points.names + points.used, entry.name, size);
    points.used += size;
    ++points.count;
    return false;
  }
  return entry.attr == 0 && platform::name_matches("*.?LO", entry.name);
}

void read_lines(const platform::dir_entry& entry, int64_t scan_time, downlink& tally) {
  if (!platform::reader_open(flow_stream, entry.name, entry.plain)) return;
  int length = 0;
  bool overlong = false;
  bool tilde = false;
  char tail[2];
  while (platform::reader_line(flow_stream, line, static_cast<int>(sizeof line), &length, &overlong,
                               tail, &tilde)) {
    const char* path = nullptr;
    if (!line_counts(line, length, tail, tilde, &path)) continue;
    progress_listed_path(path);
    count_listed_file(path, overlong, scan_time, tally);
  }
  platform::reader_close(flow_stream);
}

}  // namespace

int16_t name_hex_field(const char* name, int from) {
  int n = str_len(name);
  int pos = 0;
  for (int i = from; i < n && pos < 4; ++i) scratch[pos++] = upper(name[i]);
  scratch[pos] = '\0';
  return static_cast<int16_t>(parse_number(4, 16));
}

bool flow_name_address(const char* name, const flow_dir& dir, downlink& tally) {
  if (!platform::name_matches("*.?LO", name)) return false;
  clear_downlink(tally);
  int position = flavour_position(name[str_len(name) - 3]);
  if (position >= 0) tally.flags[position] = flavour_marks[position];
  tally.address.zone = dir_zone;
  if (dir.kind == flow_dir_kind::point_dir) {
    tally.address.net = dir.boss_net;
    tally.address.node = dir.boss_node;
    tally.address.point = name_hex_field(name, 4);
  } else {
    tally.address.net = name_hex_field(name, 0);
    tally.address.node = name_hex_field(name, 4);
    tally.address.point = 0;
  }
  return true;
}

void read_flow_files(const flow_dir& dir, point_dir_names* points) {
  int64_t scan_time = platform::current_time();
  // Regular files only: a directory, FIFO or dangling link named like a flow
  // file is passed over. Listing a large directory is dear, so where the
  // point directories are wanted too, the one listing takes every entry and
  // sorts them out here.
  bool more = points != nullptr
                  ? platform::find_first(flow_search, "", "*", platform::mask_all, flow_entry)
                  : platform::find_first(flow_search, "", "*.?LO", platform::mask_files, flow_entry);
  if (points != nullptr) {
    points->complete = more || flow_search.error == 0;
    points->count = 0;
    points->used = 0;
  }
  for (; more; more = platform::find_next(flow_search, flow_entry)) {
    if (points != nullptr && !is_flow_file(flow_entry, *points)) continue;
    downlink tally;
    progress_flow_file(flow_entry.name);
    if (flow_name_address(flow_entry.name, dir, tally)) {
      progress_destination(tally.address);
      read_lines(flow_entry, scan_time, tally);
      apply_route(tally);
      add_tally(tally);
    }
  }
}

}  // namespace pendrix
