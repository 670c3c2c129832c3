// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/fileboxes.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits.h>

#include "base/config.h"
#include "base/config_problems.h"
#include "base/filebox_lines.h"
#include "base/problems.h"
#include "base/text.h"
#include "console/layout.h"
#include "scan/findings.h"
#include "scan/flow_files.h"

namespace pendrix {

int32_t bad_box_count;

namespace {

std::array<std::array<char, NAME_MAX + 1>, bad_box_capacity> bad_boxes;

platform::dir_search box_search;
platform::dir_entry box_entry;

// The path of the box being read, for messages.
constexpr int box_path_size = PATH_MAX + NAME_MAX + 2;
char box_path[box_path_size];

void note_bad_box(const char* name) {
  if (bad_box_count < bad_box_capacity) {
    str_copy_bounded(bad_boxes[static_cast<size_t>(bad_box_count)].data(), NAME_MAX + 1, name);
  }
  ++bad_box_count;
  if (findings_wanted) {
    char path[PATH_MAX + NAME_MAX + 2];
    std::snprintf(path, sizeof path, "%s/%s", settings.fileboxes.data(), name);
    add_finding(finding_kind::box_name, source_kind::box, nullptr, path,
                "box '%s' names no address, nothing in it is counted", name);
  }
}

// False, with the problem noted, when a directory that the configuration
// names cannot be entered and listed. `place` and `what` begin the message.
// A relative path is taken from `start` (the walk has been elsewhere since)
// or, with none, from the current directory.
bool usable_dir(const char* place, const char* what, const char* path, const platform::saved_dir* start) {
  if (start != nullptr && path[0] != '/' && !platform::restore_dir(*start)) {
    note_problem("cannot go back to the directory the run started in: %s", std::strerror(errno));
    return false;
  }
  int error = platform::directory_error(path, platform::dir_list);
  if (error == 0) return true;
  note_problem("%s%s '%s': %s", place, what, path, std::strerror(error));
  return false;
}

// Enters a directory that the configuration names; a relative path is
// taken from the directory the run started in.
bool enter_named_dir(const platform::saved_dir& start, const char* path) {
  if (path[0] != '/' && !platform::restore_dir(start)) return false;
  // As root, a path through another user's link is not entered, as a zone
  // directory is not.
  if (platform::link_refused(path)) {
    note_problem("not read: '%s' is a symbolic link of another user than root or the one running the program", path);
    return false;
  }
  if (platform::change_dir(path)) return true;
  note_problem("cannot enter '%s': %s", path, std::strerror(errno));
  return false;
}

// The last part of a path, which the screen shows for a FILEBOX box.
const char* last_part(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' && p[1] != '\0') part = p + 1;
  }
  return part;
}

// Each box of FILEBOXES, listed as `listed` ("" for the current
// directory, which it then is); with `read` false only the names are
// looked at.
void read_box_dir(const char* listed, bool read) {
  platform::saved_dir here;
  if (read && !platform::save_dir(here)) {
    note_problem("cannot keep the directory FILEBOXES '%s' to come back to: %s", settings.fileboxes.data(),
                 std::strerror(errno));
    return;
  }
  bool more = platform::find_first(box_search, listed, "*", platform::mask_all, box_entry);
  if (!more) note_unreadable("list the directory of the boxes", settings.fileboxes.data(), "", box_search.error);
  for (; more; more = platform::find_next(box_search, box_entry)) {
    if (box_entry.attr != platform::attr_directory) continue;
    fido_addr address;
    int position = 0;
    if (!box_name_address(box_entry.name, address, position)) {
      note_bad_box(box_entry.name);
      continue;
    }
    if (!read) continue;
    str_copy_bounded(box_path, box_path_size, settings.fileboxes.data());
    str_copy_bounded(box_path + str_len(box_path), box_path_size - str_len(box_path), "/");
    str_copy_bounded(box_path + str_len(box_path), box_path_size - str_len(box_path), box_entry.name);
    // As root, a box that another user's link stands for is not entered.
    if (platform::link_refused(box_entry.name)) {
      dir_path = settings.fileboxes.data();
      note_link_not_followed(box_entry.name);
      continue;
    }
    if (!platform::change_dir(box_entry.name)) {
      note_unreadable("enter the filebox", box_path, "", errno);
      continue;
    }
    dir_path = box_path;
    read_filebox(box_entry.name, address, position);
    if (!platform::restore_dir(here)) {
      platform::find_close(box_search);
      note_problem("cannot go back from the filebox %s to FILEBOXES '%s': %s", box_entry.name,
                   settings.fileboxes.data(), std::strerror(errno));
      break;
    }
  }
  if (read) platform::release_dir(here);
}

// The FILEBOX lines' boxes: each that can be used, checked and, with
// `read`, read.
void each_filebox_line(const platform::saved_dir* start) {
  static filebox_line box;
  for (int i = 0; i < config_line_count; ++i) {
    if (line_keyword(config_line(i)) != kw_filebox) continue;
    const char* why = "";
    if (!read_filebox_line(i, box, &why)) continue;  // a problem of the configuration, told with the others
    char place[PATH_MAX + 16];
    std::snprintf(place, sizeof place, "%s:%d: ", config_file(), config_line_number(i));
    if (config_file()[0] == '\0') place[0] = '\0';
    if (!usable_dir(place, "FILEBOX box", box.path, start)) continue;
    if (start == nullptr) continue;
    progress_pass(box.address.zone);
    if (!enter_named_dir(*start, box.path)) continue;
    progress_entered();
    dir_path = box.path;
    read_filebox(last_part(box.path), box.address, box.flavour_position);
  }
}

}  // namespace

namespace {

// A digit of T-Mail's short box names, 0-9 and A-V in base 32, as binkd
// writes them; -1 for any other character.
int base32_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'V') return c - 'A' + 10;
  return -1;
}

// The number of `count` base-32 digits; -1 when they are not all digits.
int base32_number(const char* digits, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    int d = base32_digit(digits[i]);
    if (d < 0) return -1;
    value = value * 32 + d;
  }
  return value;
}

// A short box, "ZZNNNnnn.PP" with "H" after it on hold: zone, net, node
// and point in base 32, as binkd looks for them in its filebox directory.
bool short_box_address(const char* name, fido_addr& address, int& flavour_position) {
  int length = str_len(name);
  if ((length != 11 && length != 12) || name[8] != '.') return false;
  if (length == 12 && name[11] != 'H' && name[11] != 'h') return false;
  int zone = base32_number(name, 2);
  int net = base32_number(name + 2, 3);
  int node = base32_number(name + 5, 3);
  int point = base32_number(name + 9, 2);
  if (zone < 0 || net < 0 || node < 0 || point < 0 || net > INT16_MAX || node > INT16_MAX) return false;
  address = fido_addr{static_cast<int16_t>(zone), static_cast<int16_t>(net), static_cast<int16_t>(node),
                      static_cast<int16_t>(point)};
  flavour_position = length == 12 ? box_flavour_position('H') : box_normal_position;
  return true;
}

}  // namespace

bool box_name_address(const char* name, fido_addr& address, int& flavour_position) {
  if (short_box_address(name, address, flavour_position)) return true;
  int used = read_dotted_addr(name, address);
  if (used == 0) return false;
  if (name[used] == '\0') {
    flavour_position = box_normal_position;
    return true;
  }
  if (name[used] != '.' || name[used + 1] == '\0' || name[used + 2] != '\0') return false;
  flavour_position = box_flavour_position(name[used + 1]);
  return flavour_position >= 0;
}

void reset_bad_boxes() { bad_box_count = 0; }

int32_t bad_box_lines() { return bad_box_count <= bad_box_capacity ? bad_box_count : bad_box_capacity + 1; }

void bad_box_text(int32_t i, char* out, int size, char* path, int path_size) {
  if (i >= bad_box_capacity) {
    std::snprintf(out, static_cast<size_t>(size), "%d more boxes name no address, nothing in them is counted",
                  static_cast<int>(bad_box_count - bad_box_capacity));
    std::snprintf(path, static_cast<size_t>(path_size), "%s", settings.fileboxes.data());
    return;
  }
  const char* name = bad_boxes[static_cast<size_t>(i)].data();
  // A control byte in a name would be a command to the terminal that
  // shows the text; it stands as "?" there, the path keeps it.
  char shown[NAME_MAX + 1];
  int n = 0;
  for (; name[n] != '\0'; ++n) {
    auto c = static_cast<unsigned char>(name[n]);
    shown[n] = c < 0x20 || c == 0x7F ? '?' : name[n];
  }
  shown[n] = '\0';
  std::snprintf(out, static_cast<size_t>(size), "box '%s' names no address, nothing in it is counted", shown);
  std::snprintf(path, static_cast<size_t>(path_size), "%s/%s", settings.fileboxes.data(), name);
}

void read_aso(const platform::saved_dir& start) {
  const char* aso = settings.aso.data();
  if (aso[0] == '\0' || !usable_dir(setting_place("ASO"), "ASO", aso, &start)) return;
  progress_pass(settings.mainzone);
  if (!enter_named_dir(start, aso)) return;
  progress_entered();
  dir_path = aso;
  read_flow_files(aso_flow_dir);
}

void read_fileboxes(const platform::saved_dir& start) {
  const char* boxes = settings.fileboxes.data();
  if (boxes[0] != '\0' && usable_dir(setting_place("FILEBOXES"), "FILEBOXES", boxes, &start)) {
    progress_pass(settings.mainzone);
    if (enter_named_dir(start, boxes)) {
      progress_entered();
      read_box_dir("", true);
    }
  }
  each_filebox_line(&start);
}

void check_fileboxes() {
  reset_bad_boxes();
  const char* boxes = settings.fileboxes.data();
  if (boxes[0] != '\0' && usable_dir(setting_place("FILEBOXES"), "FILEBOXES", boxes, nullptr)) {
    read_box_dir(boxes, false);
  }
  if (settings.aso[0] != '\0') usable_dir(setting_place("ASO"), "ASO", settings.aso.data(), nullptr);
  each_filebox_line(nullptr);
}

}  // namespace pendrix
