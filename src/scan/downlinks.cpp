// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/downlinks.h"

#include <cstring>

#include "base/node_pattern.h"
#include "base/problems.h"

namespace pendrix {

// Keeps a sorted array of destinations into which tallies are folded one at a time. Lookup and
// insertion share one binary search, so the rows below downlink_count must stay in compare_addr
// order with no address twice. The totals are not kept up by add_tally: they are right only after
// sum_downlinks has run on the finished table.
std::array<downlink, downlink_capacity> downlink_table;
int32_t downlink_count;
int32_t total_files;
int64_t total_bytes;
int32_t downlinks_dropped;

void clear_downlink(downlink& row) {
  row.address = fido_addr{0, 0, 0, 0};
  row.days = 0;
  row.files = 0;
  row.bytes = 0;
  std::memcpy(row.flags, empty_flags, sizeof row.flags);
  row.missing = 0;
  row.packets = 0;
  row.packet_bytes = 0;
  row.busy = false;
  row.calling = false;
  row.held_until = 0;
  row.last_try[0] = '\0';
}

void reset_downlinks() {
  downlink_count = 0;
  downlinks_dropped = 0;
  total_files = 0;
  total_bytes = 0;
  for (downlink& row : downlink_table) clear_downlink(row);
}

int compare_addr(const fido_addr& a, const fido_addr& b) {
  if (a.zone != b.zone) return a.zone < b.zone ? -1 : 1;
  if (a.net != b.net) return a.net < b.net ? -1 : 1;
  if (a.node != b.node) return a.node < b.node ? -1 : 1;
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  return 0;
}

namespace {

// The first row not below the address: the rows are kept in address
// order, so it is found by halving.
int32_t first_row_from(const fido_addr& address) {
  int32_t low = 0;
  // The answer lies in low..high: rows before low are below the address, rows from high on are
  // not. It can equal downlink_count, so callers check that before they read the row.
  int32_t high = downlink_count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    if (compare_addr(downlink_table[mid].address, address) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace

int32_t find_row(const fido_addr& address) {
  int32_t at = first_row_from(address);
  return at < downlink_count && compare_addr(downlink_table[at].address, address) == 0 ? at : -1;
}

void add_tally(const downlink& tally) {
  int32_t low = first_row_from(tally.address);
  if (low < downlink_count && compare_addr(downlink_table[low].address, tally.address) == 0) {
    downlink& row = downlink_table[low];
    row.files = wrapping_sum(row.files, tally.files);
    row.bytes = wrapping_sum(row.bytes, tally.bytes);
    if (row.days < tally.days) row.days = tally.days;
    for (int i = 0; i < 8; ++i) {
      // A '-' in the tally leaves the row's letter alone; where both have a letter, the tally's
      // wins.
      if (tally.flags[i] != '-') row.flags[i] = tally.flags[i];
    }
    row.missing = wrapping_sum(row.missing, tally.missing);
    row.packets = wrapping_sum(row.packets, tally.packets);
    row.packet_bytes = wrapping_sum(row.packet_bytes, tally.packet_bytes);
    row.busy = row.busy || tally.busy;
    row.calling = row.calling || tally.calling;
    if (row.held_until < tally.held_until) row.held_until = tally.held_until;
    if (row.last_try[0] == '\0') std::memcpy(row.last_try, tally.last_try, sizeof row.last_try);
    return;
  }
  // Tested only after the merge, so a full table still takes tallies for destinations it already
  // has.
  if (downlink_count >= downlink_capacity) {
    if (downlinks_dropped++ == 0) {
      note_problem("more than %d destinations: the rest are not in the report", downlink_capacity);
    }
    return;
  }
  // The ranges overlap, hence memmove. With 5 rows and low 2, rows 2-4 move to 3-5; a row index
  // obtained earlier may then be out of date.
  std::memmove(&downlink_table[low + 1], &downlink_table[low],
               static_cast<size_t>(downlink_count - low) * sizeof(downlink));
  downlink_table[low] = tally;
  ++downlink_count;
}

void sum_downlinks() {
  // Summed unsigned, so that a large total wraps as wrapping_sum does.
  uint32_t files = 0;
  uint64_t bytes = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    files += static_cast<uint32_t>(downlink_table[k].files);
    bytes += static_cast<uint64_t>(downlink_table[k].bytes);
  }
  total_files = static_cast<int32_t>(files);
  total_bytes = static_cast<int64_t>(bytes);
}

void keep_shown_rows() {
  if (!node_patterns_set()) return;
  int32_t kept = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    // kept never passes k, so no row is overwritten before it is read, and the address order
    // holds.
    if (node_shown(downlink_table[k].address)) downlink_table[kept++] = downlink_table[k];
  }
  downlink_count = kept;
  sum_downlinks();
}

}  // namespace pendrix
