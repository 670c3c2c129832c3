// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/flow_files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits.h>

#include "console/layout.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lookup.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/text.h"
#include "scan/control_files.h"
#include "scan/findings.h"
#include "scan/waiting_list.h"

namespace pendrix {

int16_t dir_zone;
const char* dir_path = ".";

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

// The flags position of a netmail packet's flavour ("o" for normal stands
// where a flow file has "f") from the three characters after its dot: the
// flavour and "ut", in either case. -1 when they are no packet's.
int packet_position(const char* extension) {
  if (upper(extension[1]) != 'U' || upper(extension[2]) != 'T') return -1;
  char flavour = upper(extension[0]);
  if (flavour == 'O') return flavour_position('F');
  return flavour == 'F' ? -1 : flavour_position(flavour);
}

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
  // The whole line as stored, a NUL in it too.
  return std::memchr(text, '~', static_cast<size_t>(length)) == nullptr;
}

// A found file's age in whole days, 0 to 999.
int16_t file_days(const platform::file_info& info, int64_t scan_time) {
  // A time with no calendar date is thousands of millions of years away:
  // older than any limit when it lies in the past, new when in the future.
  int64_t age = 0;
  if (info.dated) {
    age = (scan_time - platform::local_day_start(info.year, info.month, info.day)) / seconds_per_day;
  } else if (info.mtime < scan_time) {
    age = max_days;
  }
  if (age < 0) age = 0;
  return static_cast<int16_t>(age > max_days ? max_days : age);
}

// Adds one found file to the tally: its size, and its age when older.
void add_found_file(const platform::file_info& info, int64_t scan_time, downlink& tally) {
  tally.bytes = wrapping_sum(tally.bytes, static_cast<int64_t>(info.size));
  int16_t age = file_days(info, scan_time);
  if (age > tally.days) tally.days = age;
  if (!tally.has_oldest || info.mtime < tally.oldest_mtime) {
    tally.has_oldest = true;
    tally.oldest_mtime = info.mtime;
  }
}

// The last part of a path, after its last "/".
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool ends_with_tic(const char* path) {
  int n = str_len(path);
  return n >= 4 && path[n - 4] == '.' && upper(path[n - 3]) == 'T' && upper(path[n - 2]) == 'I' &&
         upper(path[n - 1]) == 'C';
}

// Counts the file that a line names into the tally, with what its lookup
// found. A path that names nothing, or something other than a file, adds
// one to the count and nothing else: it has neither a size nor an age, and
// it is counted among the missing. A file of a box that is gone since the
// box was listed has been sent, and is not counted at all.
void count_listed_file(bool found, const platform::file_info& info, int64_t scan_time, bool box,
                       downlink& tally) {
  if (!found && box) return;
  tally.files = wrapping_sum(tally.files, 1);
  if (!found) {
    tally.missing = wrapping_sum(tally.missing, 1);
    return;
  }
  add_found_file(info, scan_time, tally);
}

// The listed files of a directory's flow files are looked up in batches:
// the lines of one flow file or of several go into one batch, and the
// tallies wait until its answers are in. They are then counted and handed
// on in the order of the lines and of the directory's entries, just as one
// lookup per line would count them. While the pool looks one batch up, the
// next is filled; a batch never outlives its directory, from which
// relative paths are looked up.
struct listed_batch {
  platform::lookup_batch lookups;
  // The waiting tally (its number, see below) that each path came from.
  std::array<int64_t, platform::lookup_capacity> owner;
  // What the mailer does with each file once sent: '^', '#' or ' '.
  std::array<char, platform::lookup_capacity> action;
  bool started;  // handed to the pool and not yet finished
};
std::array<listed_batch, 2> batches;
int filling;  // the batch being filled; the other may be being looked up

// The tallies of the flow files and packets read and not yet handed on,
// numbered in the order of the listing: from waiting_first up to
// waiting_end, the last of them perhaps still being read. A tally without
// counted lines waits too, so that no tally overtakes another.
constexpr int64_t waiting_capacity = 256;
std::array<downlink, waiting_capacity> waiting;
int64_t waiting_first;
int64_t waiting_end;
// Which waiting tallies are a box's: those give no row when nothing of
// them is counted.
std::array<bool, waiting_capacity> waiting_box;

downlink& waiting_tally(int64_t number) { return waiting[static_cast<size_t>(number % waiting_capacity)]; }
bool& waiting_is_box(int64_t number) { return waiting_box[static_cast<size_t>(number % waiting_capacity)]; }

// Of each waiting tally of a flow file, what the findings and the list
// tell of it: the flow file's name, the destination it counts for after
// the bundle routes, and its number in the list's sources.
struct tally_origin {
  char name[NAME_MAX + 1];
  fido_addr routed;
  int32_t source;
};
std::array<tally_origin, waiting_capacity> origins;

tally_origin& waiting_origin(int64_t number) { return origins[static_cast<size_t>(number % waiting_capacity)]; }

// What the findings and the list make of one listed file's lookup.
void look_at_listed_file(const char* path, char action, bool named, bool found, const platform::file_info& info,
                         int64_t scan_time, int64_t owner) {
  if (!findings_wanted && !waiting_list_wanted) return;
  file_state state = listed_state(file_info_view{found, named, info.size, info.error});
  const tally_origin& origin = waiting_origin(owner);
  if (waiting_is_box(owner)) {
    // A box's file that is gone has been sent. No flow file lists what a
    // box holds, so it is neither missing nor an orphan; binkd deletes it
    // once sent.
    if (!found || !waiting_list_wanted) return;
    char full[PATH_MAX];
    std::snprintf(full, sizeof full, "%s/%s", dir_path, path);
    add_waiting_file(waiting_file{source_kind::box, origin.routed, origin.source, full, info.size,
                                  file_days(info, scan_time), '^', state, std::string()});
    return;
  }
  if (findings_wanted) {
    if (found && bundle_name(base_name(path))) note_listed_bundle(info.dev, info.ino);
    if (state == file_state::missing) {
      add_finding(finding_kind::listed_missing, source_kind::flow_file, &origin.routed, path,
                  "listed in %s/%s, is missing: it will never be sent", dir_path, origin.name);
    } else if (state == file_state::not_regular) {
      add_finding(finding_kind::listed_not_regular, source_kind::flow_file, &origin.routed, path,
                  "listed in %s/%s, is not a regular file: it will never be sent", dir_path, origin.name);
    } else if (state == file_state::unreadable) {
      add_finding(finding_kind::listed_unreadable, source_kind::flow_file, &origin.routed, path,
                  "listed in %s/%s, cannot be looked up (%s): it may never be sent", dir_path, origin.name,
                  std::strerror(info.error));
    }
  }
  if (waiting_list_wanted) {
    add_waiting_file(waiting_file{source_kind::flow_file, origin.routed, origin.source, path, found ? info.size : 0,
                                  found ? file_days(info, scan_time) : static_cast<int16_t>(0), action, state,
                                  std::string()});
  }
}

// Beside each waiting tally of a flow file: how many of its listed files
// could not be looked up for a reason other than their not being there
// (EIO, EACCES), with the first such reason. Those are counted as missing
// like any other, and told once for the flow file.
struct lookup_failures {
  int32_t count;
  int error;
};
std::array<lookup_failures, waiting_capacity> failures;

lookup_failures& failures_of(int64_t number) { return failures[static_cast<size_t>(number % waiting_capacity)]; }

// A lookup that found nothing because nothing is there, or because no
// file can be there (a path too long for the system, a link that leads
// round in a loop), is no failure of the run: the line names no file.
bool lookup_failed(bool found, const platform::file_info& info) {
  return !found && info.error != 0 && info.error != ENOENT && info.error != ENOTDIR && info.error != ENAMETOOLONG &&
         info.error != ELOOP;
}

void note_lookup_failure(int64_t number, bool found, const platform::file_info& info) {
  if (!lookup_failed(found, info)) return;
  lookup_failures& f = failures_of(number);
  if (f.count == 0) f.error = info.error;
  if (f.count < INT32_MAX) ++f.count;
}

// Passes on, in their order, the waiting tallies before `limit` that no
// batch still holds a path of.
void hand_on(int64_t limit) {
  for (const listed_batch& b : batches) {
    if (b.lookups.count > 0 && b.owner[0] < limit) limit = b.owner[0];
  }
  for (; waiting_first < limit; ++waiting_first) {
    downlink& tally = waiting_tally(waiting_first);
    const lookup_failures& f = failures_of(waiting_first);
    if (f.count > 0 && waiting_is_box(waiting_first)) {
      note_problem("cannot look up %d %s in the filebox '%s': %s", static_cast<int>(f.count),
                   f.count == 1 ? "file" : "files", dir_path, std::strerror(f.error));
    } else if (f.count > 0) {
      note_problem("cannot look up %d %s listed in the flow file '%s/%s': %s", static_cast<int>(f.count),
                   f.count == 1 ? "file" : "files", dir_path, waiting_origin(waiting_first).name,
                   std::strerror(f.error));
    }
    if (waiting_is_box(waiting_first) && tally.files == 0) continue;
    apply_route(tally);
    add_tally(tally);
  }
}

// Waits for the answers of a batch handed to the pool and counts them. The
// progress fields then show the count and size of its last path.
void finish_batch(listed_batch& b, int64_t scan_time) {
  if (!b.started) return;
  b.started = false;
  platform::batch_finish(b.lookups);
  int count = b.lookups.count;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i);
    const int64_t owner = b.owner[at];
    count_listed_file(b.lookups.found[at], b.lookups.info[at], scan_time, waiting_is_box(owner),
                      waiting_tally(owner));
    note_lookup_failure(owner, b.lookups.found[at], b.lookups.info[at]);
    look_at_listed_file(platform::batch_path(b.lookups, i), b.action[at], b.lookups.wanted[at], b.lookups.found[at],
                        b.lookups.info[at], scan_time, owner);
  }
  const size_t last = static_cast<size_t>(count - 1);
  uint64_t size = b.lookups.found[last] ? b.lookups.info[last].size : 0;
  progress_listed_file(waiting_tally(b.owner[last]).files, static_cast<int64_t>(size));
  platform::batch_clear(b.lookups);
}

// Hands the batch being filled to the pool, counts the one before it, and
// goes on filling that one. The pool may look the new batch up while the
// one before is being counted. The progress fields show the batch's last
// path while it is looked up.
void start_batch(int64_t scan_time) {
  listed_batch& next = batches[static_cast<size_t>(filling)];
  filling = 1 - filling;
  if (next.lookups.count > 0) {
    platform::batch_start(next.lookups);
    next.started = true;
  }
  finish_batch(batches[static_cast<size_t>(filling)], scan_time);
  if (next.started) progress_listed_path(platform::batch_path(next.lookups, next.lookups.count - 1));
}

// Every batch looked up and counted, and every tally handed on: at the end
// of a directory, when the waiting tallies fill their room, and before
// anything else could tell of a problem while they wait.
void finish_batches(int64_t scan_time) {
  start_batch(scan_time);
  start_batch(scan_time);
  hand_on(waiting_end);
}

// A new waiting tally, the last in the order.
downlink& new_waiting_tally(int64_t scan_time) {
  if (waiting_end - waiting_first == waiting_capacity) finish_batches(scan_time);
  waiting_is_box(waiting_end) = false;
  failures_of(waiting_end).count = 0;
  return waiting_tally(waiting_end);
}

// Counts a line's file into the last waiting tally: looked up at once on
// the sequential path, else kept in the batch being filled.
void take_listed_file(const char* path, int length, char action, bool unnamable, int64_t scan_time,
                      bool sequential) {
  int64_t owner = waiting_end - 1;
  // A path longer than the line buffer is longer than any the system
  // resolves, and one with a NUL in it names none: either is counted
  // without a lookup.
  if (sequential) {
    progress_listed_path(path);
    platform::file_info info{};
    bool found = !unnamable && platform::stat_file(path, info);
    if (unnamable) info.error = 0;
    downlink& tally = waiting_tally(owner);
    count_listed_file(found, info, scan_time, waiting_is_box(owner), tally);
    note_lookup_failure(owner, found, info);
    look_at_listed_file(path, action, !unnamable, found, info, scan_time, owner);
    progress_listed_file(tally.files, found ? static_cast<int64_t>(info.size) : 0);
    return;
  }
  listed_batch* b = &batches[static_cast<size_t>(filling)];
  if (!platform::batch_has_room(b->lookups)) {
    start_batch(scan_time);
    hand_on(owner);
    b = &batches[static_cast<size_t>(filling)];
  }
  const auto at = static_cast<size_t>(platform::batch_add(b->lookups, path, length, !unnamable));
  b->owner[at] = owner;
  b->action[at] = action;
}

// Of an entry of the listing that serves both passes: a point directory is
// kept in `points`; false for it.
bool keep_point_dir(const platform::dir_entry& entry, point_dir_names& points) {
  if (entry.attr != platform::attr_directory) return true;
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

// The TICs of one flow file, checked a group at a time: each one's path as
// listed and the name its "File" line gives.
struct tic_check {
  char path[PATH_MAX];
  char file[NAME_MAX + 1];
  bool listed;  // a line of the flow file names it
  bool sent;    // ... and it is sent already
  char listed_path[PATH_MAX];
};
constexpr int tic_group = 32;
std::array<tic_check, tic_group> tics;
int tic_count;
platform::line_reader tic_stream;
char tic_line[PATH_MAX + 2];
constexpr long tic_head_size = 8192;
char tic_head[tic_head_size];

// The name a TIC's "File" line gives, into out; false when it has none.
bool tic_file_name(const char* text, long length, char* out, int size) {
  long i = 0;
  while (i < length) {
    long end = i;
    while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    if (end - i > 5 && str_ncase_compare(text + i, "File", 4) == 0 && (text[i + 4] == ' ' || text[i + 4] == '\t')) {
      long from = i + 5;
      while (from < end && (text[from] == ' ' || text[from] == '\t')) ++from;
      long to = from;
      while (to < end && text[to] != ' ' && text[to] != '\t') ++to;
      if (to == from || to - from >= size) return false;
      mem_copy_n(out, text + from, static_cast<int>(to - from));
      out[to - from] = '\0';
      return true;
    }
    i = end + 1;
  }
  return false;
}

bool same_name(const char* a, const char* b) {
  int n = str_len(a);
  return n == str_len(b) && str_ncase_compare(a, b, n) == 0;
}

// Checks the group of TICs kept from the flow file `flow` (in the current
// directory): each one's file is to be listed beside it and to be there.
void check_tics(const char* flow, const tally_origin& origin) {
  int count = 0;
  for (int i = 0; i < tic_count; ++i) {
    tic_check& t = tics[static_cast<size_t>(i)];
    int64_t mtime = 0;
    // As root, a TIC reached through another user's link is not read.
    bool refused = false;
    long got = platform::read_head(t.path, tic_head, tic_head_size, &mtime, &refused);
    // A TIC that is not there is told of as a listed file.
    if (got < 0 || !tic_file_name(tic_head, got, t.file, sizeof t.file)) continue;
    t.listed = t.sent = false;
    if (count != i) tics[static_cast<size_t>(count)] = t;
    ++count;
  }
  tic_count = 0;
  if (count == 0 || !platform::reader_open(tic_stream, flow)) return;
  int length = 0;
  bool overlong = false;
  bool tilde = false;
  char tail[2];
  while (platform::reader_line(tic_stream, tic_line, static_cast<int>(sizeof tic_line), &length, &overlong, tail,
                               &tilde)) {
    if (length < 2 || overlong || std::memchr(tic_line, '\0', static_cast<size_t>(length)) != nullptr) continue;
    bool sent = tic_line[0] == '~';
    const char* path = sent || tic_line[0] == '^' || tic_line[0] == '#' ? tic_line + 1 : tic_line;
    const char* name = base_name(path);
    for (int i = 0; i < count; ++i) {
      tic_check& t = tics[static_cast<size_t>(i)];
      if (t.listed || !same_name(name, t.file)) continue;
      t.listed = true;
      t.sent = sent;
      str_copy_bounded(t.listed_path, sizeof t.listed_path, path);
    }
  }
  platform::reader_close(tic_stream);
  char beside[PATH_MAX];
  for (int i = 0; i < count; ++i) {
    const tic_check& t = tics[static_cast<size_t>(i)];
    platform::file_info info;
    if (t.listed) {
      if (t.sent || platform::stat_file(t.listed_path, info)) continue;
      add_finding(finding_kind::tic_missing, source_kind::flow_file, &origin.routed, t.path,
                  "describes %s, listed in %s/%s, which is missing: the downlink gets a description of nothing",
                  t.file, dir_path, flow);
      continue;
    }
    const char* slash = std::strrchr(t.path, '/');
    int dir_length = slash != nullptr ? static_cast<int>(slash - t.path) + 1 : 0;
    if (dir_length + str_len(t.file) >= static_cast<int>(sizeof beside)) continue;
    mem_copy_n(beside, t.path, dir_length);
    str_copy(beside + dir_length, t.file);
    if (platform::stat_file(beside, info)) {
      add_finding(finding_kind::tic_unlisted, source_kind::flow_file, &origin.routed, t.path,
                  "describes %s, which %s/%s does not list: the downlink gets the description without the file",
                  t.file, dir_path, flow);
    } else {
      add_finding(finding_kind::tic_missing, source_kind::flow_file, &origin.routed, t.path,
                  "describes %s, which is neither listed in %s/%s nor in the TIC's directory: the downlink gets a "
                  "description of nothing",
                  t.file, dir_path, flow);
    }
  }
}

// Keeps a TIC line of the flow file for the check, which runs when the
// group is full and once the flow file has been read.
void keep_tic(const char* path, const char* flow, const tally_origin& origin) {
  if (tic_count == tic_group) check_tics(flow, origin);
  if (!str_copy_bounded(tics[static_cast<size_t>(tic_count)].path, PATH_MAX, path)) return;
  ++tic_count;
}

// What a line that is not counted tells the findings and the list: a sent
// line is counted as one, and a sent bundle counts as listed.
void look_at_other_line(const char* text, int length, bool tilde, tally_origin& origin) {
  if (length == 0) return;
  if (!tilde && std::memchr(text, '~', static_cast<size_t>(length)) == nullptr) return;
  if (waiting_list_wanted && origin.source >= 0) ++waiting_source_at(origin.source).sent;
  // binkd puts its "~" over the line's first character, a prefix or not.
  if (findings_wanted && text[0] == '~' && length > 1 && bundle_name(base_name(text + 1))) {
    note_sent_bundle(base_name(text + 1));
  }
}

// Opens the flow file; false when it cannot be read. A link of another
// user that root does not follow is told here and gets no tally at all;
// every other flow file gets one, even one that cannot be read.
bool open_flow_file(const platform::dir_entry& entry, int64_t scan_time) {
  bool opened = platform::reader_open(flow_stream, entry.name, entry.plain);
  int error = errno;
  if (!opened && flow_stream.refused) {
    finish_batches(scan_time);
    note_link_not_followed(entry.name);
    return false;
  }
  ++waiting_end;
  if (opened) return true;
  // A problem told comes after every tally before it, as on the
  // sequential path: those that wait are counted and handed on first.
  finish_batches(scan_time);
  // A link put in the place of a listed file (ELOOP), and a flow file
  // that is no regular file (errno 0), are passed over as before.
  if (error != ELOOP) note_unreadable("read the flow file", dir_path, entry.name, error);
  return false;
}

void read_lines(const platform::dir_entry& entry, int64_t scan_time, bool sequential) {
  int length = 0;
  bool overlong = false;
  bool tilde = false;
  char tail[2];
  bool looking = findings_wanted || waiting_list_wanted;
  tally_origin& origin = waiting_origin(waiting_end - 1);
  while (platform::reader_line(flow_stream, line, static_cast<int>(sizeof line), &length, &overlong,
                               tail, &tilde)) {
    const char* path = nullptr;
    if (!line_counts(line, length, tail, tilde, &path)) {
      if (looking) {
        look_at_other_line(line, length, tilde, origin);
        // A TIC that is not counted (TICFILE No) still goes to the downlink.
        if (findings_wanted && !overlong && length > 1 && std::memchr(line, '~', static_cast<size_t>(length)) == nullptr &&
            ends_with_tic(line)) {
          keep_tic(line[0] == '^' || line[0] == '#' ? line + 1 : line, entry.name, origin);
        }
      }
      continue;
    }
    // A NUL cannot stand in a path: the line names no file that can exist.
    bool nul = std::memchr(line, '\0', static_cast<size_t>(length)) != nullptr;
    char action = path != line ? line[0] : ' ';
    take_listed_file(path, length - static_cast<int>(path - line), action, overlong || nul, scan_time, sequential);
    if (findings_wanted && !overlong && !nul && ends_with_tic(path)) keep_tic(path, entry.name, origin);
  }
  platform::reader_close(flow_stream);
  if (tic_count > 0) check_tics(entry.name, origin);
}

}  // namespace

void note_unreadable(const char* what, const char* path, const char* name, int error) {
  if (error == 0 || error == ENOENT || error == ENOTDIR) return;
  note_problem("cannot %s '%s%s%s': %s", what, path, name[0] != '\0' ? "/" : "", name, std::strerror(error));
}

void note_link_not_followed(const char* name) {
  note_problem("not read: '%s/%s' is a symbolic link of another user than root or the one running the program",
               dir_path, name);
}

int16_t name_hex_field(const char* name, int from) {
  int n = str_len(name);
  int pos = 0;
  for (int i = from; i < n && pos < 4; ++i) scratch[pos++] = upper(name[i]);
  scratch[pos] = '\0';
  return static_cast<int16_t>(parse_number(4, 16));
}

void name_address(const char* name, const flow_dir& dir, fido_addr& address) {
  if (dir.kind == flow_dir_kind::aso_dir) {
    // The name holds the whole address; one that holds none gives 0:0/0.0.
    if (aso_name_address(name, address) == nullptr) address = fido_addr{0, 0, 0, 0};
    return;
  }
  address.zone = dir_zone;
  if (dir.kind == flow_dir_kind::point_dir) {
    address.net = dir.boss_net;
    address.node = dir.boss_node;
    address.point = name_hex_field(name, 4);
  } else {
    address.net = name_hex_field(name, 0);
    address.node = name_hex_field(name, 4);
    address.point = 0;
  }
}

const char* aso_name_address(const char* name, fido_addr& address) {
  int used = read_dotted_addr(name, address);
  if (used == 0 || name[used] != '.' || str_len(name + used + 1) != 3) return nullptr;
  return name + used + 1;
}

bool flow_name_address(const char* name, const flow_dir& dir, downlink& tally) {
  if (!platform::name_matches("*.?LO", name)) return false;
  fido_addr address;
  if (dir.kind == flow_dir_kind::aso_dir) {
    // Only its own names are an Amiga-style outbound's flow files.
    if (aso_name_address(name, address) == nullptr) return false;
  } else if (settings.aso[0] != '\0' && aso_name_address(name, address) != nullptr) {
    // Beside the BinkleyTerm-style names, where a tosser writes both into
    // one directory, they are left to the Amiga-style outbound's reader.
    return false;
  }
  clear_downlink(tally);
  int position = flavour_position(name[str_len(name) - 3]);
  if (position >= 0) tally.flags[position] = flavour_marks[position];
  name_address(name, dir, tally.address);
  return true;
}

// The three characters after the dot of a name that is one of the
// directory's kind, or null.
const char* outbound_extension(const char* name, const flow_dir& dir) {
  fido_addr unused;
  if (dir.kind == flow_dir_kind::aso_dir) return aso_name_address(name, unused);
  return outbound_name(name) ? name + 9 : nullptr;
}

bool packet_name_address(const char* name, const flow_dir& dir, downlink& tally) {
  const char* extension = outbound_extension(name, dir);
  int position = extension != nullptr ? packet_position(extension) : -1;
  if (position < 0) return false;
  clear_downlink(tally);
  tally.flags[position] = flavour_marks[position];
  name_address(name, dir, tally.address);
  return true;
}

namespace {

// Notes a control file for the destination of `control`'s address.
void note_routed_control_file(control_kind kind, const char* name, downlink& control, int64_t scan_time) {
  // The one problem a control file can tell of comes after every tally
  // before it, as on the sequential path.
  if (control_files_full()) finish_batches(scan_time);
  // A member's session is one with the row its traffic is counted in.
  apply_route(control);
  note_control_file(kind, name, control.address, scan_time);
}

// A netmail packet waits like a listed file: one file, its bytes and its
// age. One that is gone since the listing has been sent, and is no more:
// its tally is dropped. Its tally waits behind those before it.
void read_packet(const platform::dir_entry& entry, int64_t scan_time, downlink& tally) {
  platform::file_info info;
  progress_flow_file(entry.name);
  progress_destination(tally.address);
  if (!platform::stat_file(entry.name, info)) return;
  tally.files = 1;
  tally.packets = 1;
  tally.packet_bytes = static_cast<int64_t>(info.size);
  progress_listed_file(tally.files, tally.packet_bytes);
  add_found_file(info, scan_time, tally);
  if (waiting_list_wanted) {
    downlink routed = tally;
    apply_route(routed);
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", dir_path, entry.name);
    add_waiting_file(waiting_file{source_kind::packet, routed.address, -1, path, info.size,
                                  file_days(info, scan_time), ' ',
                                  info.size == 0 ? file_state::empty : file_state::waiting, std::string()});
  }
  ++waiting_end;
  hand_on(waiting_end);
}

const char* flavour_word(char letter) {
  switch (upper(letter)) {
    case 'C': return "crash";
    case 'I': return "immediate";
    case 'D': return "direct";
    case 'H': return "hold";
    default: return "normal";
  }
}

// The destination a name in the outbound counts for, after the bundle
// routes.
fido_addr routed_address(const char* name, const flow_dir& dir) {
  downlink d;
  clear_downlink(d);
  name_address(name, dir, d.address);
  apply_route(d);
  return d.address;
}

// Sets up what the findings and the list keep of a flow file's tally.
void start_origin(const platform::dir_entry& entry, const downlink& tally, tally_origin& origin) {
  origin.source = -1;
  // The name, for the line about listed files that cannot be looked up.
  str_copy_bounded(origin.name, sizeof origin.name, entry.name);
  if (!findings_wanted && !waiting_list_wanted) return;
  downlink routed = tally;
  apply_route(routed);
  origin.routed = routed.address;
  if (waiting_list_wanted) {
    origin.source = add_waiting_source(waiting_source{source_kind::flow_file, origin.routed, dir_path, entry.name,
                                                      flavour_word(entry.name[str_len(entry.name) - 3]), 0});
  }
}

// Sets up what the list keeps of a box's tally: the box is the source of
// its files.
void start_box_origin(const char* shown, const downlink& tally, int position, tally_origin& origin) {
  origin.source = -1;
  if (!findings_wanted && !waiting_list_wanted) return;
  str_copy_bounded(origin.name, sizeof origin.name, shown);
  downlink routed = tally;
  apply_route(routed);
  origin.routed = routed.address;
  if (waiting_list_wanted) {
    // The box is named as a flow file is, by the directory it lies in and
    // its own name.
    std::string parent(dir_path);
    size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : parent.substr(0, slash == 0 ? 1 : slash);
    origin.source = add_waiting_source(
        waiting_source{source_kind::box, origin.routed, parent, shown, flavour_word(flavour_marks[position]), 0});
  }
}

// A file request ("01f40064.req"): the names it asks for, one a line, each
// perhaps followed by a password or a time.
constexpr long request_size = 4096;
char request_text[request_size];

bool request_name(const char* name, const flow_dir& dir) {
  const char* extension = outbound_extension(name, dir);
  return extension != nullptr && upper(extension[0]) == 'R' && upper(extension[1]) == 'E' &&
         upper(extension[2]) == 'Q';
}

void read_request(const platform::dir_entry& entry, const flow_dir& dir) {
  int64_t mtime = 0;
  bool refused = false;
  long got = platform::read_head(entry.name, request_text, request_size - 1, &mtime, &refused);
  if (refused) note_link_not_followed(entry.name);
  if (got < 0) return;
  std::string names;
  int count = 0;
  for (long i = 0; i < got;) {
    long end = i;
    while (end < got && request_text[end] != '\n' && request_text[end] != '\r') ++end;
    long to = i;
    while (to < end && request_text[to] != ' ' && request_text[to] != '\t') ++to;
    if (to > i) {
      if (count++ > 0) names += ", ";
      for (long k = i; k < to; ++k) {
        char c = request_text[k];
        names += c >= 0x20 && c < 0x7F ? c : '?';
      }
    }
    i = end + 1;
  }
  fido_addr to = routed_address(entry.name, dir);
  char path[PATH_MAX];
  std::snprintf(path, sizeof path, "%s/%s", dir_path, entry.name);
  if (findings_wanted) {
    add_finding(finding_kind::file_request, source_kind::request, &to, path, "requests %d file%s: %s", count,
                count == 1 ? "" : "s", names.empty() ? "(none)" : names.c_str());
  }
  if (waiting_list_wanted) {
    add_waiting_file(waiting_file{source_kind::request, to, -1, path, static_cast<uint64_t>(got), 0, ' ',
                                  got == 0 ? file_state::empty : file_state::waiting, names});
  }
}

// A packer's staging directory ("01f40064.opk"): packets that wait to be
// packed into a bundle and listed.
platform::dir_search stage_search;
platform::dir_entry stage_entry;

bool staging_name(const char* name) {
  return outbound_name(name) && upper(name[10]) == 'P' && upper(name[11]) == 'K';
}

void read_staging_dir(const platform::dir_entry& entry, const flow_dir& dir) {
  int64_t bytes = 0;
  int files = 0;
  char path[PATH_MAX];
  for (bool more = platform::find_first(stage_search, entry.name, "*", platform::mask_files, stage_entry); more;
       more = platform::find_next(stage_search, stage_entry)) {
    platform::file_info info;
    std::snprintf(path, sizeof path, "%s/%s", entry.name, stage_entry.name);
    if (!platform::stat_file(path, info)) continue;
    bytes += static_cast<int64_t>(info.size);
    ++files;
  }
  if (files == 0) return;
  fido_addr to = routed_address(entry.name, dir);
  std::snprintf(path, sizeof path, "%s/%s", dir_path, entry.name);
  add_finding(finding_kind::unpacked_mail, source_kind::packet, &to, path,
              "%lld bytes of mail wait to be packed (run the packer)", static_cast<long long>(bytes));
}

// A regular file of the listing: a flow file, a packet or a control file.
void read_entry(const platform::dir_entry& entry, const flow_dir& dir, int64_t scan_time, bool sequential) {
  if (findings_wanted && entry.plain && bundle_name(entry.name)) {
    note_bundle_in_dir(dir_path, entry.name, flow_search.dev, entry.ino);
  }
  downlink& tally = new_waiting_tally(scan_time);
  if (flow_name_address(entry.name, dir, tally)) {
    progress_flow_file(entry.name);
    progress_destination(tally.address);
    start_origin(entry, tally, waiting_origin(waiting_end));
    if (open_flow_file(entry, scan_time)) read_lines(entry, scan_time, sequential);
    // The tallies whose every path has been counted can go on already.
    hand_on(waiting_end);
    return;
  }
  if (settings.packets && packet_name_address(entry.name, dir, tally)) {
    read_packet(entry, scan_time, tally);
    return;
  }
  if ((findings_wanted || waiting_list_wanted) && request_name(entry.name, dir)) {
    read_request(entry, dir);
    return;
  }
  control_kind kind;
  const char* extension = outbound_extension(entry.name, dir);
  if (extension == nullptr || !control_extension_kind(extension, kind)) return;
  downlink control;
  clear_downlink(control);
  name_address(entry.name, dir, control.address);
  note_routed_control_file(kind, entry.name, control, scan_time);
}

}  // namespace

bool read_flow_files(const flow_dir& dir, point_dir_names* points) {
  int64_t scan_time = platform::current_time();
  // Regular files only: a directory, FIFO or dangling link named like a flow
  // file is passed over. Listing a large directory is dear, so one listing
  // takes every entry, flow files, packets and control files, and where
  // the point directories are wanted too, those as well.
  unsigned mask = points != nullptr || findings_wanted ? platform::mask_all : platform::mask_files;
  const char* what = dir.kind == flow_dir_kind::point_dir ? "list the point directory" : "list the zone directory";
  bool more = platform::find_first(flow_search, "", "*", mask, flow_entry);
  if (!flow_search.opened) note_unreadable(what, dir_path, "", flow_search.error);
  if (points != nullptr) {
    points->count = 0;
    points->used = 0;
    points->complete = true;
  }
  bool sequential = platform::lookups_sequential();
  for (; more; more = platform::find_next(flow_search, flow_entry)) {
    if (findings_wanted && flow_entry.attr == platform::attr_directory && staging_name(flow_entry.name)) {
      read_staging_dir(flow_entry, dir);
      continue;
    }
    if (points != nullptr && !keep_point_dir(flow_entry, *points)) continue;
    if (flow_entry.attr != 0) continue;
    read_entry(flow_entry, dir, scan_time, sequential);
  }
  finish_batches(scan_time);
  if (points != nullptr && flow_search.error != 0) points->complete = false;
  if (flow_search.error == 0) return true;
  // Opened and then cut short: every kind of error is told, since even one
  // that would mean "not there" at the open means a listing that stopped
  // before its end now.
  if (flow_search.opened) note_problem("cannot %s '%s': %s", what, dir_path, std::strerror(flow_search.error));
  return false;
}

void read_filebox(const char* shown, const fido_addr& address, int position) {
  int64_t scan_time = platform::current_time();
  // The pattern "*" passes over the names that begin with a dot.
  bool more = platform::find_first(flow_search, "", "*", platform::mask_files, flow_entry);
  if (!more) note_unreadable("list the filebox", dir_path, "", flow_search.error);
  bool sequential = platform::lookups_sequential();
  bool open = false;  // the box's tally waits, last in the order
  for (; more; more = platform::find_next(flow_search, flow_entry)) {
    const char* name = flow_entry.name;
    int length = str_len(name);
    control_kind kind;
    if (length > 4 && name[length - 4] == '.' && control_extension_kind(name + length - 3, kind)) {
      downlink control;
      clear_downlink(control);
      control.address = address;
      note_routed_control_file(kind, name, control, scan_time);
      continue;
    }
    if (!settings.ticfile && length >= 2 && upper(name[length - 2]) == 'I' && upper(name[length - 1]) == 'C') {
      continue;
    }
    if (!open) {
      downlink& tally = new_waiting_tally(scan_time);
      clear_downlink(tally);
      tally.address = address;
      tally.flags[position] = flavour_marks[position];
      waiting_is_box(waiting_end) = true;
      start_box_origin(shown, tally, position, waiting_origin(waiting_end));
      ++waiting_end;
      open = true;
      progress_flow_file(shown);
      progress_destination(address);
    }
    take_listed_file(name, length, '^', false, scan_time, sequential);
  }
  finish_batches(scan_time);
}

}  // namespace pendrix
