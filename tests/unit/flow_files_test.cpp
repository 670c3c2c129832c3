// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <linux/magic.h>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "platform/files.h"
#include "base/problems.h"
#include "scan/downlinks.h"
#include "scan/flow_files.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

using test::row;
using test::table_rows;

// Checks how flow files become rows of the downlink table: the name gives address and flavour, the
// lines give file count, bytes and age. The line tests write flow files to a temporary directory,
// change into it, call read_flow_files and sort_downlinks, and compare what table_rows returns.
// They share globals such as dir_zone, settings and the problem list, so reset_scan comes before
// each scan and the fixture resets configuration and problems afterwards. Two tests work below
// that level: one calls flow_name_address alone, the other drives the line reader while its file
// is cut or removed.
struct name_case {
  const char* name;
  bool point_mode;
  bool is_flow;
  const char* address;  // with dir_zone 2 and boss 500/100
  const char* flags;
};

TEST(FlowName, AddressAndFlavourFromTheName) {
  const name_case cases[] = {
      {"0064000A.CLO", false, true, "2:100/10.0", "C---- --"},
      {"0064000a.clo", false, true, "2:100/10.0", "C---- --"},
      {"0064000A.ILO", false, true, "2:100/10.0", "-I--- --"},
      {"0064000a.dlo", false, true, "2:100/10.0", "--D-- --"},
      {"0064000A.FLO", false, true, "2:100/10.0", "---N- --"},
      {"01f40064.hlo", false, true, "2:500/100.0", "----H --"},
      {"01F40064.HlO", false, true, "2:500/100.0", "----H --"},
      {"0064000A.OLO", false, true, "2:100/10.0", "----- --"},
      {"0064000A.NLO", false, true, "2:100/10.0", "----- --"},
      {"ffff0001.flo", false, true, "2:-1/1.0", "---N- --"},
      {"7fff8000.flo", false, true, "2:32767/-32768.0", "---N- --"},
      {"FFFF0003.HLO", true, true, "2:500/100.3", "----H --"},
      {"0000000a.clo", true, true, "2:500/100.10", "C---- --"},
      {"abcdef01.hlo", true, true, "2:500/100.-4351", "----H --"},
      // A name with fewer hex digits is read as far as they go.
      {"ABC.FLO", false, true, "2:2748/15.0", "---N- --"},
      {"00640001.PNT", false, false, "", ""},
      {"00640001.OUT", false, false, "", ""},
      {"00640001.HLO.BAK", false, false, "", ""},
      {"00640001.HL", false, false, "", ""},
      {".hlo", false, false, "", ""},
      {"README", false, false, "", ""},
  };
  dir_zone = 2;
  for (const name_case& c : cases) {
    downlink t;
    clear_downlink(t);
    // A stale count is planted so that the check below can tell a cleared tally from one left as
    // it was.
    t.files = 9;
    bool ok = flow_name_address(c.name, c.point_mode ? point_flow_dir(500, 100) : zone_flow_dir, t);
    EXPECT_EQ(ok, c.is_flow) << c.name;
    if (!ok || !c.is_flow) continue;
    EXPECT_EQ(test::addr_text(t.address), c.address) << c.name;
    EXPECT_EQ(std::string(t.flags), c.flags) << c.name;
    EXPECT_EQ(t.files, 0) << c.name << ": the tally starts empty";
  }
  // The zone is not in the name; it comes from the global dir_zone, so changing that alone must
  // change the address.
  dir_zone = 3;
  downlink t;
  ASSERT_TRUE(flow_name_address("00010002.HLO", zone_flow_dir, t));
  EXPECT_EQ(test::addr_text(t.address), "3:1/2.0") << "the zone is the directory's";
}

// A directory that holds one flow file at a time and the files its lines
// name, read the way the walk has the reader read it.
class FlowFileLines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    const std::pair<const char*, int> files[] = {
        {"old.pkt", 5}, {"a.pkt", 10}, {"mail.pkt", 20}, {"x.tic", 30}, {"X.TIC", 40}, {"music", 50},
        {"a~1.zip", 60}, {"sub/inner.pkt", 70},
    };
    // The sizes all differ, so a byte total shows which files were counted; x.tic and X.TIC are
    // separate files of 30 and 40 bytes.
    for (const auto& f : files) test::write_file(dir_.path + "/" + f.first, std::string(f.second, 'x'));
    ASSERT_EQ(::mkfifo((dir_.path + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_.path + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("a.pkt", (dir_.path + "/link").c_str()), 0);
  }
  void TearDown() override {
    test::remove_temp_dir(dir_);
    reset_config();
    clear_problems();
  }

  // Reads the fixture directory as the walk has the reader read it.
  void read_dir(bool point_mode) {
    // Relative lines in a flow file are looked up from the current directory, so the scan has to
    // run inside the fixture directory. The guard is declared before the chdir so that it has the
    // old directory to return to.
    test::cwd_guard back;
    ASSERT_EQ(::chdir(dir_.path.c_str()), 0);
    dir_zone = 2;
    read_flow_files(point_mode ? point_flow_dir(500, 100) : zone_flow_dir);
    // As the walk does when it ends: the rows in address order.
    sort_downlinks();
  }

  // Reads the directory with one flow file of the given text.
  row read_one(const std::string& text, bool ticfile, bool mailfile) {
    test::reset_scan("");
    // The two switches are set after reset_scan, so they hold whatever values the reset leaves
    // behind.
    settings.ticfile = ticfile;
    settings.mailfile = mailfile;
    std::string flow = dir_.path + "/01f40064.hlo";
    test::write_file(flow, text);
    read_dir(false);
    ::unlink(flow.c_str());
    // The flow file is already unlinked here, which keeps the next case from reading it too. The
    // rows are in memory and do not need it.
    std::vector<row> rows = table_rows();
    // This must be EXPECT, since ASSERT cannot be used in a function that returns a value. The
    // empty row returned below then makes the caller's comparisons fail instead of indexing an
    // empty vector.
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? row{} : rows[0];
  }

  test::temp_dir dir_;
};

struct line_case {
  const char* what;
  // A std::string and not a char pointer, because some cases hold NUL bytes and pass their length
  // explicitly.
  std::string text;
  bool ticfile;
  bool mailfile;
  int32_t files;
  int64_t bytes;
};

TEST_F(FlowFileLines, LineEndsPrefixesAndFilters) {
  const std::string long_name = "/" + std::string(5000, 'x');
  // "./" repeated up to the longest path the system takes, ending in a.pkt.
  std::string dots;
  while (dots.size() < static_cast<size_t>(PATH_MAX - 1 - 5)) dots += "./";
  // The loop stops at PATH_MAX - 6 characters, and the five of a.pkt bring the path to PATH_MAX -
  // 1, which leaves just the room for the closing NUL. With PATH_MAX at 4096 that is 4090 + 5 =
  // 4095.
  const std::string longest_path = dots + "a.pkt";
  ASSERT_EQ(longest_path.size(), static_cast<size_t>(PATH_MAX - 1));
  // Filters drop a line entirely, while a path that cannot be looked up still counts as one file
  // of no bytes. With both switches off, #a.pkt goes by its prefix and ^x.tic by its ending,
  // leaving a.pkt and mail.pkt: 2 files, 10 + 20 = 30 bytes. The filters also look past a NUL:
  // a.pkt, NUL, .tic is dropped for its ending, but x.tic, NUL, zz does not end in IC and counts
  // as one file.
  const line_case cases[] = {
      {"CR LF lines", "^a.pkt\r\n#mail.pkt\r\n", true, true, 2, 30},
      {"LF lines", "^a.pkt\n#mail.pkt\n", true, true, 2, 30},
      {"a last line without a line end keeps every character", "mail.pkt\na.pkt", true, true, 2, 30},
      {"a CR not before the LF is part of the path", "a.pkt\rx\n", true, true, 1, 0},
      {"a CR ending the last line without LF stays", "a.pkt\r", true, true, 1, 0},
      {"empty lines and bare prefixes name nothing", "\n\r\n#\n^\r\n#\r\n^", true, true, 0, 0},
      {"a blank is a path, of no file", " \n", true, true, 1, 0},
      {"only # and ^ are prefixes", "!a.pkt\n-a.pkt\n", true, true, 2, 0},
      {"a doubled prefix keeps the second", "^^a.pkt\n##a.pkt\n", true, true, 2, 0},
      {"~ anywhere in the path is not counted", "~a.pkt\na~1.zip\n^sub/~x\n#~\n", true, true, 0, 0},
      {"TIC names are counted when TICFILE is on", "x.tic\nX.TIC\nmusic\n", true, true, 3, 120},
      {"TICFILE off leaves out any path ending in IC, either case", "x.tic\nX.TIC\n^music\n#iC\n",
       false, true, 0, 0},
      {"TICFILE off: a one-character path after a prefix is tested as it is", "^C\na.pkt\n", false, true,
       2, 10},
      {"MAILFILE off leaves out # lines only", "#mail.pkt\n^a.pkt\nmail.pkt\n", true, false, 2, 30},
      {"both off", "#a.pkt\n^x.tic\n^a.pkt\nmail.pkt\n", false, false, 2, 30},
      {"a missing file is one file of no bytes, not the previous file's size", "mail.pkt\nmissing\n",
       true, true, 2, 20},
      {"a missing file before any other", "missing\na.pkt\n", true, true, 2, 10},
      {"a directory, a FIFO and a dangling link are files of no bytes", "sub\nfifo\ndangling\n", true,
       true, 3, 0},
      {"a link to a file counts the file", "link\n", true, true, 1, 10},
      {"relative paths start at the directory being read", "sub/inner.pkt\n^./a.pkt\n", true, true, 2,
       80},
      {"absolute paths", "^" + dir_.path + "/mail.pkt\r\n" + dir_.path + "/sub/inner.pkt\r\n", true,
       true, 2, 90},
      {"a path longer than the system takes", "^" + long_name + "\r\na.pkt\r\n", true, true, 2, 10},
      {"the longest path the system takes is looked up", "^" + longest_path + "\r\n" + longest_path +
       "\n", true, true, 2, 20},
      {"a long path ending in TIC, CR LF", long_name + ".tic\r\n", false, true, 0, 0},
      {"a long path ending in TIC, LF", long_name + ".TIC\n", false, true, 0, 0},
      {"a long path ending in TIC, no line end", long_name + ".TIC", false, true, 0, 0},
      {"a long path with ~ far out", long_name + "~" + long_name + "\n", true, true, 0, 0},
      {"a long # line with MAILFILE off", "#" + long_name + "\n", true, false, 0, 0},
      // A NUL cannot stand in a path: the line names no file, and its tests
      // read the whole line as stored.
      {"a NUL makes the line one file of no bytes", std::string("a.pkt\0x\n^a.pkt\0\n", 15), true, true, 2,
       0},
      {"TICFILE off reads the end after a NUL", std::string("a.pkt\0.tic\nx.tic\0zz\n", 19), false, true,
       1, 0},
      {"a ~ after a NUL leaves the line out", std::string("a.pkt\0~\n", 8), true, true, 0, 0},
      {"a NUL right after the prefix", std::string("#\0\n", 3), true, true, 1, 0},
  };
  for (const line_case& c : cases) {
    row r = read_one(c.text, c.ticfile, c.mailfile);
    // The row exists even when no line was counted, because the flow file's name alone creates it
    // with its address and flavour.
    EXPECT_EQ(r.addr, "2:500/100.0") << c.what;
    EXPECT_EQ(r.files, c.files) << c.what;
    EXPECT_EQ(r.bytes, c.bytes) << c.what;
    EXPECT_EQ(r.flags, "----H --") << c.what;
    // Missing, overlong and odd paths are ordinary content of a flow file and must not be reported
    // as problems.
    EXPECT_EQ(problem_count(), 0) << c.what;
  }
}

TEST_F(FlowFileLines, ALineWithANulGivesNoAge) {
  std::string old = dir_.path + "/old.pkt";
  struct timeval times[2] = {{std::time(nullptr) - 30L * 86400, 0}, {std::time(nullptr) - 30L * 86400, 0}};
  ASSERT_EQ(::utimes(old.c_str(), times), 0);
  // Read as a C string, this line would end at the NUL and find old.pkt, with its bytes and its 30
  // days. The second read, without the NUL, proves that the file really has that age.
  row r = read_one(std::string("old.pkt\0\n", 9), true, true);
  EXPECT_EQ(r.files, 1);
  EXPECT_EQ(r.bytes, 0);
  EXPECT_EQ(r.days, 0);
  r = read_one("old.pkt\n", true, true);
  EXPECT_EQ(r.days, 30) << "the same file without the NUL";
}

TEST_F(FlowFileLines, EntriesNamedLikeFlowFiles) {
  test::reset_scan("");
  test::write_file(dir_.path + "/00010001.clo", "a.pkt\n");
  test::write_file(dir_.path + "/00010001.HLO", "mail.pkt\n");  // same destination
  test::write_file(dir_.path + "/00010002.flo", "");            // nothing listed
  test::write_file(dir_.path + "/00010003.OUT", "a.pkt\n");     // a packet, not a flow file
  test::write_file(dir_.path + "/00010004.hlo.tmp", "a.pkt\n");
  // A directory, a FIFO and a dangling link must give no row although their names fit. Opening the
  // FIFO for reading could also block, as it has no writer.
  ASSERT_EQ(::mkdir((dir_.path + "/00010005.hlo").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir_.path + "/00010006.hlo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_.path + "/00010007.hlo").c_str()), 0);
  test::write_file(dir_.path + "/real.flo", "a.pkt\nmail.pkt\n");
  // A link to a regular file is followed, so it gives a row under its own name and flavour,
  // besides the row of real.flo itself.
  ASSERT_EQ(::symlink("real.flo", (dir_.path + "/00010008.dlo").c_str()), 0);
  read_dir(false);
  // The two files for 2:1/1 share one row: counts and bytes add up to 2 and 30, and the flags show
  // both C and H. The empty flow file still has a row.
  const std::vector<row> expected = {
      // real.flo: "REAL" and ".FLO" hold no hex digit where they are read.
      {"2:0/0.0", 2, 30, 0, "---N- --"},
      {"2:1/1.0", 2, 30, 0, "C---H --"},
      {"2:1/2.0", 0, 0, 0, "---N- --"},
      {"2:1/8.0", 2, 30, 0, "--D-- --"},
  };
  EXPECT_EQ(table_rows(), expected);
}

TEST_F(FlowFileLines, PointModeTakesTheBossFromTheWalk) {
  test::reset_scan("");
  test::write_file(dir_.path + "/FFFF0003.HLO", "a.pkt\n");
  test::write_file(dir_.path + "/0000000a.clo", "mail.pkt\n");
  read_dir(true);
  // Both rows carry the boss 500/100 passed to point_flow_dir, not the FFFF or 0000 in the names.
  // Point 3 comes before point 10, so the order is by number and not by text.
  const std::vector<row> expected = {
      {"2:500/100.3", 1, 10, 0, "----H --"},
      {"2:500/100.10", 1, 20, 0, "C---- --"},
  };
  EXPECT_EQ(table_rows(), expected);
}

struct age_case {
  const char* what;
  int64_t mtime;
  int days;
};

// One flow file per case, each for its own node, so that every age shows.
std::vector<row> read_ages(const std::string& dir, const std::vector<age_case>& cases) {
  test::reset_scan("");
  for (size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    // The index becomes the node in hex, so case 10 is 0001000a.hlo and is expected as 2:1/10.
    // After sorting, row i belongs to case i.
    std::snprintf(name, sizeof name, "0001%04zx.hlo", i);
    std::string listed = "file" + std::to_string(i);
    test::write_file(dir + "/" + name, "^" + listed + "\n");
    test::write_file(dir + "/" + listed, "12345");
    // The time is set after writing, since writing the file would bring it back to the present.
    test::set_mtime(dir + "/" + listed, cases[i].mtime);
  }
  {
    test::cwd_guard back;
    EXPECT_EQ(::chdir(dir.c_str()), 0);
    dir_zone = 2;
    read_flow_files(zone_flow_dir);
    sort_downlinks();
  }
  // Only the flow files are removed. The listed files stay, and the tmpfs test still looks at
  // file0 after this returns.
  for (size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "0001%04zx.hlo", i);
    ::unlink((dir + "/" + name).c_str());
  }
  return table_rows();
}

void expect_ages(const std::vector<row>& rows, const std::vector<age_case>& cases) {
  // A wrong row count has to stop here, because the loop indexes rows by the number of cases.
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i].addr, "2:1/" + std::to_string(i) + ".0") << cases[i].what;
    EXPECT_EQ(rows[i].days, cases[i].days) << cases[i].what;
    EXPECT_EQ(rows[i].files, 1) << cases[i].what;
    EXPECT_EQ(rows[i].bytes, 5) << cases[i].what;
  }
}

TEST_F(FlowFileLines, AgesInWholeLocalDays) {
  const int64_t now = test::utc_time(2024, 6, 15, 12, 0, 0);
  test::time_guard when("UTC", now);
  // Ages count calendar days, not spans of 24 hours: 23:59:59 yesterday is about twelve hours ago
  // but one day old. They are held between 0 and 999, so the future gives 0 and 1000 days gives
  // 999. The 1901 file is more than 44,000 days old, past what a signed 16-bit number holds, and
  // must still give 999.
  const std::vector<age_case> cases = {
      {"written this morning", test::utc_time(2024, 6, 15, 8, 0, 0), 0},
      {"written at midnight today", test::utc_time(2024, 6, 15, 0, 0, 0), 0},
      {"written in a second", now + 1, 0},
      {"yesterday, late", test::utc_time(2024, 6, 14, 23, 59, 59), 1},
      {"two days ago, just after midnight", test::utc_time(2024, 6, 13, 0, 0, 0), 2},
      {"998 days ago", now - 998LL * 86400, 998},
      {"999 days ago", now - 999LL * 86400, 999},
      {"1000 days ago", now - 1000LL * 86400, 999},
      {"three years ago", test::utc_time(2021, 6, 15, 12, 0, 0), 999},
      {"in 1901, older than 16 bits of days", test::utc_time(1901, 12, 20, 0, 0, 0), 999},
      {"in 1980", test::utc_time(1980, 1, 1, 0, 0, 0), 999},
      {"three days in the future", now + 3LL * 86400, 0},
      {"in 2100", test::utc_time(2100, 1, 1, 0, 0, 0), 0},
  };
  expect_ages(read_ages(dir_.path, cases), cases);
}

TEST_F(FlowFileLines, AgeCountsFromOneSecondPastMidnight) {
  const std::vector<age_case> cases = {
      {"yesterday morning", test::utc_time(2024, 6, 14, 10, 0, 0), 0},
  };
  {
    // At exactly 00:00:00 a file of the day before is still 0 days old; one second later the same
    // file is 1 day old.
    test::time_guard when("UTC", test::utc_time(2024, 6, 15, 0, 0, 0));
    expect_ages(read_ages(dir_.path, cases), cases);
  }
  {
    test::time_guard when("UTC", test::utc_time(2024, 6, 15, 0, 0, 1));
    const std::vector<age_case> one = {{"yesterday morning, a second later", cases[0].mtime, 1}};
    expect_ages(read_ages(dir_.path, one), one);
  }
}

TEST_F(FlowFileLines, SummerTimeDoesNotShiftAges) {
  // Central European time with its summer rule, written out so that no zone
  // database is needed. Half an hour into 2 July, a file of 1 July is a
  // day old; taking its midnight as winter time would make it 0.
  test::time_guard when("CET-1CEST,M3.5.0,M10.5.0/3", test::utc_time(2024, 7, 1, 22, 30, 0));
  // The clock stands at 22:30 UTC, which is 00:30 on 2 July in local summer time. The file of
  // 21:30 UTC on 30 June was written at 23:30 local time, still 30 June, and is two days old;
  // counted in UTC dates it would be one.
  const std::vector<age_case> cases = {
      {"1 July, summer time", test::utc_time(2024, 7, 1, 10, 0, 0), 1},
      {"2 July, just after local midnight", test::utc_time(2024, 7, 1, 22, 10, 0), 0},
      {"30 June, late in the local evening", test::utc_time(2024, 6, 30, 21, 30, 0), 2},
  };
  expect_ages(read_ages(dir_.path, cases), cases);
}

TEST_F(FlowFileLines, TimesBeyondTheCalendarStillGiveAnAge) {
  // ext4 cuts such times to its own range; tmpfs keeps them, and then no
  // local calendar date exists for them.
  struct statfs fs;
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm to keep a time beyond the calendar";
  }
  // mkdtemp writes the final name into this array, so it must be writable, and the temp_dir is
  // built from it only after that call.
  char tmpl[] = "/dev/shm/pendrix-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const test::temp_dir shm{tmpl};
  test::time_guard when("UTC", test::utc_time(2024, 6, 15, 12, 0, 0));
  const std::vector<age_case> cases = {
      {"a year past what int holds", 1LL << 60, 0},
      {"a year before what int holds", -(1LL << 60), 999},
  };
  std::vector<row> rows = read_ages(shm.path, cases);
  struct stat st;
  // Whether the time was kept is read before the directory goes, but asserted after, so that a
  // failure does not leave the directory behind in /dev/shm.
  bool kept = ::stat((shm.path + "/file0").c_str(), &st) == 0 && st.st_mtime == (1LL << 60);
  test::remove_temp_dir(shm);
  ASSERT_TRUE(kept) << "tmpfs did not keep the time";
  expect_ages(rows, cases);
}

TEST_F(FlowFileLines, OldestCountedFileGivesTheAge) {
  test::time_guard when("UTC", test::utc_time(2024, 6, 15, 12, 0, 0));
  // A future file and a missing one do not lower the age of the oldest.
  test::write_file(dir_.path + "/new", "1");
  test::write_file(dir_.path + "/old", "22");
  test::write_file(dir_.path + "/future", "333");
  test::set_mtime(dir_.path + "/new", test::utc_time(2024, 6, 15, 1, 0, 0));
  test::set_mtime(dir_.path + "/old", test::utc_time(2024, 6, 10, 1, 0, 0));
  test::set_mtime(dir_.path + "/future", test::utc_time(2025, 1, 1, 1, 0, 0));
  row r = read_one("new\nold\nfuture\nmissing\n", true, true);
  // Four files counting the missing one, 1 + 2 + 3 + 0 = 6 bytes, and 15 - 10 = 5 days from the
  // oldest file.
  EXPECT_EQ(r, (row{"2:500/100.0", 4, 6, 5, "----H --"}));
}

// A flow file that changes under the reader: the mailer may cut it or take
// it away while the scan reads it. The reader ends cleanly, with whole lines
// up to where the data stopped and at most one cut line after them.
struct change_case {
  const char* what;
  long keep;    // bytes left by the truncation; -1: the file is removed
  bool shrink;  // whether fewer lines than were written may come back
};

TEST(FlowStream, FileCutOrRemovedWhileRead) {
  test::temp_dir dir = test::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  // Lines of 10 bytes, more of them than one buffer holds.
  const int count = 4000;
  std::vector<std::string> written;
  for (int i = 0; i < count; ++i) {
    char text[16];
    // Nine characters and the line end make 10 bytes, so 4000 lines are 40000 bytes. A cut at
    // 20005 leaves 2000 whole lines and the first five characters of the next.
    std::snprintf(text, sizeof text, "line%05d", i);
    written.push_back(text);
  }
  const std::string path = dir.path + "/00010001.hlo";
  const change_case cases[] = {
      {"cut to nothing", 0, true},
      {"cut in the middle of a line past the first buffer", 20005, true},
      {"removed", -1, false},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(path, test::lines(written, "\n"));
    static platform::line_reader reader;
    ASSERT_TRUE(platform::reader_open(reader, path.c_str()));
    char out[64];
    int length = 0;
    bool overlong = false, tilde = false;
    char tail[2];
    // One line is read before the change, so the file is open and reading has begun when it is cut
    // or removed.
    ASSERT_TRUE(platform::reader_line(reader, out, sizeof out, &length, &overlong, tail, &tilde));
    if (c.keep >= 0) {
      ASSERT_EQ(::truncate(path.c_str(), c.keep), 0);
    } else {
      // Unlinking takes away only the name. The open descriptor still reaches the data, so all
      // lines are expected back.
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    std::vector<std::string> got = {out};
    while (platform::reader_line(reader, out, sizeof out, &length, &overlong, tail, &tilde)) {
      got.push_back(out);
      // This ends the loop if the reader never reports the end, and keeps the index into written
      // in range below.
      ASSERT_LE(got.size(), written.size());
    }
    platform::reader_close(reader);
    if (c.shrink) {
      EXPECT_LT(got.size(), written.size());
    } else {
      EXPECT_EQ(got.size(), written.size());
    }
    for (size_t i = 0; i < got.size(); ++i) {
      // Only the last line may be cut.
      if (i + 1 < got.size()) {
        ASSERT_EQ(got[i], written[i]) << i;
      } else {
        // rfind from position 0 tests for a prefix: line0 is accepted as a cut line02000, but
        // bytes from elsewhere in the file are not.
        ASSERT_EQ(written[i].rfind(got[i], 0), 0u) << i << ": " << got[i];
      }
    }
  }
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
