// SPDX-License-Identifier: GPL-2.0-or-later
// The point directories of a zone directory are found by the same listing
// that finds its flow files, and by a listing of their own when there are
// more names than that listing keeps; the table must be the same either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// A zone directory with `count` point directories of boss 2:100/1, each
// with one flow file that lists one 7-byte file; a node flow file and a
// plain file and a dangling link named like point directories beside them.
std::vector<test::row> many_points(const std::string& root, int count) {
  test::write_file(root + "/file", "1234567");
  test::write_file(root + "/out/00640002.hlo", root + "/file\n");
  test::write_file(root + "/out/00640003.pnt", "not a directory");
  EXPECT_EQ(::symlink("nowhere", (root + "/out/00640004.pnt").c_str()), 0);
  std::vector<test::row> rows;
  for (int p = 1; p <= count; ++p) {
    char flow[64];
    std::snprintf(flow, sizeof flow, "/out/00640001.pnt/%08x.clo", p);
    test::write_file(root + flow, root + "/file\n");
    rows.push_back({"2:100/1." + std::to_string(p), 1, 7, 0, "C---- --"});
  }
  rows.push_back({"2:100/2.0", 1, 7, 0, "----H --"});
  return rows;
}

TEST(WalkPoints, EveryPointDirectoryIsReadWhetherTheListingKeptItOrNot) {
  // 40 names fit what the flow-file listing keeps; 2,000 names of 13 bytes
  // do not, and the point pass lists the directory itself.
  for (int count : {40, 2000}) {
    SCOPED_TRACE(count);
    test::temp_dir dir = test::make_temp_dir();
    ASSERT_FALSE(dir.path.empty());
    std::vector<test::row> expected = many_points(dir.path, count);
    {
      test::time_guard zone("UTC");
      test::configure("OUTBOUND " + dir.path + "/out\nMAXZONE 1\n");
      walk_outbound();
    }
    std::vector<test::row> rows = test::table_rows();
    // The expected rows were made in address order.
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(problem_count(), 0);
    test::remove_temp_dir(dir);
    reset_config();
    build_routes();
    clear_problems();
  }
}

}  // namespace
}  // namespace pendrix
