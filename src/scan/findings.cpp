// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/findings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/problems.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "scan/downlinks.h"

namespace pendrix {

bool findings_wanted;

namespace {

std::array<finding, finding_capacity> kept;
int32_t kept_count;
constexpr int32_t pool_size = 1 << 20;
std::array<char, pool_size> pool;
int32_t pool_used;
char text_buffer[2 * PATH_MAX + 512];

// A copy of text in the pool, or null when it is full.
const char* pooled(const char* text) {
  int32_t size = str_len(text) + 1;
  if (pool_used + size > pool_size) return nullptr;
  char* at = pool.data() + pool_used;
  mem_copy_n(at, text, size);
  pool_used += size;
  return at;
}
int32_t dropped_count;
// The order of the findings once sorted.
std::array<int32_t, finding_capacity> order;

// A bundle or packet met in an outbound directory. Its name is kept in a
// field of its own: bundles and packets are named with 8.3 names, and a
// longer name is no candidate.
struct bundle_seen {
  uint64_t key;  // device and inode, see file_key
  int32_t dir;   // its directory in dir_text
  char name[16];
};
constexpr int32_t seen_capacity = 1 << 19;
std::array<bundle_seen, seen_capacity> seen;
int32_t seen_count;

// The directories they were met in, one after another in dir_text.
constexpr int32_t dir_capacity = 8192;
constexpr int32_t dir_text_size = 1 << 20;
std::array<int32_t, dir_capacity> dir_start;
std::array<char, dir_text_size> dir_text;
int32_t dir_count;
int32_t dir_used;

// What the flow files list: the files' keys as their lookups found them,
// and of sent lines the hashes of their names.
constexpr int32_t listed_capacity = 1 << 20;
std::array<uint64_t, listed_capacity> listed_keys;
int32_t listed_count;
constexpr int32_t sent_capacity = 1 << 16;
std::array<uint64_t, sent_capacity> sent_hashes;
int32_t sent_count;
// A bound was reached: which bundles are orphans cannot be told.
bool orphans_unknown;

uint64_t file_key(uint64_t dev, uint64_t ino) { return (dev * 0x9E3779B97F4A7C15ull) ^ ino; }

uint64_t name_hash(const char* name) {
  uint64_t h = 1469598103934665603ull;
  for (const char* p = name; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 1099511628211ull;
  }
  return h;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void too_many(const char* what) {
  if (orphans_unknown) return;
  orphans_unknown = true;
  note_problem("more than %d %s: bundles that no flow file lists are not looked for", seen_capacity, what);
}

}  // namespace

void reset_findings() {
  kept_count = 0;
  dropped_count = 0;
  pool_used = 0;
  seen_count = 0;
  dir_count = 0;
  dir_used = 0;
  listed_count = 0;
  sent_count = 0;
  orphans_unknown = false;
}

void add_finding(finding_kind kind, source_kind source, const fido_addr* destination, const char* path,
                 const char* format, ...) {
  if (kept_count >= finding_capacity) {
    ++dropped_count;
    return;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_buffer, sizeof text_buffer, format, args);
  va_end(args);
  int32_t mark = pool_used;
  const char* kept_path = pooled(path);
  const char* kept_text = kept_path != nullptr ? pooled(text_buffer) : nullptr;
  if (kept_text == nullptr) {
    pool_used = mark;
    ++dropped_count;
    return;
  }
  finding& f = kept[static_cast<size_t>(kept_count)];
  f.kind = kind;
  f.source = source;
  f.has_destination = destination != nullptr;
  f.destination = destination != nullptr ? *destination : fido_addr{0, 0, 0, 0};
  f.path = kept_path;
  f.text = kept_text;
  order[static_cast<size_t>(kept_count)] = kept_count;
  ++kept_count;
}

void sort_findings() {
  std::stable_sort(order.begin(), order.begin() + kept_count, [](int32_t a, int32_t b) {
    const finding& x = kept[static_cast<size_t>(a)];
    const finding& y = kept[static_cast<size_t>(b)];
    if (x.has_destination != y.has_destination) return !x.has_destination;
    // Those without one by their path, which the order of the listing
    // would otherwise decide.
    if (!x.has_destination) return std::strcmp(x.path, y.path) < 0;
    int by_address = compare_addr(x.destination, y.destination);
    if (by_address != 0) return by_address < 0;
    if (x.kind != y.kind) return x.kind < y.kind;
    // Of one kind, by what they say (which names the flow file), not by
    // the order of the listing; the lines of one flow file keep theirs.
    return std::strcmp(x.text, y.text) < 0;
  });
}

int32_t finding_count() { return kept_count; }

const finding& finding_at(int32_t i) { return kept[static_cast<size_t>(order[static_cast<size_t>(i)])]; }

int32_t findings_dropped() { return dropped_count; }

const char* finding_kind_name(finding_kind kind) {
  switch (kind) {
    case finding_kind::listed_missing: return "missing";
    case finding_kind::listed_not_regular: return "not_regular";
    case finding_kind::listed_unreadable: return "cannot_look_up";
    case finding_kind::orphan: return "orphan";
    case finding_kind::tic_unlisted: return "tic_file_not_listed";
    case finding_kind::tic_missing: return "tic_file_missing";
    case finding_kind::stale_busy: return "stale_busy";
    case finding_kind::stale_calling: return "stale_calling";
    case finding_kind::hold_passed: return "hold_passed";
    case finding_kind::failed_calls: return "failed_calls";
    case finding_kind::unpacked_mail: return "not_packed";
    case finding_kind::file_request: return "file_request";
  }
  return "";
}

const char* source_kind_name(source_kind kind) {
  switch (kind) {
    case source_kind::flow_file: return "flow_file";
    case source_kind::box: return "box";
    case source_kind::packet: return "packet";
    case source_kind::request: return "request";
  }
  return "";
}

const char* file_state_name(file_state state) {
  switch (state) {
    case file_state::waiting: return "waiting";
    case file_state::missing: return "missing";
    case file_state::not_regular: return "not a regular file";
    case file_state::unreadable: return "cannot be looked up";
    case file_state::empty: return "empty";
  }
  return "";
}

file_state listed_state(const file_info_view& v) {
  if (v.found) return v.size == 0 ? file_state::empty : file_state::waiting;
  if (!v.named || v.error == ENOENT || v.error == ENOTDIR || v.error == ENAMETOOLONG) return file_state::missing;
  if (v.error == 0) return file_state::not_regular;
  return file_state::unreadable;
}

bool bundle_name(const char* name) {
  int n = str_len(name);
  if (n < 5 || name[n - 4] != '.') return false;
  char a = lower(name[n - 3]);
  char b = lower(name[n - 2]);
  char c = lower(name[n - 1]);
  if (a == 'p' && b == 'k' && c == 't') return true;
  static constexpr const char* days[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (const char* d : days) {
    if (a == d[0] && b == d[1]) return true;
  }
  return false;
}

void note_bundle_in_dir(const char* dir, const char* name, uint64_t dev, uint64_t ino) {
  if (orphans_unknown || str_len(name) >= static_cast<int>(sizeof seen[0].name)) return;
  if (seen_count >= seen_capacity) {
    too_many("bundles and packets in the outbound");
    return;
  }
  int32_t last = dir_count - 1;
  if (last < 0 || std::strcmp(dir_text.data() + dir_start[static_cast<size_t>(last)], dir) != 0) {
    int size = str_len(dir) + 1;
    if (dir_count >= dir_capacity || dir_used + size > dir_text_size) {
      too_many("directories with bundles");
      return;
    }
    dir_start[static_cast<size_t>(dir_count++)] = dir_used;
    mem_copy_n(dir_text.data() + dir_used, dir, size);
    dir_used += size;
  }
  bundle_seen& s = seen[static_cast<size_t>(seen_count++)];
  s.key = file_key(dev, ino);
  s.dir = dir_count - 1;
  str_copy_bounded(s.name, sizeof s.name, name);
}

void note_listed_bundle(uint64_t dev, uint64_t ino) {
  if (orphans_unknown) return;
  if (listed_count >= listed_capacity) {
    too_many("listed bundles and packets");
    return;
  }
  listed_keys[static_cast<size_t>(listed_count++)] = file_key(dev, ino);
}

void note_sent_bundle(const char* name) {
  if (orphans_unknown) return;
  if (sent_count >= sent_capacity) {
    too_many("sent bundles and packets");
    return;
  }
  sent_hashes[static_cast<size_t>(sent_count++)] = name_hash(name);
}

void find_orphans() {
  if (orphans_unknown || seen_count == 0) return;
  std::sort(listed_keys.begin(), listed_keys.begin() + listed_count);
  std::sort(sent_hashes.begin(), sent_hashes.begin() + sent_count);
  char path[PATH_MAX];
  for (int32_t i = 0; i < seen_count; ++i) {
    const bundle_seen& s = seen[static_cast<size_t>(i)];
    if (std::binary_search(listed_keys.begin(), listed_keys.begin() + listed_count, s.key)) continue;
    if (std::binary_search(sent_hashes.begin(), sent_hashes.begin() + sent_count, name_hash(s.name))) continue;
    const char* dir = dir_text.data() + dir_start[static_cast<size_t>(s.dir)];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, s.name) >= static_cast<int>(sizeof path)) continue;
    // A tosser truncates a bundle it has packed and keeps it for reuse:
    // only one with data in it holds mail that nothing will send.
    platform::file_info info;
    if (!platform::stat_file(path, info) || info.size == 0) continue;
    add_finding(finding_kind::orphan, source_kind::flow_file, nullptr, path,
                "%" PRIu64 " bytes that no flow file lists: nothing will send them", info.size);
  }
}

void finding_time(int64_t t, char* out, int size) {
  struct tm tm;
  if (!platform::local_time(t, tm)) {
    std::snprintf(out, static_cast<size_t>(size), "?");
    return;
  }
  std::snprintf(out, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
}

}  // namespace pendrix
