// SPDX-License-Identifier: GPL-2.0-or-later
// One destination's tally: the record the scan fills and the outputs read.
#pragma once
#include <cstdint>
#include "base/addr.h"

namespace pendrix {

struct downlink {
  fido_addr address;  // the destination; the sort key, zone first
  int16_t days;       // age in days of the oldest counted file, 0 to 999
  int32_t files;      // number of files counted
  int64_t bytes;      // total size of the counted files
  char flags[9];      // "CIDNH BN" positions, "-" when unset, NUL-terminated
  // What the report does not show but the machine-readable output does.
  int32_t missing;       // listed files that were not there when looked up
  int32_t packets;       // netmail packets counted among the files (PACKETS yes)
  int64_t packet_bytes;  // their bytes, counted among the bytes
  bool busy;             // a session runs now: a .bsy file is there
  bool calling;          // a call is being made: a .csy file is there
  int64_t held_until;    // seconds since 1970 from the .hld file, when in the future; else 0
  char last_try[80];     // the printable part of the .try file, NUL-terminated; "" when none
  // The modification time of the oldest file counted, in seconds since
  // 1970: the age as a time, which stays right after the run.
  bool has_oldest;       // a counted file was there to give one
  int64_t oldest_mtime;
};

inline constexpr char empty_flags[] = "----- --";

}  // namespace pendrix
