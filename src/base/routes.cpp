#include "base/routes.h"

#include "base/config.h"
#include "base/downlink.h"
#include "base/problems.h"
#include "base/text.h"

namespace pendrix {

std::array<bundle_route, route_capacity> route_table;
int32_t route_count;
int32_t routes_dropped;

namespace {

// Reads the token text[from, to) as an address into parsed_addr.
void parse_token(const char* text, int from, int to) {
  int n = to - from;
  if (n > scratch_size - 1) n = scratch_size - 1;
  mem_copy_n(scratch.data(), text + from, n);
  scratch[n] = '\0';
  parse_addr();
}

}  // namespace

void build_routes() {
  route_count = 0;
  routes_dropped = 0;
  for (int i = 0; i < config_line_count; ++i) {
    const char* line = config_line(i);
    if (str_ncase_compare(line, "BUNDLE", 6) != 0) continue;
    const char* text = line + 6;
    int len = str_len(text);
    bool have_target = false;
    fido_addr target{0, 0, 0, 0};
    // Every blank starts one token, which runs to the next blank.
    for (int pos = 0; pos < len; ++pos) {
      if (text[pos] != ' ') continue;
      int end = pos + 1;
      while (end < len && text[end] != ' ') ++end;
      parse_token(text, pos + 1, end);
      if (!have_target) {
        target = parsed_addr;
        have_target = true;
      } else if (route_count < route_capacity) {
        route_table[route_count++] = bundle_route{target, parsed_addr};
      } else {
        ++routes_dropped;
      }
      pos = end - 1;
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
