// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/walk.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits.h>

#include "console/layout.h"
#include "platform/files.h"
#include "platform/lookup.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/text.h"
#include "scan/control_files.h"
#include "scan/downlinks.h"
#include "scan/fileboxes.h"
#include "scan/findings.h"
#include "scan/flow_files.h"
#include "scan/outbound_check.h"
#include "scan/waiting_list.h"

namespace pendrix {

namespace {

// MAXZONE is never more than this, so zone numbers fit three hex digits.
constexpr int zone_limit = 1024;
// A directory part of up to PATH_MAX and one name: longer cannot be entered.
constexpr int zone_dir_size = PATH_MAX + NAME_MAX + 2;

char zone_dir[zone_dir_size];
char outbound_parent[path_field];

platform::dir_search zone_search;
platform::dir_entry zone_entry;
platform::dir_search point_search;
platform::dir_entry point_entry;

// What one listing of the directory that holds the zone directories found:
// the real name of each zone's directory. Listing once costs a single pass
// over a small directory, where trying every zone costs 2 x MAXZONE system
// calls, and it is also how names are found without regard to case.
struct zone_listing {
  bool listed;  // false: the directory could not be listed
  std::array<bool, zone_limit> found;
  std::array<std::array<char, NAME_MAX + 1>, zone_limit> name;
};
zone_listing zones;

// What the flow-file pass over a zone directory leaves to the pass over its
// point directories, and where that pass is in it.
struct walk_state {
  point_dir_names zone_points;  // the point directories the flow-file pass listed
  bool points_kept;             // set by that pass alone: zone_points holds them all
  int kept_index;               // the next of them to enter
  int kept_at;                  // where its name begins in zone_points.names
  bool listing_told;            // the flow-file pass told that the listing failed
};
walk_state walk;

// The main outbound, found usable by check_outbound, could not be read
// after all: its listing failed, at the start or part-way, or it could not
// be entered. What was found of it is not all there is, so it counts as an
// outbound that could not be read.
bool main_unread;

// Whether a directory search begins or goes on.
enum class search_step { first, next };

bool join(char* out, int size, const char* a, const char* b, const char* c) {
  return str_copy_bounded(out, size, a) && str_copy_bounded(out + str_len(out), size - str_len(out), b) &&
         str_copy_bounded(out + str_len(out), size - str_len(out), c);
}

// The three upper-case hex digits of a zone, as its directory is named.
void zone_extension(int zone, char (&out)[4]) {
  format_number(static_cast<uint32_t>(zone), 3, 16);
  mem_copy_n(out, scratch.data(), 3);
  out[3] = '\0';
}

// The zone that three characters name in hex, either case; -1 when they
// are not three hex digits.
int hex_zone(const char* digits) {
  int zone = 0;
  for (int i = 0; i < 3; ++i) {
    char c = digits[i];
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (value < 0) return -1;
    zone = zone * 16 + value;
  }
  return zone;
}

// The length of OUTBOUND's directory part, its last "/" included.
int directory_part_length(const char* outbound) {
  int cut = 0;
  for (int i = 0; outbound[i] != '\0'; ++i) {
    if (outbound[i] == '/') cut = i + 1;
  }
  return cut;
}

// The zone whose directory a name is: OUTBOUND's last part, ".", three hex
// digits, all without regard to case. -1 for any other name.
int plain_zone_of(const char* name, const char* base) {
  int base_length = str_len(base);
  if (str_len(name) != base_length + 4 || name[base_length] != '.') return -1;
  if (base_length > 0 && str_ncase_compare(name, base, base_length) != 0) return -1;
  return hex_zone(name + base_length + 1);
}

// The zone a name stands for in a search for "*." and three hex digits.
int domain_zone_of(const char* name) {
  if (!platform::name_matches("*.???", name)) return -1;
  return hex_zone(name + str_len(name) - 3);
}

void list_zones(const char* outbound) {
  zones.listed = false;
  zones.found.fill(false);
  if (settings.maxzone <= 1) return;
  char where[path_field];
  const char* base = "";
  if (settings.domain) {
    str_copy_bounded(where, path_field, outbound_parent[0] == '\0' ? "/" : outbound_parent);
  } else {
    int cut = directory_part_length(outbound);
    mem_copy_n(where, outbound, cut);
    where[cut] = '\0';
    base = outbound + cut;
  }
  // A name that begins with a dot is only seen by a pattern that does.
  const char* pattern = settings.domain ? "*.???" : base[0] == '.' || base[0] == '\0' ? ".*" : "*";
  bool more = platform::find_first(zone_search, where, pattern, platform::mask_all, zone_entry);
  zones.listed = more || zone_search.error == 0;
  char extension[4];
  for (; more; more = platform::find_next(zone_search, zone_entry)) {
    int zone = settings.domain ? domain_zone_of(zone_entry.name) : plain_zone_of(zone_entry.name, base);
    if (zone < 1 || zone >= settings.maxzone) continue;
    if (zones.found[zone]) {
      // The search takes only its first entry; the plain directory's own
      // spelling wins over another case of it.
      if (settings.domain) continue;
      zone_extension(zone, extension);
      if (std::strncmp(zone_entry.name, base, static_cast<size_t>(str_len(base))) != 0 ||
          std::strcmp(zone_entry.name + str_len(base) + 1, extension) != 0) {
        continue;
      }
    }
    zones.found[zone] = true;
    str_copy_bounded(zones.name[zone].data(), NAME_MAX + 1, zone_entry.name);
  }
  if (!zone_search.opened || zone_search.error == 0) return;
  // Cut short, the listing may lack zones that are there. Without DOMAIN
  // each zone's directory is then tried by its name, as when the directory
  // cannot be listed at all; with it, the zones it did not reach are lost.
  note_problem("cannot list the directory of the zone directories '%s': %s", where,
               std::strerror(zone_search.error));
  if (!settings.domain) zones.listed = false;
}

// Forms zone_dir for zone i; false when the pass has nothing to enter.
// *shown tells whether the pass counts as formed for the progress fields.
bool form_zone_dir(const char* outbound, int i, bool* shown) {
  *shown = true;
  if (i == 0) return str_copy_bounded(zone_dir, zone_dir_size, outbound);
  if (settings.domain) {
    *shown = zones.found[i];
    return zones.found[i] && join(zone_dir, zone_dir_size, outbound_parent, "/", zones.name[i].data());
  }
  if (!zones.listed) {
    char extension[4];
    zone_extension(i, extension);
    return join(zone_dir, zone_dir_size, outbound, ".", extension);
  }
  if (!zones.found[i]) return false;
  int cut = directory_part_length(outbound);
  mem_copy_n(zone_dir, outbound, cut);
  zone_dir[cut] = '\0';
  return join(zone_dir + cut, zone_dir_size - cut, zones.name[i].data(), "", "");
}

// Enters zone_dir. A relative path is taken from the starting directory
// every time, never from the zone directory of the pass before. As root, a
// path through another user's link is not entered (*refused).
bool enter_zone_dir(const platform::saved_dir& start, bool* refused) {
  if (zone_dir[0] != '/' && !platform::restore_dir(start)) return false;
  *refused = platform::link_refused(zone_dir);
  return !*refused && platform::change_dir(zone_dir);
}

// The next point directory of the zone directory: from the names its
// flow-file pass kept, or from a listing of its own when it kept none.
bool next_point_dir(search_step step, const char** name) {
  if (walk.points_kept) {
    if (step == search_step::first) walk.kept_index = walk.kept_at = 0;
    if (walk.kept_index >= walk.zone_points.count) return false;
    *name = walk.zone_points.names + walk.kept_at;
    walk.kept_at += str_len(*name) + 1;
    ++walk.kept_index;
    return true;
  }
  bool more = step == search_step::first
                  ? platform::find_first(point_search, "", "*.PNT", platform::mask_all, point_entry)
                  : platform::find_next(point_search, point_entry);
  // A plain file of that name is no point directory.
  while (more && point_entry.attr != platform::attr_directory) more = platform::find_next(point_search, point_entry);
  *name = point_entry.name;
  // A listing that failed again is told once for the directory.
  if (!more && point_search.opened && point_search.error != 0 && !walk.listing_told) {
    note_problem("cannot list the zone directory '%s': %s", zone_dir, std::strerror(point_search.error));
  }
  return more;
}

// The path of the point directory being read, for messages.
constexpr int point_path_size = zone_dir_size + NAME_MAX + 2;
char point_path[point_path_size];

void read_point_dirs() {
  // Each point directory is left by going back to the zone directory
  // itself, not by "..", which leads elsewhere when the entry was a link.
  platform::saved_dir here;
  if (!platform::save_dir(here)) return;
  const char* name = nullptr;
  for (bool more = next_point_dir(search_step::first, &name); more;
       more = next_point_dir(search_step::next, &name)) {
    int16_t boss_net = name_hex_field(name, 0);
    int16_t boss_node = name_hex_field(name, 4);
    join(point_path, point_path_size, zone_dir, "/", name);
    // As root, a point directory that another user's link stands for is
    // not entered: what it leads to is none of the outbound's.
    if (platform::link_refused(name)) {
      dir_path = zone_dir;
      note_link_not_followed(name);
      continue;
    }
    if (!platform::change_dir(name)) {
      note_unreadable("enter the point directory", point_path, "", errno);
      continue;
    }
    dir_path = point_path;
    read_flow_files(point_flow_dir(boss_net, boss_node));
    if (!platform::restore_dir(here)) {
      platform::find_close(point_search);
      note_problem("cannot go back from %s to its zone directory %s: %s", name, zone_dir,
                   std::strerror(errno));
      break;
    }
  }
  platform::release_dir(here);
}

}  // namespace

bool walk_outbound() {
  const char* outbound = settings.outbound.data();
  if (settings.domain) {
    // With no "/" at all, the zones are searched inside the outbound itself.
    int cut = directory_part_length(outbound);
    str_copy_bounded(outbound_parent, path_field, outbound);
    if (cut > 0) outbound_parent[cut - 1] = '\0';
  }
  draw_status_panel();
  // The pool of lookers starts with the first batch: LOOKERS, if given,
  // sets how many it has.
  platform::set_lookers(settings.lookers);
  platform::saved_dir start;
  bool saved = platform::save_dir(start);
  reset_downlinks();
  reset_control_files();
  reset_bad_boxes();
  reset_findings();
  reset_waiting_list();
  if (!saved) {
    note_problem("cannot keep the current directory to come back to, so the outbound was not read: %s",
                 std::strerror(errno));
    sum_downlinks();
    return false;
  }
  main_unread = false;
  list_zones(outbound);
  bool main_readable = check_outbound();
  for (int i = 0; i < settings.maxzone; ++i) {
    if (i == 0 && !main_readable) continue;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 0) walk.points_kept = false;
      bool shown = false;
      bool formed = form_zone_dir(outbound, i, &shown);
      if (!shown) continue;
      dir_zone = i == 0 ? settings.mainzone : static_cast<int16_t>(i);
      progress_pass(dir_zone);
      bool refused = false;
      if (!formed || !enter_zone_dir(start, &refused)) {
        if (refused) {
          // Told once, in the first pass.
          if (pass == 0) {
            note_problem("not read: '%s' is a symbolic link of another user than root or the one running the program",
                         zone_dir);
          }
          if (i == 0) main_unread = true;
          continue;
        }
        // Told once for the zone, in its first pass.
        if (formed && pass == 0) note_unreadable("enter the zone directory", zone_dir, "", errno);
        if (i == 0) main_unread = true;
        continue;
      }
      progress_entered();
      dir_path = zone_dir;
      if (pass == 0) {
        // The main outbound listed only in part counts as one that could
        // not be read at all.
        walk.listing_told = !read_flow_files(zone_flow_dir, &walk.zone_points);
        if (walk.listing_told && i == 0) main_unread = true;
        walk.points_kept = walk.zone_points.complete;
      } else {
        read_point_dirs();
      }
    }
  }
  // The other places mail waits in, each read only when it is configured
  // (MAXZONE 0 reads nothing at all).
  if (settings.maxzone > 0) {
    read_aso(start);
    read_fileboxes(start);
  }
  // The rows came in the order of the listings; the outputs take them in
  // address order.
  sort_downlinks();
  apply_control_files();
  show_busy_count(busy_destinations);
  sum_downlinks();
  if (!platform::restore_dir(start)) {
    note_problem("cannot go back to the directory the run started in: %s", std::strerror(errno));
  } else if (findings_wanted) {
    // The directories of the bundles are named from the starting one.
    find_orphans();
  }
  platform::release_dir(start);
  sort_findings();
  return main_readable && !main_unread;
}

}  // namespace pendrix
