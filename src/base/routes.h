// SPDX-License-Identifier: GPL-2.0-or-later
// Bundle routes: BUNDLE lines fold the traffic of member systems into the
// row of one target system.
#pragma once
#include <array>
#include <cstdint>
#include "base/addr.h"

namespace pendrix {

struct downlink;

struct bundle_route {
  fido_addr target;
  fido_addr member;
};

inline constexpr int route_capacity = 5000;
extern std::array<bundle_route, route_capacity> route_table;
extern int32_t route_count;
extern int32_t routes_dropped;  // members that did not fit the table

// The routes of every BUNDLE line whose words are all addresses.
void build_routes();
// Replaces the tally's address by the target of the first route whose member
// it is, and sets the bundle mark.
void apply_route(downlink& tally);

}  // namespace pendrix
