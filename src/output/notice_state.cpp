// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/notice_state.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/config_problems.h"
#include "base/problems.h"
#include "output/output_path.h"
#include "output/plain_text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/write_files.h"
#include "scan/downlinks.h"

namespace pendrix {

namespace {

// Keeps a table of destinations with the time of each one's last poll notice, read from the state
// file and written back to it. load_notice_state comes first and sets `loaded`; unless that is
// `fine`, nothing is held back, remembered or saved. remember_notice raises `changed`, and
// save_notice_state writes only when that is set or an entry's quiet time has run out. Table,
// flags and text buffer are shared by all these functions without a lock, so the calls belong on
// one thread.
constexpr int64_t seconds_per_day = 86400;
// As many destinations as the table of a run holds; a line is at most
// about 60 characters.
constexpr int entry_max = downlink_capacity;
// 80 bytes for each entry cover the longest line, and the 4096 leave room for the heading and for
// comments a person adds.
constexpr long file_max = static_cast<long>(entry_max) * 80 + 4096;

// An address stands in the table once: both the parser and remember_notice look for it before they
// append.
struct entry {
  fido_addr address;
  int64_t sent;
};
std::array<entry, entry_max> entries;
int entry_count;
state_load loaded;
bool changed;
// The extra byte lets the loader notice a file longer than file_max, and gives the formatter room
// for its NUL.
std::array<char, file_max + 1> file_text;

entry* find_entry(const fido_addr& address) {
  for (int i = 0; i < entry_count; ++i) {
    if (same_addr(entries[static_cast<size_t>(i)].address, address)) return &entries[static_cast<size_t>(i)];
  }
  return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A signed decimal number of at most `max`, at p; false when there is none.
bool read_number(const char*& p, const char* end, int64_t max, int64_t& out) {
  // A "-" is consumed even when no digit follows and p is not put back, so a caller must give up
  // the line on false.
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p >= end || *p < '0' || *p > '9') return false;
  int64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > max) return false;
  }
  out = negative ? -value : value;
  return true;
}

bool read_part(const char*& p, const char* end, char after, int16_t& out) {
  int64_t value = 0;
  // The magnitude may reach 32768 so that "-32768" passes; a plain "32768" gets through
  // read_number and is refused by the second test.
  if (!read_number(p, end, 32768, value) || value > 32767 || value < -32768) return false;
  out = static_cast<int16_t>(value);
  // A NUL for `after` means no separator is demanded, and p stays on whatever follows the number.
  if (after == '\0') return true;
  if (p >= end || *p != after) return false;
  ++p;
  return true;
}

// "zone:net/node" or "zone:net/node.point", then blanks, then the seconds;
// anything after further blanks is the reader's text.
bool parse_line(const char* p, const char* end, entry& out) {
  out.address = fido_addr{0, 0, 0, 0};
  if (!read_part(p, end, ':', out.address.zone) || !read_part(p, end, '/', out.address.net) ||
      !read_part(p, end, '\0', out.address.node)) {
    return false;
  }
  // Without a ".point" the point keeps the 0 set at the top, so "2:500/100" and "2:500/100.0" give
  // the same address.
  if (p < end && *p == '.') {
    ++p;
    if (!read_part(p, end, '\0', out.address.point)) return false;
  }
  if (p >= end || !is_blank(*p)) return false;
  while (p < end && is_blank(*p)) ++p;
  if (!read_number(p, end, INT64_MAX / 2, out.sent) || out.sent < 0) return false;
  // The seconds must end at a blank or at the line's end: "2:500/100 176x" is refused, "2:500/100
  // 176 x" is accepted.
  return p == end || is_blank(*p);
}

}  // namespace

// Works on exactly `size` bytes and needs no NUL. On a bad line the entries read before it stay in
// the table, so the caller has to drop them.
int parse_notice_state(const char* text, long size) {
  entry_count = 0;
  const char* p = text;
  const char* stop = text + size;
  int line = 0;
  while (p < stop) {
    ++line;
    const char* end = p;
    while (end < stop && *end != '\n') ++end;
    // The last line may lack its line end; then `next` is the end of the text and the loop stops.
    const char* next = end < stop ? end + 1 : end;
    // Takes off the CR of a CR LF line end, which would otherwise count as a character of the last
    // field.
    if (end > p && end[-1] == '\r') --end;
    const char* first = p;
    while (first < end && is_blank(*first)) ++first;
    // Skipped lines have been counted already, so the number returned is the one an editor shows.
    if (first < end && *first != '#') {
      entry e{};
      if (!parse_line(first, end, e)) return line;
      if (entry* old = find_entry(e.address); old != nullptr) {
        // For a repeated address the later time wins whatever the order: 100 and then 50 keeps
        // 100.
        if (e.sent > old->sent) old->sent = e.sent;
      } else if (entry_count < entry_max) {
        entries[static_cast<size_t>(entry_count++)] = e;
      } else {
        // A new address beyond the capacity is reported like a malformed line, so the table is not
        // silently cut short.
        return line;
      }
    }
    p = next;
  }
  return 0;
}

state_load load_notice_state() {
  entry_count = 0;
  changed = false;
  loaded = state_load::off;
  if (settings.noticedays <= 0) return loaded;
  const char* path = settings.statefile.data();
  // Set ahead of the checks, so each early return for a problem below leaves the state as failed.
  loaded = state_load::failed;
  if (path[0] == '\0') {
    note_problem("%sSTATEFILE names no file, so no poll notice is written", setting_place("STATEFILE"));
    return loaded;
  }
  // Run as root, what a link of another user leads to is not read, as it
  // would not be written.
  const char* refused_link = nullptr;
  // Only the refused link matters here. The returned error is dropped, as the read below tells its
  // own failures.
  platform::replace_check(path, &refused_link);
  if (refused_link != nullptr) {
    note_problem("%sSTATEFILE: '%s' is a symbolic link of another user than root or the one running the program, "
                 "so no poll notice is written",
                 setting_place("STATEFILE"), refused_link);
    return loaded;
  }
  int64_t mtime = 0;
  // Cleared so that a negative result with errno still 0 can be told apart below as "not a regular
  // file".
  errno = 0;
  bool refused = false;
  // Asks for one byte more than is allowed: a result above file_max then shows a file that is too
  // long, instead of a cut text being parsed.
  long got = platform::read_head(path, file_text.data(), file_max + 1, &mtime, &refused);
  if (got < 0 && errno == ENOENT) {
    // No file is the normal first run: the table is empty, and notices may be written and
    // remembered.
    loaded = state_load::fine;
    return loaded;
  }
  if (got < 0 && refused) {
    note_problem("%sSTATEFILE: '%s' is reached through a symbolic link of another user than root or the one "
                 "running the program, so no poll notice is written",
                 setting_place("STATEFILE"), path);
    return loaded;
  }
  if (got < 0) {
    note_problem("%sSTATEFILE '%s': %s, so no poll notice is written", setting_place("STATEFILE"), path,
                 errno != 0 ? std::strerror(errno) : "not a regular file");
    return loaded;
  }
  if (got > file_max) {
    note_problem("%sSTATEFILE '%s' is longer than %ld bytes, so no poll notice is written",
                 setting_place("STATEFILE"), path, file_max);
    return loaded;
  }
  int bad = parse_notice_state(file_text.data(), got);
  if (bad != 0) {
    // Drops the entries before the bad line, so that last_notice does not answer from half a file.
    entry_count = 0;
    note_problem("%sSTATEFILE '%s':%d: not a line of \"address seconds\" (a destination and when it last got a "
                 "poll notice), so no poll notice is written",
                 setting_place("STATEFILE"), path, bad);
    return loaded;
  }
  loaded = state_load::fine;
  return loaded;
}

state_load notice_state_loaded() { return loaded; }

int64_t last_notice(const fido_addr& address) {
  const entry* e = find_entry(address);
  return e != nullptr ? e->sent : 0;
}

// With noticedays 7 the quiet time is 604800 seconds: a notice sent at 1000000 holds back the next
// until 1604799, and at 1604800 it may go. A state that did not load gives false as well, so a
// caller must ask notice_state_loaded to tell the two apart.
bool notice_held_back(const fido_addr& address, int64_t now) {
  if (loaded != state_load::fine) return false;
  int64_t last = last_notice(address);
  return last > 0 && now - last < static_cast<int64_t>(settings.noticedays) * seconds_per_day;
}

void remember_notice(const fido_addr& address, int64_t when) {
  if (loaded != state_load::fine) return;
  changed = true;
  if (entry* e = find_entry(address); e != nullptr) {
    e->sent = when;
  } else if (entry_count < entry_max) {
    entries[static_cast<size_t>(entry_count++)] = entry{address, when};
  }
}

// Once a piece does not fit, `used` becomes -1 and the later calls of `add` do nothing, so one
// test of the result is enough.
long format_notice_state(int64_t now, char* out, long size) {
  long used = 0;
  auto add = [&](const char* format, auto... values) {
    if (used < 0) return;
    int n = std::snprintf(out + used, static_cast<size_t>(size - used), format, values...);
    // snprintf returns the length it needed without the NUL, hence the strict comparison: with 40
    // bytes left, 39 characters fit and 40 do not.
    used = n >= 0 && n < size - used ? used + n : -1;
  };
  add("%s", "# pendrix: the last poll notice to each destination, for NOTICEDAYS\n");
  add("%s", "# address, seconds since 1970, local time (only for the reader)\n");
  int64_t quiet = static_cast<int64_t>(settings.noticedays) * seconds_per_day;
  for (int i = 0; i < entry_count; ++i) {
    const entry& e = entries[static_cast<size_t>(i)];
    // A destination whose quiet time is over holds nothing back any more.
    if (now - e.sent >= quiet) continue;
    char address[32];
    char when[40];
    short_addr_text(e.address, address, sizeof address);
    // The parser ignores this field, so a "-" for a time that cannot be shown does no harm.
    if (!platform::iso_local_time(e.sent, when, sizeof when)) std::snprintf(when, sizeof when, "-");
    add("%s %" PRId64 " %s\n", address, e.sent, when);
  }
  return used;
}

bool save_notice_state(int64_t now) {
  // Nothing to save is not a failure. It also keeps a file that could not be read from being
  // overwritten with an empty table.
  if (loaded != state_load::fine) return true;
  int64_t quiet = static_cast<int64_t>(settings.noticedays) * seconds_per_day;
  // An entry past its quiet time is reason enough to write, as the formatter leaves it out; the
  // loop ends at the first one.
  for (int i = 0; i < entry_count && !changed; ++i) {
    if (now - entries[static_cast<size_t>(i)].sent >= quiet) changed = true;
  }
  if (!changed) return true;
  const char* path = settings.statefile.data();
  constexpr char then[] = ", so the next run sends these notices again";
  if (!check_output_path("state file", path, then)) return false;
  // The loaded text may be overwritten here, as the entries hold copies of its values.
  long length = format_notice_state(now, file_text.data(), static_cast<long>(file_text.size()));
  // Static, as the signal clean-up may hold the temporary path it keeps.
  static platform::replace_file file;
  bool done = length >= 0 && platform::replace_begin(file, path);
  if (done) {
    platform::replace_write(file, file_text.data(), length);
    done = platform::replace_commit(file);
  }
  if (!done) {
    // With a length of -1 the replacement was never begun, so file.error tells nothing about it
    // and ENOBUFS supplies the message.
    int error = length < 0 ? ENOBUFS : file.error;
    note_problem("cannot write the state file '%s': %s%s", path, std::strerror(error), then);
    return false;
  }
  // Cleared only after the commit, so that a failed save can be tried again.
  changed = false;
  return true;
}

}  // namespace pendrix
