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
};

inline constexpr char empty_flags[] = "----- --";

}  // namespace pendrix
