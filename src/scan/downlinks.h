// SPDX-License-Identifier: GPL-2.0-or-later
// The downlink table: one row per destination, kept in address order.
#pragma once
#include <array>
#include <cstdint>
#include "base/downlink.h"

namespace pendrix {

inline constexpr int downlink_capacity = 10000;

extern std::array<downlink, downlink_capacity> downlink_table;
extern int32_t downlink_count;
extern int32_t total_files;
extern int64_t total_bytes;
extern int32_t downlinks_dropped;  // tallies of destinations that did not fit

// A fresh record: address 0:0/0.0, numbers 0, flags "----- --".
void clear_downlink(downlink& row);
void reset_downlinks();
// Merges a tally into the row of its address, or inserts it as a new row.
// Files, bytes, missing files, packets and their bytes are summed; the
// row keeps the larger age, every flag letter either has, busy and calling
// when either is, the later hold, and its own last try where it has one.
// The same rules hold when a bundle route has folded a member's tally
// into the target's address: the row then tells of the member too.
void add_tally(const downlink& tally);
// Sums of counts as the table keeps them: past the largest value they wrap
// around rather than overflow.
inline int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int64_t wrapping_sum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
// The row of an address, or -1 when the table has none.
int32_t find_row(const fido_addr& address);
void sum_downlinks();
// Keeps only the rows that the --node patterns show, in their order, and
// sums them anew; with no pattern every row stays.
void keep_shown_rows();
// Address order: zone, net, node, point, each as signed 16-bit.
int compare_addr(const fido_addr& a, const fido_addr& b);

}  // namespace pendrix
