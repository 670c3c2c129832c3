// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "output/hold_report.h"
#include "output/poll_limits.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/run_state.h"
#include "scan/downlinks.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

struct row_spec {
  fido_addr addr;
  int16_t days;
  int32_t files;
  int64_t bytes;
  const char* flags;
};

downlink make_row(const row_spec& r) {
  downlink d;
  clear_downlink(d);
  d.address = r.addr;
  d.days = r.days;
  d.files = r.files;
  d.bytes = r.bytes;
  std::memcpy(d.flags, r.flags, 8);
  return d;
}

// The table as the scan leaves it, totals formed.
void fill_table(const std::vector<row_spec>& rows) {
  reset_downlinks();
  total_files = 0;
  total_bytes = 0;
  for (const row_spec& r : rows) {
    downlink_table[downlink_count++] = make_row(r);
    total_files += r.files;
    total_bytes += r.bytes;
  }
}

// Nodes 2:500/1 to 2:500/n, one file of 100 bytes each, on hold.
std::vector<row_spec> node_rows(int n) {
  std::vector<row_spec> rows;
  for (int k = 1; k <= n; ++k) {
    rows.push_back({{2, 500, static_cast<int16_t>(k), 0}, 1, 1, 100, "----H --"});
  }
  return rows;
}

// Tue Jan 02 07:05:09 1996.
void set_start_time() { now = calendar_time{9, 5, 7, 2, 0, 96, 2, 1, 0}; }

std::string fixture(const std::string& name) {
  return test::read_file(std::string(PENDRIX_FIXTURES) + "/report/" + name);
}

class HoldReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    report_ = dir_.path + "/hold.txt";
    clear_problems();
    set_start_time();
  }
  void TearDown() override { test::remove_temp_dir(dir_); }

  // A configuration naming the report in the temporary directory.
  void configure(const std::string& extra) {
    test::load_config_text("ASCFILE " + report_ + "\n" + extra);
  }

  test::temp_dir dir_;
  std::string report_;
};

struct fixture_case {
  const char* what;
  const char* config;
  std::vector<row_spec> rows;
  const char* file;
};

TEST_F(HoldReport, MatchesTheLayoutByteForByte) {
  const fixture_case cases[] = {
      {"an empty table", "", {}, "empty.txt"},
      {"points, a negative net, names, an exact limit, a row left out, wide figures",
       "SYSOP Joe_Smith\nSEPARATE 0\nNETMAIL /nowhere\nNETLIMF 10\n"
       "name 2:500/100 Joe_Smith_Second\nNAME 2:500/100 Other_Name\nNAME 2:500/100.1 Point_One\n"
       "NAME 2:500/101\n",
       {{{1, 100, 1, 0}, 4, 3, 1000, "----H --"},
        {{2, 500, 100, 0}, 12, 10, 345678, "C---H --"},
        {{2, 500, 100, 1}, 0, 9, 999, "----H --"},
        {{2, static_cast<int16_t>(65000), 5, 0}, 1, 1, 10, "---N- --"},
        {{2, 600, 1, 0}, 0, 0, 0, "----H --"},
        {{3, 1, 1, 0}, 999, 1234567, 12345678901234LL, "-I--- B-"}},
       "rows.txt"},
      {"SEPARATE 5 with twelve rows", "", node_rows(12), "separate5_twelve.txt"},
      {"SEPARATE 5 with exactly five rows", "SEPARATE 5\n", node_rows(5), "separate5_five.txt"},
      {"SEPARATE 2 with the last row left out",
       "SEPARATE 2\n",
       {{{2, 500, 1, 0}, 1, 1, 100, "----H --"},
        {{2, 500, 2, 0}, 1, 1, 100, "----H --"},
        {{2, 500, 3, 0}, 0, 0, 0, "----H --"}},
       "separate2_last_left_out.txt"},
      {"BMODE K",
       "BMODE K\n",
       {{{2, 500, 1, 0}, 1, 1, 1500, "----H --"}, {{2, 500, 2, 0}, 1, 1, 999, "----H --"}},
       "bmode_k.txt"},
  };
  for (const fixture_case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.config);
    fill_table(c.rows);
    ASSERT_TRUE(write_hold_report());
    std::string expected = fixture(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_EQ(test::read_file(report_), expected);
    EXPECT_EQ(problem_count(), 0);
  }
}

TEST_F(HoldReport, NetmailMarkGoesIntoTheTableOnlyWithANetmailLine) {
  struct mark_case {
    const char* what;
    const char* config;
    int16_t netlimf;  // set after the configuration, which reads it only with NETMAIL
    const char* expected_flags[3];
  };
  // The third row has nothing counted, so it gets no line, and no mark
  // either: the report marks only the rows it writes.
  const mark_case cases[] = {
      {"NETMAIL and NETLIMF 10", "NETMAIL /nowhere\n", 10, {"----H -N", "----H --", "----H --"}},
      {"NETLIMF 10 without NETMAIL", "", 10, {"----H --", "----H --", "----H --"}},
      {"NETMAIL and NETLIMF 0", "NETMAIL /nowhere\n", 0, {"----H -N", "----H -N", "----H --"}},
  };
  for (const mark_case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.config);
    settings.netlimf = c.netlimf;
    fill_table({{{2, 500, 1, 0}, 1, 10, 100, "----H --"},
                {{2, 500, 2, 0}, 1, 9, 100, "----H --"},
                {{2, 500, 3, 0}, 0, 0, 0, "----H --"}});
    ASSERT_TRUE(write_hold_report());
    for (int k = 0; k < 3; ++k) EXPECT_STREQ(downlink_table[k].flags, c.expected_flags[k]) << k;
  }
}

TEST(OverLimit, EachLimitIsReachedAtItsValue) {
  struct limit_case {
    const char* what;
    int16_t netlimf, netlimd;
    int32_t netlimk, byte_unit;
    int16_t days;
    int32_t files;
    int64_t bytes;
    bool over;
  };
  const limit_case cases[] = {
      {"no limits", -1, -1, -1, 1, 999, 100000, 1LL << 40, false},
      {"files equal to the limit", 10, -1, -1, 1, 0, 10, 0, true},
      {"files below the limit", 10, -1, -1, 1, 0, 9, 0, false},
      {"files beyond 16 bits against the limit", 10, -1, -1, 1, 0, 70000, 0, true},
      {"days equal to the limit", -1, 7, -1, 1, 7, 0, 0, true},
      {"days below the limit", -1, 7, -1, 1, 6, 0, 0, false},
      {"bytes equal to the limit", -1, -1, 1000, 1, 0, 0, 1000, true},
      {"bytes below the limit", -1, -1, 1000, 1, 0, 0, 999, false},
      {"kilobytes: 4,999 bytes is 4 units", -1, -1, 5, 1000, 0, 0, 4999, false},
      {"kilobytes: 5,000 bytes is 5 units", -1, -1, 5, 1000, 0, 0, 5000, true},
      {"bytes beyond 32 bits", -1, -1, 2000000, 1000, 0, 0, 5000000000LL, true},
      {"a limit of 0 holds for an empty row", 0, -1, -1, 1, 0, 0, 0, true},
      {"any one limit is enough", 100, 100, 1, 1, 0, 0, 1, true},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_config();
    settings.netlimf = c.netlimf;
    settings.netlimd = c.netlimd;
    settings.netlimk = c.netlimk;
    settings.byte_unit = c.byte_unit;
    downlink row = make_row({{2, 500, 1, 0}, c.days, c.files, c.bytes, "----H --"});
    EXPECT_EQ(over_limit(row), c.over);
  }
}

TEST(FindDownlinkName, FirstMatchingNameLineWins) {
  struct name_case {
    const char* what;
    const char* config;
    fido_addr addr;
    const char* name;  // null for none
  };
  const name_case cases[] = {
      {"underscores become blanks, 14 characters kept",
       "NAME 2:500/100 Joe_Smith_Second\n",
       {2, 500, 100, 0},
       "Joe Smith Seco"},
      {"the first of two lines wins",
       "NAME 2:500/100 First\nNAME 2:500/100 Second\n",
       {2, 500, 100, 0},
       "First"},
      {"the keyword in lower case", "name 2:500/100 Lower\n", {2, 500, 100, 0}, "Lower"},
      {"a missing point reads as 0", "NAME 2:500/100 Node\n", {2, 500, 100, 1}, nullptr},
      {"an explicit point",
       "NAME 2:500/100 Node\nNAME 2:500/100.1 Point\n",
       {2, 500, 100, 1},
       "Point"},
      {"no blank after the address names nothing",
       "NAME 2:500/100\nNAME 2:500/100 Later\n",
       {2, 500, 100, 0},
       "Later"},
      {"the keyword alone names nothing", "NAME\n", {0, 0, 0, 0}, nullptr},
      {"other lines are passed over", "NETMAIL /x\nNAME 1:1/1 One\n", {1, 1, 1, 0}, "One"},
      {"no line for the address", "NAME 1:1/1 One\n", {1, 1, 2, 0}, nullptr},
      {"tabs before the address", "NAME\t\t2:500/100 Joe\n", {2, 500, 100, 0}, "Joe"},
      {"a tab ends the address, tabs before the name", "NAME 2:500/100\t\tJoe_Q\n", {2, 500, 100, 0}, "Joe Q"},
      {"an address that is not whole names nothing, not zone 0",
       "NAME 500/100 Joe\nNAME 2:5020.1234 Ann\n", {0, 500, 100, 0}, nullptr},
      {"... nor the node it was cut to", "NAME 2:5020.1234 Ann\n", {2, 0, 5020, 1234}, nullptr},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::load_config_text(c.config);
    char name[15] = "untouched";
    bool found = find_downlink_name(c.addr, name);
    if (c.name == nullptr) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST_F(HoldReport, ReplacesThroughASymbolicLinkAndKeepsThePermissionBits) {
  std::string real = dir_.path + "/bulletins/hold.txt";
  test::write_file(real, "old report");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("bulletins/hold.txt", report_.c_str()), 0);
  configure("");
  fill_table({});

  ASSERT_TRUE(write_hold_report());
  struct stat st;
  ASSERT_EQ(::lstat(report_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is kept";
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(test::read_file(real), fixture("empty.txt"));
  EXPECT_EQ(test::dir_names(dir_.path + "/bulletins"), std::vector<std::string>{"hold.txt"});
}

TEST_F(HoldReport, ANewReportLeavesNothingElseBehind) {
  configure("");
  fill_table({});
  ASSERT_TRUE(write_hold_report());
  EXPECT_EQ(test::dir_names(dir_.path), std::vector<std::string>{"hold.txt"});
}

TEST_F(HoldReport, AReportThatCannotBeCreatedIsTold) {
  struct failure_case {
    const char* what;
    std::string config;
    const char* told;  // part of the problem line
  };
  const failure_case cases[] = {
      {"no ASCFILE line", "SYSOP x\n", "ASCFILE names no file"},
      {"the keyword alone", "ASCFILE\n", "ASCFILE names no file"},
      {"a directory that does not exist", "ASCFILE " + dir_.path + "/missing/hold.txt\n",
       "No such file or directory"},
      {"a directory in its place", "ASCFILE " + dir_.path + "\n", "Is a directory"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_problems();
    test::load_config_text(c.config);
    fill_table({});
    EXPECT_FALSE(write_hold_report());
    ASSERT_EQ(problem_count(), 1);
    EXPECT_NE(std::string(problem_text(0)).find(c.told), std::string::npos) << problem_text(0);
  }
  EXPECT_TRUE(test::dir_names(dir_.path).empty());
}

TEST_F(HoldReport, AFullDiskLeavesTheOldReportAsItWas) {
  test::write_file(report_, "old report");
  configure("");
  fill_table({});

  // A file size limit below the report's 1,120 bytes makes the writes fail
  // as a full disk would.
  bool written = true;
  test::with_file_size_limit(500, [&] { written = write_hold_report(); });

  EXPECT_FALSE(written);
  EXPECT_EQ(test::read_file(report_), "old report");
  EXPECT_EQ(test::dir_names(dir_.path), std::vector<std::string>{"hold.txt"});
  ASSERT_EQ(problem_count(), 1);
  std::string told = problem_text(0);
  EXPECT_NE(told.find(report_), std::string::npos) << told;
  EXPECT_NE(told.find(std::strerror(EFBIG)), std::string::npos) << told;
}

}  // namespace
}  // namespace pendrix
