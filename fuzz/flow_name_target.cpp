// SPDX-License-Identifier: GPL-2.0-or-later
// Any text as the name of a flow file or of a point directory. The first
// bytes choose the mode and the boss node; the rest is the name.
#include <climits>
#include <cstring>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "scan/downlinks.h"
#include "scan/fileboxes.h"
#include "scan/flow_files.h"

namespace pendrix::fuzz {

namespace {

constexpr size_t header_size = 7;

struct name_call {
  bool point_mode;
  int16_t zone, boss_net, boss_node;
};

void check_flags(const char* flags) {
  require(flavour_letters(flags) <= 1, "one flavour letter at the most");
  require(std::strcmp(flags + 5, " --") == 0, "only the flavour is set by a name");
}

bool read_name(const name_call& c, const char* name, downlink& tally) {
  clear_downlink(tally);
  dir_zone = c.zone;
  const flow_dir dir = c.point_mode ? point_flow_dir(c.boss_net, c.boss_node) : zone_flow_dir;
  return flow_name_address(name, dir, tally);
}

}  // namespace

int flow_name_input(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  name_call c{(data[0] & 1) != 0, 0, 0, 0};
  std::memcpy(&c.zone, data + 1, 2);
  std::memcpy(&c.boss_net, data + 3, 2);
  std::memcpy(&c.boss_node, data + 5, 2);
  data += header_size;
  size -= header_size;

  // A directory entry's name: at most NAME_MAX bytes, no NUL, no "/".
  char name[NAME_MAX + 1];
  size_t n = 0;
  while (n < size && n < NAME_MAX && data[n] != '\0' && data[n] != '/') {
    name[n] = static_cast<char>(data[n]);
    ++n;
  }
  name[n] = '\0';

  downlink tally;
  bool is_flow = read_name(c, name, tally);
  if (is_flow) {
    check_flags(tally.flags);
    require(tally.address.zone == c.zone, "the zone is the directory's");
    if (c.point_mode) {
      require(tally.address.net == c.boss_net && tally.address.node == c.boss_node,
              "a point's boss comes from its directory");
    } else {
      require(tally.address.point == 0, "a node's flow file names no point");
    }
    require(tally.files == 0 && tally.bytes == 0 && tally.days == 0, "a name counts nothing");
  }

  // Names are read without regard to case: the upper-case form of a name
  // gives the same answer.
  char upper[NAME_MAX + 1];
  for (size_t i = 0; i <= n; ++i) {
    char ch = name[i];
    upper[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  downlink upper_tally;
  require(read_name(c, upper, upper_tally) == is_flow, "case does not decide what is a flow file");
  if (is_flow) {
    require(same_addr(upper_tally.address, tally.address), "case does not change an address");
    require(std::strcmp(upper_tally.flags, tally.flags) == 0, "case does not change a flavour");
  }

  // The same name in an Amiga-style outbound: a flow file there has the
  // address its name begins with, in either case.
  downlink aso_tally;
  clear_downlink(aso_tally);
  if (flow_name_address(name, aso_flow_dir, aso_tally)) {
    fido_addr named{0, 0, 0, 0};
    require(aso_name_address(name, named) != nullptr && same_addr(named, aso_tally.address),
            "an Amiga-style flow file is for the address its name begins with");
    check_flags(aso_tally.flags);
    downlink upper_aso;
    clear_downlink(upper_aso);
    require(flow_name_address(upper, aso_flow_dir, upper_aso) && same_addr(upper_aso.address, named) &&
                std::strcmp(upper_aso.flags, aso_tally.flags) == 0,
            "case does not change an Amiga-style flow file");
  }

  // And as a box's name: a flavour position when it is one, the same in
  // either case.
  fido_addr box{0, 0, 0, 0};
  int position = -1;
  if (box_name_address(name, box, position)) {
    require(position >= 0 && position < 5, "a box's flavour is one of the five");
    fido_addr upper_box{0, 0, 0, 0};
    int upper_position = -1;
    require(box_name_address(upper, upper_box, upper_position) && same_addr(upper_box, box) &&
                upper_position == position,
            "case does not change a box");
  }

  // The same text as a point directory's name: its boss net and node are
  // its first and second four characters, read in either case, and a name
  // shorter than that reads no further than its end.
  require(name_hex_field(name, 0) == name_hex_field(upper, 0), "case does not change a boss net");
  require(name_hex_field(name, 4) == name_hex_field(upper, 4), "case does not change a boss node");
  if (n <= 4) require(name_hex_field(name, 4) == 0, "a name of four characters names boss node 0");
  return 0;
}

}  // namespace pendrix::fuzz
