// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/control_files.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits.h>

#include "base/downlink.h"
#include "base/problems.h"
#include "platform/files.h"
#include "scan/downlinks.h"
#include "scan/findings.h"
#include "scan/flow_files.h"
#include "base/config.h"

namespace pendrix {

int32_t busy_destinations;

namespace {

constexpr int try_size = sizeof(downlink{}.last_try);

// One control file met by the walk. The rows they belong to may come from
// a later directory (a bundle target, a zone's second directory), so they
// are kept until the walk has read everything.
struct control_note {
  fido_addr address;
  control_kind kind;
  int64_t value;  // the hold's end, or the time the ".try" was written
  char text[try_size];
};

// A destination rarely has more than a ".try" and a ".hld" at once.
constexpr int note_capacity = 2 * downlink_capacity;
std::array<control_note, note_capacity> notes;
int32_t note_count;
int32_t notes_dropped;
// Where the search for a note to give up begins (see make_room): every
// note before it had a row when it was passed, and a row, once there, stays.
int32_t evict_from;

// When each row's last try was written, while the notes are applied.
std::array<int64_t, downlink_capacity> tried_at;

// binkd writes a few bytes, "%ld" or a short message; more is not read.
constexpr long head_size = 512;
char head[head_size];

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool tail_is(const char* tail, const char* lower) {
  for (int i = 0; i < 3; ++i) {
    char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

void merge_note(const control_note& note, downlink& row, int64_t& row_tried_at) {
  switch (note.kind) {
    case control_kind::busy:
      row.busy = true;
      break;
    case control_kind::calling:
      row.calling = true;
      break;
    case control_kind::hold:
      if (row.held_until < note.value) row.held_until = note.value;
      break;
    case control_kind::call_status:
      break;
    case control_kind::last_try:
      // Of several (a bundle's members, a zone read from two directories)
      // the one written last tells the last try; equal times go by the
      // text, so that the order of the listing decides nothing.
      if (note.text[0] == '\0') break;
      if (row.last_try[0] == '\0' || note.value > row_tried_at ||
          (note.value == row_tried_at && std::strcmp(note.text, row.last_try) < 0)) {
        std::memcpy(row.last_try, note.text, sizeof row.last_try);
        row_tried_at = note.value;
      }
      break;
  }
}

}  // namespace

bool outbound_name(const char* name) {
  if (std::strlen(name) != 12 || name[8] != '.') return false;
  for (int i = 0; i < 8; ++i) {
    if (!hex_digit(name[i])) return false;
  }
  return true;
}

bool control_name_kind(const char* name, control_kind& kind) {
  return outbound_name(name) && control_extension_kind(name + 9, kind);
}

bool control_extension_kind(const char* tail, control_kind& kind) {
  if (std::strlen(tail) != 3) return false;
  if (tail_is(tail, "bsy")) {
    kind = control_kind::busy;
  } else if (tail_is(tail, "csy")) {
    kind = control_kind::calling;
  } else if (tail_is(tail, "hld")) {
    kind = control_kind::hold;
  } else if (tail_is(tail, "try")) {
    kind = control_kind::last_try;
  } else if (tail_is(tail, "sts")) {
    kind = control_kind::call_status;
  } else {
    return false;
  }
  return true;
}

void reset_control_files() {
  note_count = 0;
  evict_from = 0;
  notes_dropped = 0;
  busy_destinations = 0;
}

int64_t hold_time(const char* text, long length, int64_t now) {
  // Read as binkd reads it: blanks, a sign, then decimal digits.
  long i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
  if (negative || i >= length || text[i] < '0' || text[i] > '9') return 0;
  int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
    value = value * 10 + (text[i] - '0');
  }
  return value > now ? value : 0;
}

void try_text(const char* data, long length, char* out, int size) {
  const char* text = data;
  long n = length;
  if (length >= 5 && length == 5 + static_cast<unsigned char>(data[4])) {
    text = data + 5;
    n = length - 5;
  } else {
    for (long i = 0; i < length; ++i) {
      if (data[i] == '\n' || data[i] == '\r') {
        n = i;
        break;
      }
    }
  }
  // Only printable ASCII is kept: the text goes to a screen, a report
  // reader and JSON, none of which should meet control bytes.
  int used = 0;
  for (long i = 0; i < n && used < size - 1; ++i) {
    if (printable(text[i])) out[used++] = text[i];
  }
  while (used > 0 && out[used - 1] == ' ') --used;
  out[used] = '\0';
}

int try_failed_calls(const char* data, long length) {
  if (length < 5 || length != 5 + static_cast<unsigned char>(data[4])) return -1;
  return static_cast<unsigned char>(data[2]) + (static_cast<unsigned char>(data[3]) << 8);
}

namespace {

// What ifcico's return codes mean, as its documentation gives them.
const char* call_code_text(unsigned code) {
  switch (code) {
    case 0: return "successful call";
    case 1: return "dialout port unavailable";
    case 2: return "dial failed";
    case 3: return "could not reset the modem";
    case 4: return "system locked";
    case 5: return "retry time not reached";
    case 6: return "fatal error in nodelist lookup";
    case 7: return "call prohibited by config options";
    case 8: return "phone number unavailable";
    case 9: return "no matching ports defined";
    case 30: return "could not establish session";
    default: return "session failure";
  }
}

char control_path[PATH_MAX];

const char* path_of(const char* name) {
  std::snprintf(control_path, sizeof control_path, "%s/%s", dir_path, name);
  return control_path;
}

// The findings a control file makes: a flag left too long, a hold past
// its time, failed calls.
void look_at_control_file(control_kind kind, const char* name, const fido_addr& address, int64_t scan_time) {
  char when[32];
  if (kind == control_kind::busy || kind == control_kind::calling) {
    platform::file_info info;
    // Run as root, the age of what another user's link leads to is not
    // shown: it could be any file of the system.
    if (settings.busyhours <= 0 || platform::link_refused(name) || !platform::stat_file(name, info)) return;
    if (scan_time - info.mtime < static_cast<int64_t>(settings.busyhours) * 3600) return;
    finding_time(info.mtime, when, sizeof when);
    bool busy = kind == control_kind::busy;
    add_finding(busy ? finding_kind::stale_busy : finding_kind::stale_calling, source_kind::flow_file, &address,
                path_of(name), "%s since %s: a mailer that died leaves it, and the node is not called",
                busy ? "busy" : "calling", when);
    return;
  }
  int64_t mtime = 0;
  // A link of another user that root does not follow is told once, by
  // note_control_file; it makes no finding.
  bool refused = false;
  long got = platform::read_head(name, head, head_size, &mtime, &refused);
  if (got < 0) return;
  if (kind == control_kind::hold) {
    int64_t until = hold_time(head, got, 0);
    if (until == 0 || until > scan_time) return;
    finding_time(until, when, sizeof when);
    add_finding(finding_kind::hold_passed, source_kind::flow_file, &address, path_of(name),
                "held until %s, which has passed: the mailer has not lifted the hold", when);
  } else if (kind == control_kind::last_try) {
    int failed = try_failed_calls(head, got);
    if (failed <= 0) return;
    note_failed_calls(address, failed);
    char text[try_size];
    try_text(head, got, text, try_size);
    add_finding(finding_kind::failed_calls, source_kind::flow_file, &address, path_of(name),
                "%d failed call%s, last: %s", failed, failed == 1 ? "" : "s", text[0] != '\0' ? text : "(no text)");
  } else if (kind == control_kind::call_status) {
    // "time retries code" on one line.
    head[got < head_size ? got : head_size - 1] = '\0';
    unsigned long long at = 0;
    unsigned tries = 0;
    unsigned code = 0;
    if (std::sscanf(head, "%llu %u %u", &at, &tries, &code) != 3 || (tries == 0 && code == 0)) return;
    finding_time(static_cast<int64_t>(at), when, sizeof when);
    if (tries > 0) note_failed_calls(address, static_cast<int32_t>(tries));
    if (tries == 0) {
      add_finding(finding_kind::failed_calls, source_kind::flow_file, &address, path_of(name),
                  "the last call, at %s, ended: %s (code %u)", when, call_code_text(code), code);
    } else {
      add_finding(finding_kind::failed_calls, source_kind::flow_file, &address, path_of(name),
                  "%u failed call%s, last: %s (code %u) at %s", tries, tries == 1 ? "" : "s", call_code_text(code),
                  code, when);
    }
  }
}

}  // namespace

bool control_files_full() { return note_count >= note_capacity; }

namespace {

// The list is full: a note for a destination that has a row now takes the
// place of one whose destination has none (yet), so that thousands of
// control files of destinations with nothing waiting cannot push out those
// of the destinations shown. Gives the place freed, or -1 when there is
// none to free or the new note has no row either.
int32_t make_room(const fido_addr& address) {
  if (find_row(address) < 0) return -1;
  for (; evict_from < note_count; ++evict_from) {
    if (find_row(notes[evict_from].address) < 0) return evict_from++;
  }
  return -1;
}

}  // namespace

void note_control_file(control_kind kind, const char* name, const fido_addr& address, int64_t scan_time) {
  if (findings_wanted) look_at_control_file(kind, name, address, scan_time);
  if (kind == control_kind::call_status) return;
  // Read first, kept then: a file that tells nothing takes no place.
  control_note note;
  note.address = address;
  note.kind = kind;
  note.value = 0;
  note.text[0] = '\0';
  if (kind == control_kind::hold || kind == control_kind::last_try) {
    int64_t mtime = 0;
    bool refused = false;
    long got = platform::read_head(name, head, head_size, &mtime, &refused);
    // What a link of another user leads to is no control file of the
    // outbound: it counts as absent, and is told.
    if (refused) note_link_not_followed(name);
    // Gone since the listing (the session ended): there is nothing to tell.
    if (got < 0) return;
    if (kind == control_kind::hold) {
      note.value = hold_time(head, got, scan_time);
      if (note.value == 0) return;
    } else {
      try_text(head, got, note.text, try_size);
      note.value = mtime;
    }
  }
  int32_t at = note_count;
  if (control_files_full()) {
    at = make_room(address);
    if (notes_dropped++ == 0) {
      note_problem("more than %d busy, call, hold and try files: those of destinations with nothing waiting "
                   "give way first, and the rest are not shown",
                   note_capacity);
    }
    if (at < 0) return;
  }
  notes[at] = note;
  if (at == note_count) ++note_count;
}

void apply_control_files() {
  tried_at.fill(0);
  for (int32_t i = 0; i < note_count; ++i) {
    int32_t at = find_row(notes[i].address);
    if (at >= 0) merge_note(notes[i], downlink_table[at], tried_at[at]);
  }
  busy_destinations = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (downlink_table[k].busy) ++busy_destinations;
  }
}

}  // namespace pendrix
