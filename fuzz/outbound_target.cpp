// SPDX-License-Identifier: GPL-2.0-or-later
// A whole outbound tree made from the input, and the whole walk over it:
// zone and point directories of any name, flow files of any name and text,
// packets, ages and links, with or without DOMAIN. The tree is made afresh
// for every input below a work directory (under TMPDIR, best a tmpfs) and
// removed after it.
//
// The input is records split by 0xFF bytes. The first holds the OUTBOUND
// path below the tree's root on its first line and configuration lines
// after it, "@" in them for the root (FILEBOXES, FILEBOX and ASO lines
// count only when they name a place in the tree). Every other record is a kind letter, a path below the root, a
// TAB and a value:
//   d  a directory
//   f  a file holding the value
//   l  a symbolic link to the value
//   a  the age in days (negative: in the future) given to an entry
// An '@' in a value stands for the root's absolute path. Paths have at most
// four parts and no "." or ".." part; link values no ".." either, so that
// the walk stays within the tree.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "fuzz/work_dir.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/walk.h"

namespace pendrix::fuzz {

namespace {

constexpr int records_max = 48;
constexpr int parts_max = 4;
constexpr size_t part_max = 64;
constexpr int16_t zones_max = 64;

char work_dir[PATH_MAX];
std::string root;
bool work_ready;

int remove_entry(const char* path, const struct stat*, int kind, struct FTW*) {
  if (kind == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

void remove_tree() { ::nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void remove_work_dir() {
  remove_tree();
  ::rmdir(work_dir);
}

void make_tree_root() {
  make_work_dir(work_dir, remove_work_dir);
  root = std::string(work_dir) + "/t";
  work_ready = true;
}

// A path below the root, or "" when the input's is not one to make.
std::string below_root(const std::string& path) {
  std::string out;
  int parts = 0;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(from, slash - from);
    from = slash + 1;
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.size() > part_max || part.find('\0') != std::string::npos) return "";
    if (++parts > parts_max) return "";
    out += "/" + part;
  }
  return parts == 0 ? "" : root + out;
}

std::string with_root(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '@') {
      out += root;
    } else {
      out += c;
    }
  }
  return out;
}

void set_age(const std::string& path, const std::string& value) {
  long days = std::strtol(value.c_str(), nullptr, 10);
  if (days > 40000) days = 40000;
  if (days < -40000) days = -40000;
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(std::time(nullptr) - days * 86400L);
  times[0].tv_usec = 0;
  times[1] = times[0];
  ::lutimes(path.c_str(), times);
}

void make_entry(const std::string& record) {
  if (record.empty()) return;
  char kind = record[0];
  size_t tab = record.find('\t', 1);
  std::string path = below_root(record.substr(1, tab == std::string::npos ? std::string::npos : tab - 1));
  if (path.empty()) return;
  std::string value = tab == std::string::npos ? "" : record.substr(tab + 1);
  switch (kind) {
    case 'd':
      ::mkdir(path.c_str(), 0755);
      break;
    case 'f': {
      std::string bytes = with_root(value);
      write_bytes(path.c_str(), bytes.data(), bytes.size(), O_NOFOLLOW);
      break;
    }
    case 'l':
      if (value.empty() || value[0] == '/' || value.find("..") != std::string::npos ||
          value.find('\0') != std::string::npos) {
        return;
      }
      ::symlink(with_root(value).c_str(), path.c_str());
      break;
    case 'a':
      set_age(path, value);
      break;
    default:
      break;
  }
}

struct row_copy {
  fido_addr address;
  int16_t days;
  int32_t files;
  int64_t bytes;
  char flags[9];
};

std::vector<row_copy> table() {
  std::vector<row_copy> rows;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& d = downlink_table[k];
    row_copy r{d.address, d.days, d.files, d.bytes, {}};
    std::memcpy(r.flags, d.flags, sizeof r.flags);
    rows.push_back(r);
  }
  return rows;
}

bool same_rows(const std::vector<row_copy>& a, const std::vector<row_copy>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_addr(a[i].address, b[i].address) || a[i].days != b[i].days || a[i].files != b[i].files ||
        a[i].bytes != b[i].bytes || std::memcmp(a[i].flags, b[i].flags, sizeof a[i].flags) != 0) {
      return false;
    }
  }
  return true;
}

void check_table() {
  require(downlink_count >= 0 && downlink_count <= downlink_capacity, "row count within the table");
  uint32_t files = 0;
  uint64_t bytes = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[k];
    if (k > 0) require(compare_addr(downlink_table[k - 1].address, row.address) < 0, "rows in address order, once each");
    require(row.bytes >= 0, "bytes never negative");
    require(row.days >= 0 && row.days <= 999, "days between 0 and 999");
    require(terminated_within(row.flags, sizeof row.flags), "flags terminated");
    flavour_letters(row.flags);
    require(row.flags[6] == '-' || row.flags[6] == 'B', "the bundle mark or none");
    require(row.flags[7] == '-', "no limit mark from the scan");
    files += static_cast<uint32_t>(row.files);
    bytes += static_cast<uint64_t>(row.bytes);
  }
  require(static_cast<uint32_t>(total_files) == files, "the file total is the rows' sum");
  require(static_cast<uint64_t>(total_bytes) == bytes, "the byte total is the rows' sum");
}

// The configuration lines with "@" for the root; a line that names a
// box or an Amiga-style outbound (FILEBOXES, FILEBOX, ASO) is kept only
// when it names one in the tree, so that the walk reads nothing else.
std::string boxes_in_tree(const std::string& lines) {
  std::string out;
  size_t from = 0;
  while (from < lines.size()) {
    size_t end = lines.find_first_of("\r\n", from);
    if (end == std::string::npos) end = lines.size();
    std::string line = with_root(lines.substr(from, end - from));
    from = end + 1;
    bool names_a_place = strncasecmp(line.c_str(), "FILEBOX", 7) == 0 || strncasecmp(line.c_str(), "ASO", 3) == 0;
    if (names_a_place && (line.find(root + "/") == std::string::npos || line.find("..") != std::string::npos ||
                          line.find(';') != std::string::npos)) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

int outbound_input(const uint8_t* data, size_t size) {
  if (!work_ready) make_tree_root();
  std::vector<std::string> records;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= input.size() && static_cast<int>(records.size()) <= records_max) {
    size_t end = input.find('\xff', from);
    if (end == std::string::npos) end = input.size();
    records.push_back(input.substr(from, end - from));
    from = end + 1;
  }

  remove_tree();
  require(::mkdir(root.c_str(), 0755) == 0, "the tree's root can be made");
  for (size_t i = 1; i < records.size(); ++i) make_entry(records[i]);

  const std::string& head = records[0];
  size_t lf = head.find('\n');
  // Only names that a configuration line keeps as they stand.
  std::string outbound = head.substr(0, lf);
  bool plain = outbound.find_first_not_of(
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/") == std::string::npos;
  outbound = plain ? below_root(outbound) : "";
  if (outbound.empty()) outbound = root + "/out";
  std::string text = "OUTBOUND " + outbound + "\n";
  if (lf != std::string::npos) text += boxes_in_tree(head.substr(lf + 1));

  clear_problems();
  reset_config();
  read_config_bytes(text.data(), static_cast<long>(text.size()));
  load_settings();
  require(outbound == settings.outbound.data(), "OUTBOUND is the tree's");
  // Every zone pass costs the same whether or not the tree has its
  // directory; 64 zones are room enough for a tree of 48 entries and keep
  // the runs quick.
  if (settings.maxzone > zones_max) settings.maxzone = zones_max;
  build_routes();

  // The configuration's own problems are told while it is read; only the
  // walk's own are compared below.
  clear_problems();
  char start[PATH_MAX];
  require(::getcwd(start, sizeof start) != nullptr, "the starting directory is known");
  walk_outbound();
  char after[PATH_MAX];
  require(::getcwd(after, sizeof after) != nullptr && std::strcmp(start, after) == 0,
          "the walk ends where it began");
  check_table();
  std::vector<row_copy> first = table();
  int first_problems = problem_count();
  clear_problems();
  walk_outbound();
  check_table();
  require(same_rows(first, table()), "a second walk of the same tree finds the same");
  require(problem_count() == first_problems, "a second walk meets the same problems");
  remove_tree();
  return 0;
}

}  // namespace pendrix::fuzz
