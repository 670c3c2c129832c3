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
void add_tally(const downlink& tally);
void sum_downlinks();
// Address order: zone, net, node, point, each as signed 16-bit.
int compare_addr(const fido_addr& a, const fido_addr& b);

}  // namespace pendrix
