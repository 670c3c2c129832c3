// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "base/problems.h"
#include "scan/downlinks.h"
#include "support/scan_fixture.h"

namespace pendrix {
namespace {

using test::row;
using test::table_rows;

// Checks the global downlink table: add_tally merges a tally into the row of its address or opens
// a new row, sort_downlinks puts rows in address order, sum_downlinks computes the totals, and
// reset_downlinks empties everything. tally() builds the input; it clears the record first, so
// that fields it does not take hold defined values, and copies flags with the size of the field,
// so the literal must be at least that long with its NUL. Tests that check the order of several
// rows sort before they read them. Table, totals and problem list are shared state, so each test
// starts from a reset.
downlink tally(int16_t zone, int16_t net, int16_t node, int16_t point, int32_t files, int64_t bytes,
               int16_t days, const char* flags) {
  downlink d;
  clear_downlink(d);
  d.address = fido_addr{zone, net, node, point};
  d.files = files;
  d.bytes = bytes;
  d.days = days;
  std::memcpy(d.flags, flags, sizeof d.flags);
  return d;
}

// GoogleTest runs TearDown even when an ASSERT has ended the test early, so a full table or a
// reported overflow does not reach the next test.
class DownlinkTable : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_problems();
    reset_downlinks();
  }
  void TearDown() override {
    clear_problems();
    reset_downlinks();
  }
};

TEST_F(DownlinkTable, ResetEmptiesEverySlot) {
  add_tally(tally(2, 500, 100, 0, 3, 1000, 4, "----H --"));
  // Makes the totals 3 and 1000, so that the zeros checked below can only come from the reset.
  sum_downlinks();
  reset_downlinks();
  EXPECT_EQ(downlink_count, 0);
  EXPECT_EQ(total_files, 0);
  EXPECT_EQ(total_bytes, 0);
  EXPECT_EQ(downlinks_dropped, 0);
  // Goes through the whole array, not just the rows in use, since a later row must not inherit old
  // counts or flags.
  for (const downlink& d : downlink_table) {
    ASSERT_EQ(test::addr_text(d.address), "0:0/0.0");
    ASSERT_EQ(d.files, 0);
    ASSERT_EQ(d.bytes, 0);
    ASSERT_EQ(d.days, 0);
    ASSERT_STREQ(d.flags, "----- --");
  }
}

// The two tallies for 2:500/100.0 become one row: 3 + 2 files, 1000 + 500 bytes, the larger of 4
// and 9 days, and the letters of both, H and C. Point 1 of the same node is a destination of its
// own.
TEST_F(DownlinkTable, WorkedExampleMergesAndKeepsOrder) {
  add_tally(tally(2, 500, 100, 0, 3, 1000, 4, "----H --"));
  add_tally(tally(1, 100, 1, 0, 1, 0, 0, "C---- --"));
  add_tally(tally(2, 500, 100, 0, 2, 500, 9, "C---- --"));
  add_tally(tally(2, 500, 100, 1, 0, 0, 0, "----H --"));
  sort_downlinks();
  const std::vector<row> expected = {
      {"1:100/1.0", 1, 0, 0, "C---- --"},
      {"2:500/100.0", 5, 1500, 9, "C---H --"},
      {"2:500/100.1", 0, 0, 0, "----H --"},
  };
  EXPECT_EQ(table_rows(), expected);
  EXPECT_EQ(downlink_count, 3);
}

// Fields compare as signed numbers in the order zone, net, node, point, so zone -3 comes first and
// 2:500/100.-2 stands before 2:500/100.0.
TEST_F(DownlinkTable, InsertionPlacesEveryAddressInOrder) {
  // Each tally goes in at its place; the order of arrival is scrambled on
  // purpose so that front, middle and end insertions all happen.
  const fido_addr arrivals[] = {
      {2, 500, 101, 0}, {2, 500, 100, 1}, {3, 1, 1, 0},   {2, 500, 100, 0}, {1, 1, 1, 0},
      {2, -1, 5, 0},    {2, 0, 0, 0},     {-3, 7, 7, 7},  {2, 500, 100, -2}, {2, 32767, 1, 0},
  };
  for (const fido_addr& a : arrivals) add_tally(tally(a.zone, a.net, a.node, a.point, 1, 1, 0, "----- --"));
  sort_downlinks();
  const std::vector<std::string> expected = {
      "-3:7/7.7",    "1:1/1.0",       "2:-1/5.0",      "2:0/0.0",     "2:500/100.-2",
      "2:500/100.0", "2:500/100.1",   "2:500/101.0",   "2:32767/1.0", "3:1/1.0",
  };
  std::vector<std::string> got;
  for (const row& r : table_rows()) got.push_back(r.addr);
  EXPECT_EQ(got, expected);
}

// In the last case 60000 files exceed the signed 16-bit limit of 32767, and 4000000000 bytes
// exceed the signed 32-bit limit of 2147483647.
TEST_F(DownlinkTable, MergeRules) {
  struct merge_case {
    const char* what;
    std::vector<downlink> tallies;
    row expected;
  };
  const merge_case cases[] = {
      {"a tally with nothing counted adds only its flag letters",
       {tally(2, 1, 1, 0, 4, 400, 7, "----H --"), tally(2, 1, 1, 0, 0, 0, 0, "C---- --")},
       {"2:1/1.0", 4, 400, 7, "C---H --"}},
      {"days is the largest, never the sum",
       {tally(2, 1, 1, 0, 1, 1, 5, "----- --"), tally(2, 1, 1, 0, 1, 1, 3, "----- --"),
        tally(2, 1, 1, 0, 1, 1, 6, "----- --")},
       {"2:1/1.0", 3, 3, 6, "----- --"}},
      {"a set position stays set, the bundle mark included",
       {tally(2, 1, 1, 0, 0, 0, 0, "-I--- B-"), tally(2, 1, 1, 0, 0, 0, 0, "--D-- --")},
       {"2:1/1.0", 0, 0, 0, "-ID-- B-"}},
      {"counts past 16 bits and bytes past 32 bits do not wrap",
       {tally(2, 1, 1, 0, 30000, 2000000000LL, 0, "----- --"),
        tally(2, 1, 1, 0, 30000, 2000000000LL, 0, "----- --")},
       {"2:1/1.0", 60000, 4000000000LL, 0, "----- --"}},
  };
  for (const merge_case& c : cases) {
    reset_downlinks();
    for (const downlink& t : c.tallies) add_tally(t);
    // Stops here if the tallies did not end up in one row, so that table_rows()[0] below exists.
    ASSERT_EQ(downlink_count, 1) << c.what;
    EXPECT_EQ(table_rows()[0], c.expected) << c.what;
  }
}

TEST_F(DownlinkTable, TotalsCountEveryRowInUse) {
  sum_downlinks();
  EXPECT_EQ(total_files, 0);
  EXPECT_EQ(total_bytes, 0);
  add_tally(tally(2, 1, 1, 0, 3, 1000, 0, "----- --"));
  add_tally(tally(2, 1, 2, 0, 0, 0, 0, "----- --"));
  sum_downlinks();
  EXPECT_EQ(downlink_count, 2);
  EXPECT_EQ(total_files, 3);
  EXPECT_EQ(total_bytes, 1000);
  add_tally(tally(2, 1, 3, 0, 70000, 3000000000LL, 0, "----- --"));
  // The totals are computed afresh, not added to the earlier ones: 3 + 0 + 70000 gives 70003
  // files, where adding to the old total would give 70006.
  sum_downlinks();
  EXPECT_EQ(total_files, 70003);
  EXPECT_EQ(total_bytes, 3000001000LL);
}

TEST_F(DownlinkTable, DestinationsBeyondTheCapacityAreDroppedAndReported) {
  // Every other address, so that the tallies past the capacity fall both
  // between rows and after the last one.
  for (int i = 0; i < downlink_capacity; ++i) {
    // Each i has its own address, and the nodes are all even: i = 1234 gives 2:1/468. The odd
    // nodes are the gaps that a tally can fall into.
    add_tally(tally(2, static_cast<int16_t>(i / 1000), static_cast<int16_t>(2 * (i % 1000)), 0, 1, 10, 0,
                    "----- --"));
  }
  ASSERT_EQ(downlink_count, downlink_capacity);
  EXPECT_EQ(problem_count(), 0);
  sort_downlinks();
  // Kept for comparison: an insertion into the full table that moved rows up would push this one
  // out.
  const row last_before = table_rows().back();

  add_tally(tally(2, 0, 1, 0, 1, 10, 0, "----- --"));    // would go between rows
  add_tally(tally(9, 9, 9, 0, 1, 10, 0, "----- --"));    // would go after the last
  add_tally(tally(1, 0, 0, 0, 1, 10, 0, "----- --"));    // would go first
  add_tally(tally(2, 0, 4, 0, 5, 50, 3, "C---- --"));    // exists: merged all the same
  EXPECT_EQ(downlink_count, downlink_capacity);
  // Only tallies that need a new row are dropped. The one for 2:0/4.0 finds its row and merges,
  // making 1 + 5 files and 10 + 50 bytes.
  EXPECT_EQ(downlinks_dropped, 3);
  EXPECT_EQ(problem_count(), 1) << "the overflow is reported once";
  EXPECT_NE(std::string(problem_text(0)).find("10000"), std::string::npos) << problem_text(0);
  sort_downlinks();

  EXPECT_EQ(table_rows().back(), last_before) << "nothing was shifted out of the last slot";
  std::vector<row> rows = table_rows();
  EXPECT_EQ(rows[0], (row{"2:0/0.0", 1, 10, 0, "----- --"}));
  EXPECT_EQ(rows[2], (row{"2:0/4.0", 6, 60, 3, "C---- --"}));
  // A strict less-than also shows that no address has two rows.
  for (int32_t i = 1; i < downlink_count; ++i) {
    ASSERT_LT(compare_addr(downlink_table[i - 1].address, downlink_table[i].address), 0) << i;
  }
  sum_downlinks();
  // One file for each row from the filling loop and 5 from the merged tally; the three dropped
  // ones add nothing.
  EXPECT_EQ(total_files, downlink_capacity + 5);
}

// A full table of destinations that come in random order, each twice or
// more: the rows once sorted are those of a table kept in order all along
// (here a map), every address is found where it stands, and tallies that
// come after the sort merge into the right rows.
TEST_F(DownlinkTable, ATableFilledInRandomOrderSortsOnceIntoAddressOrder) {
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 rng(25);
  auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  auto key = [](const fido_addr& a) { return std::make_tuple(a.zone, a.net, a.node, a.point); };
  std::map<std::tuple<int16_t, int16_t, int16_t, int16_t>, row> expected;
  std::vector<fido_addr> addresses;
  // The loop ends only if the ranges hold at least downlink_capacity distinct addresses. 7 zones,
  // 44 nets and 62 nodes make 19096 even with point 0 alone; narrowing them can make it run
  // forever.
  while (addresses.size() < static_cast<size_t>(downlink_capacity)) {
    // Small ranges, so that neighbours differ in one field only, and
    // signed fields on both sides of zero.
    fido_addr a{static_cast<int16_t>(pick(-2, 4)), static_cast<int16_t>(pick(-3, 40)),
                static_cast<int16_t>(pick(-1, 60)), static_cast<int16_t>(pick(0, 5) == 0 ? pick(-1, 3) : 0)};
    if (expected.count(key(a)) != 0) continue;
    expected[key(a)] = row{test::addr_text(a), 0, 0, 0, "----- --"};
    addresses.push_back(a);
  }
  std::vector<fido_addr> arrivals = addresses;
  // The first 3000 addresses arrive a second time, and the shuffle spreads the repeats, so merging
  // happens while the table is still unsorted.
  arrivals.insert(arrivals.end(), addresses.begin(), addresses.begin() + 3000);
  std::shuffle(arrivals.begin(), arrivals.end(), rng);
  for (const fido_addr& a : arrivals) {
    int16_t days = static_cast<int16_t>(pick(0, 999));
    add_tally(tally(a.zone, a.net, a.node, a.point, 1, 7, days, "----- --"));
    row& r = expected[key(a)];
    r.files += 1;
    r.bytes += 7;
    if (r.days < days) r.days = days;
  }
  ASSERT_EQ(downlink_count, downlink_capacity);
  sort_downlinks();
  std::vector<row> want;
  // The map iterates in the order of its tuple keys, zone first and point last, which is the order
  // the sorted table must have.
  for (const auto& [k, r] : expected) want.push_back(r);
  ASSERT_EQ(table_rows(), want);
  for (int32_t i = 0; i < downlink_count; ++i) {
    ASSERT_EQ(find_row(downlink_table[static_cast<size_t>(i)].address), i);
  }
  // The zones drawn above end at 4, so this address cannot be in the table.
  EXPECT_EQ(find_row(fido_addr{9, 9, 9, 9}), -1);
  // Index 1234 lies within the 3000 repeated addresses, so this row already has 2 files. The late
  // tally is not entered in expected, hence the + 5 below, which makes 7.
  const fido_addr late = addresses[1234];
  add_tally(tally(late.zone, late.net, late.node, late.point, 5, 0, 0, "C---- --"));
  EXPECT_EQ(downlink_table[static_cast<size_t>(find_row(late))].files, expected[key(late)].files + 5);
  EXPECT_EQ(downlink_count, downlink_capacity);
  EXPECT_EQ(problem_count(), 0);
}

}  // namespace
}  // namespace pendrix

namespace pendrix {
namespace {

// What a tally tells beside the report's figures merges as documented:
// counts summed, busy and calling kept once set, the later hold, and the
// row's own last try kept over a later tally's.
TEST(DownlinkTableStates, MergingCombinesTheStateFields) {
  // This test does not use the DownlinkTable fixture, so it has to clear the shared state itself.
  clear_problems();
  reset_downlinks();
  downlink first = tally(2, 500, 100, 0, 2, 300, 1, "----H --");
  first.missing = 1;
  first.packets = 1;
  first.packet_bytes = 100;
  first.held_until = 2000;
  downlink second = tally(2, 500, 100, 0, 3, 50, 0, "C---- B-");
  second.missing = 2;
  second.packets = 2;
  second.packet_bytes = 50;
  second.busy = true;
  // Earlier than the 2000 of the first tally, so the merge must not let it replace the later time;
  // the third tally's 3000 then must.
  second.held_until = 1000;
  std::strcpy(second.last_try, "Connection refused");
  downlink third = tally(2, 500, 100, 0, 0, 0, 0, "----- --");
  third.calling = true;
  third.held_until = 3000;
  std::strcpy(third.last_try, "Timeout!");
  add_tally(first);
  add_tally(second);
  add_tally(third);
  ASSERT_EQ(downlink_count, 1);
  const downlink& row = downlink_table[0];
  EXPECT_EQ(row.files, 5);
  // Just 300 + 50: packet_bytes has its own sum and is not added to bytes.
  EXPECT_EQ(row.bytes, 350);
  EXPECT_STREQ(row.flags, "C---H B-");
  EXPECT_EQ(row.missing, 3);
  EXPECT_EQ(row.packets, 3);
  EXPECT_EQ(row.packet_bytes, 150);
  EXPECT_TRUE(row.busy);
  EXPECT_TRUE(row.calling);
  EXPECT_EQ(row.held_until, 3000);
  // The first tally brought no text, so the second one's filled the field, and the third's
  // "Timeout!" must not replace it.
  EXPECT_STREQ(row.last_try, "Connection refused");
  // The lookup works here although sort_downlinks has not been called since the row was added.
  EXPECT_EQ(find_row(fido_addr{2, 500, 100, 0}), 0);
  EXPECT_EQ(find_row(fido_addr{2, 500, 100, 1}), -1);
  reset_downlinks();
}

}  // namespace
}  // namespace pendrix
