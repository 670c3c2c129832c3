// SPDX-License-Identifier: GPL-2.0-or-later
// The flow-file reader: every flow file of one directory becomes one tally.
#pragma once
#include <cstdint>
#include "scan/downlinks.h"

namespace pendrix {

extern int16_t dir_zone;      // the zone of the directory being read
extern const char* dir_path;  // that directory's path, for messages

// Notes "cannot <what> '<path>[/<name>]': <reason>" for a directory or
// file that is there but cannot be used. Nothing is said of one that is
// not there (ENOENT), or of a plain file where a directory was looked for
// (ENOTDIR), which are no failures of the scan.
void note_unreadable(const char* what, const char* path, const char* name, int error);

// Notes that an entry `name` of the directory being read was not read, as
// a symbolic link (or a path through one) of another user than root or the
// one running the program; run as root only.
void note_link_not_followed(const char* name);

// The point directories that the listing of a zone directory met, by name
// in the order listed, so that the walk's pass over them need not list the
// directory again. `complete` is false when they did not all fit, or when the
// directory could not be listed.
struct point_dir_names {
  bool complete;
  int count;
  int used;            // bytes of names in use
  char names[16384];  // each name and its NUL, one after another
};

// Whose flow files a directory holds: a zone directory's are named for
// their net and node, a point directory's for the point of the boss node
// that the directory's own name gives, and an Amiga-style outbound's for
// the whole address ("2.5020.88.0.hlo").
enum class flow_dir_kind { zone_dir, point_dir, aso_dir };
struct flow_dir {
  flow_dir_kind kind;
  int16_t boss_net;   // of a point directory only
  int16_t boss_node;  // of a point directory only
};
inline constexpr flow_dir zone_flow_dir{flow_dir_kind::zone_dir, 0, 0};
inline constexpr flow_dir point_flow_dir(int16_t boss_net, int16_t boss_node) {
  return flow_dir{flow_dir_kind::point_dir, boss_net, boss_node};
}
inline constexpr flow_dir aso_flow_dir{flow_dir_kind::aso_dir, 0, 0};

// Reads every flow file of the current directory, with PACKETS every
// netmail packet, and notes its control files. With `points`, the same
// listing also fills *points. False, with the problem noted, when the
// listing failed part-way: what it held past that point was not read.
bool read_flow_files(const flow_dir& dir, point_dir_names* points = nullptr);

// Reads one filebox, the current directory, for `address` (before the
// bundle routes): each regular file in it waits like a listed file, with
// the flavour mark of flags position `position`. Names that begin
// with a dot are the mailers' and tossers' files in the making and are
// passed over, as binkd passes them over; ".bsy", ".csy", ".hld" and
// ".try" files are the box's control files, as husky keeps them, and tell
// the destination's state. A box with nothing in it adds no row. `shown`
// names the box on the screen.
void read_filebox(const char* shown, const fido_addr& address, int position);

// The address of an Amiga-style outbound's name, "zone.net.node.point." and
// three characters, the parts decimal; the three characters, or null when
// the name is no such name.
const char* aso_name_address(const char* name, fido_addr& address);

// Reads four hexadecimal digits of a name from character `from` on, as
// parse_number reads them, lower-case digits counting as upper-case ones.
// The walk reads a point directory's boss node with it.
int16_t name_hex_field(const char* name, int from);

// The address that a name in the outbound stands for: net and node from
// its first eight characters, or in a point directory the boss's net and
// node and the point from characters five to eight; in an Amiga-style
// outbound the whole address its name begins with.
void name_address(const char* name, const flow_dir& dir, fido_addr& address);

// Reads the address and flavour of a flow-file name ("01f40064.hlo"); false
// when the name is not one. Used by the reader and the fuzzers.
bool flow_name_address(const char* name, const flow_dir& dir, downlink& tally);

// The same for a netmail packet's name ("01f40064.cut"): eight hex digits,
// a dot, the flavour o, c, d, h or i and "ut", in either case.
bool packet_name_address(const char* name, const flow_dir& dir, downlink& tally);

}  // namespace pendrix
