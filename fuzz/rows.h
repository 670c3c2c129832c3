// SPDX-License-Identifier: GPL-2.0-or-later
// Downlink rows read from a fuzz input, for the targets that write outputs
// from a table: the first 22 bytes of a row are zone, net, node, point and
// days (16 bits each), files (32) and bytes (64), least significant byte
// first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/downlink.h"

namespace pendrix::fuzz {

inline constexpr size_t row_head_bytes = 22;

inline uint64_t little_endian(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

inline void read_row_head(const uint8_t* p, downlink& row) {
  row.address.zone = static_cast<int16_t>(little_endian(p, 2));
  row.address.net = static_cast<int16_t>(little_endian(p + 2, 2));
  row.address.node = static_cast<int16_t>(little_endian(p + 4, 2));
  row.address.point = static_cast<int16_t>(little_endian(p + 6, 2));
  row.days = static_cast<int16_t>(little_endian(p + 8, 2));
  row.files = static_cast<int32_t>(little_endian(p + 10, 4));
  row.bytes = static_cast<int64_t>(little_endian(p + 14, 8));
}

}  // namespace pendrix::fuzz
