// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/routes.h"

#include "base/address_lines.h"
#include "base/config.h"
#include "base/downlink.h"
#include "base/problems.h"
#include "base/text.h"

namespace pendrix {

std::array<bundle_route, route_capacity> route_table;
int32_t route_count;
int32_t routes_dropped;

void build_routes() {
  route_count = 0;
  routes_dropped = 0;
  for (int i = 0; i < config_line_count; ++i) {
    const char* line = config_line(i);
    if (str_ncase_compare(line, "BUNDLE", 6) != 0) continue;
    // A line with a word that is no address is left out whole, as told:
    // the rest of it would fold traffic into the wrong row.
    const char* word = nullptr;
    int length = 0;
    if (bad_address(i, &word, &length)) continue;
    int pos = 0;
    fido_addr target{0, 0, 0, 0};
    if (!next_bundle_address(line + 6, &pos, &target)) continue;
    fido_addr member;
    while (next_bundle_address(line + 6, &pos, &member)) {
      if (route_count < route_capacity) {
        route_table[route_count++] = bundle_route{target, member};
      } else {
        ++routes_dropped;
      }
    }
  }
  if (routes_dropped > 0) {
    note_problem("%d bundle members beyond the %d that the route table holds were dropped",
                 static_cast<int>(routes_dropped), route_capacity);
  }
}

void apply_route(downlink& tally) {
  for (int32_t i = 0; i < route_count; ++i) {
    if (same_addr(route_table[i].member, tally.address)) {
      tally.address = route_table[i].target;
      tally.flags[6] = 'B';
      return;
    }
  }
}

}  // namespace pendrix
