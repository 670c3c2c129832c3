// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/downlinks.h"

#include <algorithm>
#include <cstring>

#include "base/node_pattern.h"
#include "base/problems.h"

namespace pendrix {

std::array<downlink, downlink_capacity> downlink_table;
int32_t downlink_count;
int32_t total_files;
int64_t total_bytes;
int32_t downlinks_dropped;

namespace {

// The rows are appended as destinations come and found again through an
// index beside the table: open addressing on a hash of the address, a slot
// holding a row's number plus one (0: free). It has room for more than
// half again the table's rows, so that a search seldom goes far. When the
// walk ends the rows are put in address order once, and the index made
// anew for where they then stand.
constexpr uint32_t index_bits = 14;
constexpr uint32_t index_size = 1u << index_bits;
static_assert(index_size >= downlink_capacity + downlink_capacity / 2, "the index has room to spare");
std::array<int32_t, index_size> row_index;

// The address as one number in address order: each field, signed 16 bits,
// shifted so that the order of the unsigned halves is that of the signed.
uint64_t address_key(const fido_addr& a) {
  auto field = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v) ^ 0x8000u); };
  return field(a.zone) << 48 | field(a.net) << 32 | field(a.node) << 16 | field(a.point);
}

uint32_t first_slot(uint64_t key) {
  return static_cast<uint32_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - index_bits));
}

// The slot that holds the address's row, or the free one where it would go.
uint32_t slot_of(const fido_addr& address) {
  uint64_t key = address_key(address);
  uint32_t slot = first_slot(key);
  for (;;) {
    int32_t held = row_index[slot];
    if (held == 0 || address_key(downlink_table[static_cast<size_t>(held - 1)].address) == key) return slot;
    slot = (slot + 1) & (index_size - 1);
  }
}

// Keys and rows of the table, to sort the rows by without moving them
// more than once.
struct sort_entry {
  uint64_t key;
  int32_t row;
};
std::array<sort_entry, downlink_capacity> sort_entries;

// The index made anew for the rows where they stand.
void index_rows() {
  row_index.fill(0);
  for (int32_t k = 0; k < downlink_count; ++k) row_index[slot_of(downlink_table[static_cast<size_t>(k)].address)] = k + 1;
}

}  // namespace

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
  row.has_oldest = false;
  row.oldest_mtime = 0;
}

void reset_downlinks() {
  downlink_count = 0;
  downlinks_dropped = 0;
  total_files = 0;
  total_bytes = 0;
  for (downlink& row : downlink_table) clear_downlink(row);
  row_index.fill(0);
}

int compare_addr(const fido_addr& a, const fido_addr& b) {
  if (a.zone != b.zone) return a.zone < b.zone ? -1 : 1;
  if (a.net != b.net) return a.net < b.net ? -1 : 1;
  if (a.node != b.node) return a.node < b.node ? -1 : 1;
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  return 0;
}


int32_t find_row(const fido_addr& address) { return row_index[slot_of(address)] - 1; }

void add_tally(const downlink& tally) {
  uint32_t slot = slot_of(tally.address);
  if (row_index[slot] != 0) {
    downlink& row = downlink_table[static_cast<size_t>(row_index[slot] - 1)];
    row.files = wrapping_sum(row.files, tally.files);
    row.bytes = wrapping_sum(row.bytes, tally.bytes);
    if (row.days < tally.days) row.days = tally.days;
    for (int i = 0; i < 8; ++i) {
      if (tally.flags[i] != '-') row.flags[i] = tally.flags[i];
    }
    row.missing = wrapping_sum(row.missing, tally.missing);
    row.packets = wrapping_sum(row.packets, tally.packets);
    row.packet_bytes = wrapping_sum(row.packet_bytes, tally.packet_bytes);
    row.busy = row.busy || tally.busy;
    row.calling = row.calling || tally.calling;
    if (row.held_until < tally.held_until) row.held_until = tally.held_until;
    if (row.last_try[0] == '\0') std::memcpy(row.last_try, tally.last_try, sizeof row.last_try);
    if (tally.has_oldest && (!row.has_oldest || tally.oldest_mtime < row.oldest_mtime)) {
      row.has_oldest = true;
      row.oldest_mtime = tally.oldest_mtime;
    }
    return;
  }
  if (downlink_count >= downlink_capacity) {
    if (downlinks_dropped++ == 0) {
      note_problem("more than %d destinations: the rest are not in the report", downlink_capacity);
    }
    return;
  }
  downlink_table[static_cast<size_t>(downlink_count)] = tally;
  row_index[slot] = ++downlink_count;
}

void sort_downlinks() {
  for (int32_t k = 0; k < downlink_count; ++k) {
    sort_entries[static_cast<size_t>(k)] = sort_entry{address_key(downlink_table[static_cast<size_t>(k)].address), k};
  }
  std::sort(sort_entries.begin(), sort_entries.begin() + downlink_count,
            [](const sort_entry& a, const sort_entry& b) { return a.key < b.key; });
  // Each row is moved once: the rows are put in place cycle by cycle of
  // the order, one held aside while the others of its cycle move up.
  for (int32_t start = 0; start < downlink_count; ++start) {
    if (sort_entries[static_cast<size_t>(start)].row < 0) continue;
    downlink held = downlink_table[static_cast<size_t>(start)];
    int32_t at = start;
    for (;;) {
      int32_t from = sort_entries[static_cast<size_t>(at)].row;
      sort_entries[static_cast<size_t>(at)].row = -1;
      if (from == start) {
        downlink_table[static_cast<size_t>(at)] = held;
        break;
      }
      downlink_table[static_cast<size_t>(at)] = downlink_table[static_cast<size_t>(from)];
      at = from;
    }
  }
  index_rows();
}

void sum_downlinks() {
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
    if (node_shown(downlink_table[k].address)) downlink_table[kept++] = downlink_table[k];
  }
  downlink_count = kept;
  index_rows();
  sum_downlinks();
}

}  // namespace pendrix
