// SPDX-License-Identifier: GPL-2.0-or-later
// Address patterns, as --node gives them: zone:net/node[.point], each part
// a number or "*". A pattern without a point stands for point 0 alone; one
// that ends in "/*" or ":*" for every point too.
#pragma once
#include "base/addr.h"

namespace pendrix {

struct node_pattern {
  bool any_zone, any_net, any_node, any_point;
  fido_addr addr;  // the parts that are numbers
};

inline constexpr int node_pattern_capacity = 32;

// Reads a pattern; false when the text is none.
bool parse_node_pattern(const char* text, node_pattern& out);
bool pattern_matches(const node_pattern& p, const fido_addr& a);

// The patterns a run shows: none kept means every destination.
void clear_node_patterns();
// False when the list is full.
bool add_node_pattern(const node_pattern& p);
bool node_patterns_set();
// Whether a destination is shown; every one is when no pattern is set.
bool node_shown(const fido_addr& a);

}  // namespace pendrix
