// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "output/poll_notice.h"
#include "platform/clock.h"
#include "base/config.h"
#include "base/problems.h"
#include "scan/downlinks.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// 7 March 1996, 09:05:03 UTC.
constexpr int64_t notice_time = 826189503;

// Aggregate initialisation fills the fields by position: {{2, 500, 99, 0}, 0, 1, 100} means 0
// days, 1 file and 100 bytes. Changing the field order would silently change the meaning of the
// rows in the tests below.
struct row_spec {
  fido_addr addr;
  int16_t days;
  int32_t files;
  int64_t bytes;
};

// Replaces the whole table, so a case sees no row of the case before it. Rows keep the order of
// the vector, which is why write_poll_notice(0) in the tests means the first row given here.
// Fields that row_spec lacks keep what clear_downlink gave them.
void fill_table(const std::vector<row_spec>& rows) {
  reset_downlinks();
  for (const row_spec& r : rows) {
    downlink& d = downlink_table[downlink_count++];
    clear_downlink(d);
    d.address = r.addr;
    d.days = r.days;
    d.files = r.files;
    d.bytes = r.bytes;
  }
}

// The result is compared byte for byte with a message, so a stored file must keep its NUL bytes
// and its carriage returns exactly.
std::string fixture(const std::string& name) {
  return test::read_file(std::string(PENDRIX_FIXTURES) + "/notice/" + name);
}

class PollNotice : public ::testing::Test {
 protected:
  // Fixes what would otherwise vary from machine to machine: the time zone and the clock for the
  // date text and serials, and a new directory for the numbering.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::clock_override(notice_time);
    dir_ = test::make_temp_dir();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to work with a
    // netmail path built from an empty string.
    ASSERT_FALSE(dir_.path.empty());
    netmail_ = dir_.path + "/netmail";
    std::filesystem::create_directory(netmail_);
    // Problems are kept globally and several tests compare the exact count, so each test has to
    // start from none.
    clear_problems();
    // Every notice begins from a header of zeros, as at the start of a run.
    std::memset(&msg_header, 0, sizeof msg_header);
    // Tests that call write_poll_notice directly have no write_poll_notices before them to start a
    // run; the serials they expect depend on this call.
    begin_poll_notices();
  }
  // The clock override is global as well; releasing it keeps the fixed time out of later tests in
  // the same process.
  void TearDown() override {
    platform::clock_release();
    test::remove_temp_dir(dir_);
  }

  // A configuration whose NETMAIL is the test's netmail directory; a
  // MAINAKA of its own comes before the one that every notice needs.
  void configure(const std::string& extra) {
    // The extra text must end in a newline when it is not empty, or the MAINAKA line would be
    // joined to its last line.
    test::load_config_text("NETMAIL " + netmail_ + "\n" + extra + "MAINAKA 2:500/1\n");
  }

  // An empty netmail directory, but for the named files.
  void fresh_netmail(const std::vector<std::string>& present) {
    // Removing the whole directory also clears messages and subdirectories left by an earlier
    // case, which would otherwise push the next number up.
    std::filesystem::remove_all(netmail_);
    std::filesystem::create_directory(netmail_);
    // One byte is no valid message, but the numbering goes by file names, so it is enough to hold
    // a number.
    for (const std::string& name : present) test::write_file(netmail_ + "/" + name, "x");
  }

  // Builds the name as new notices have it: lower case and no leading zeros. It would not find a
  // file such as 007.MSG.
  std::string message(int n) {
    return test::read_file(netmail_ + "/" + std::to_string(n) + ".msg");
  }

  // The parent of netmail_, so a test can name a path beside the netmail directory without
  // changing the count of files in it.
  test::temp_dir dir_;
  std::string netmail_;
};

// One configuration and table with the messages they must give. Every notice must be listed in
// expected, even one whose content does not matter, because the number of files is checked too.
struct notice_case {
  const char* what;
  const char* config;
  std::vector<std::string> present;  // files in the netmail directory before
  std::vector<row_spec> rows;
  std::vector<std::pair<int, const char*>> expected;  // message number, fixture (null: any)
};

TEST_F(PollNotice, MatchesTheStoredMessageLayoutByteForByte) {
  // A limit is reached when the value equals it, as in the node case with 5 files, 7 days and 1000
  // bytes. In the first case the row with 1 file is below 10, so the other two rows become 2.msg
  // and 3.msg. The BMODE M case also fixes the unit: 3123456789012 bytes are 3123456 units of
  // 1000000, above the limit of 3000000, but would be only 2978760 units of 1048576.
  const notice_case cases[] = {
      {"from a point to a point, after a longer address and a row that reaches nothing; "
       "the second notice of the run, in the same second as the first",
       "MAINAKA 2:500/1.5\nNETLIMF 10\n",
       {},
       {{{2, 500, 99, 0}, 0, 1, 100},
        {{2, 5000, 1000, 30}, 0, 20, 100},
        {{2, 500, 100, 3}, 3, 12, 345678}},
       {{2, nullptr}, {3, "point.msg"}}},
      {"to a node, every limit reached",
       "MAINAKA 2:500/1\nSYSNAME Joe_Sysop\nNETFLAG CRA PVT\nNETLIMF 5\nNETLIMD 7\nNETLIMK 1000\n",
       {"2.MSG", "7.msg"},
       {{{1, 100, 200, 0}, 7, 5, 1000}},
       {{8, "node.msg"}}},
      {"BMODE K with NETLIMK",
       "MAINAKA 2:500/1\nBMODE K\nNETLIMK 5\n",
       {},
       {{{2, 500, 100, 0}, 0, 1, 6200}},
       {{2, "bmode_k.msg"}}},
      {"BMODE M, a size and a limit beyond 32 bits",
       "MAINAKA 2:500/1\nBMODE M\nNETLIMK 3000000\n",
       {},
       {{{2, 500, 100, 0}, 0, 1, 3123456789012LL}},
       {{2, "wide.msg"}}},
      {"10 GB and more: the low-order ten digits with their zeros, as in the report",
       "MAINAKA 2:500/1\nNETLIMF 1\n",
       {},
       {{{2, 500, 100, 0}, 0, 1, 10000048281LL}},
       {{2, "ten_gb.msg"}}},
  };
  for (const notice_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_netmail(c.present);
    configure(c.config);
    fill_table(c.rows);
    EXPECT_TRUE(write_poll_notices());
    EXPECT_EQ(problem_count(), 0);
    for (const auto& [number, file] : c.expected) {
      std::string got = message(number);
      ASSERT_FALSE(got.empty()) << number << ".msg";
      if (file != nullptr) {
        EXPECT_EQ(got, fixture(file)) << number << ".msg";
      }
    }
    // Catches a notice too many, which the loop above cannot see. The first case must end with 0 +
    // 2 files, so its row below the limit wrote none.
    EXPECT_EQ(test::dir_names(netmail_).size(), c.present.size() + c.expected.size());
  }
}

TEST_F(PollNotice, DateFieldReadsDayMonthYearAndTime) {
  configure("MAINAKA 2:500/1\nNETLIMF 1\n");
  fill_table({{{2, 500, 100, 0}, 0, 1, 0}});
  ASSERT_TRUE(write_poll_notice(0));
  // The header is global and still holds the last notice written, so the field can be read without
  // opening the file. Two blanks separate date and time; the 19 characters and the terminating NUL
  // make 20 bytes.
  EXPECT_STREQ(msg_header.date_time, "07 Mar 96  09:05:03");
}

// The name has 40 characters. The header keeps three groups of ten and then D1234, which is 35,
// and the terminator takes the 36th byte.
TEST_F(PollNotice, LongSysnameKeepsItsFirst35Characters) {
  configure("SYSNAME A123456789B123456789C123456789D123456789\nNETLIMF 1\n");
  fill_table({{{2, 500, 100, 0}, 0, 1, 0}});
  ASSERT_TRUE(write_poll_notice(0));
  EXPECT_STREQ(msg_header.from_name, "A123456789B123456789C123456789D1234");
  std::string got = message(2);
  // 190 bytes is the length of the header, so a shorter file could not hold any text to search.
  ASSERT_GE(got.size(), 190u);
  // The signature line keeps the whole name.
  EXPECT_NE(got.find("A123456789B123456789C123456789D123456789, 2:500/1.0\r"), std::string::npos);
}

// The next number is one above the highest present, and at least 2. Gaps are not filled: with 2
// and 7 present the answer is 8, not 3. When 32767 is taken the result is -1.
TEST_F(PollNotice, NumbersFollowTheMessagesPresent) {
  struct number_case {
    const char* what;
    std::vector<std::string> present;
    int32_t next;
  };
  const number_case cases[] = {
      {"an empty directory", {}, 2},
      {"1.msg alone, the high-water mark", {"1.msg"}, 2},
      {"2.MSG and 7.msg, either case counts", {"2.MSG", "7.msg"}, 8},
      {"1.MSG, 2.MSG and 7.MSG", {"1.MSG", "2.MSG", "7.MSG"}, 8},
      {"007.MSG counts as 7", {"007.MSG"}, 8},
      {"ABC.MSG counts as 0", {"ABC.MSG"}, 2},
      {"ABC.MSG beside 3.msg", {"ABC.MSG", "3.msg"}, 4},
      {"other endings do not count", {"9.txt", "9.msg.bak", "4.msg"}, 5},
      {"32766.msg leaves one", {"32766.msg"}, 32767},
      {"32767.msg leaves none", {"32767.msg"}, -1},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_netmail(c.present);
    // No limit is needed, since only the search for a number is called and no notice is written.
    configure("");
    EXPECT_EQ(next_msg_number(), c.next);
  }
}

TEST_F(PollNotice, ConsecutiveNoticesGetConsecutiveNumbers) {
  configure("NETLIMF 1\n");
  // The third row has 0 files, below the limit of 1, so it must neither get a notice nor use up a
  // number.
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}, {{1, 1, 2, 0}, 0, 1, 0}, {{1, 1, 3, 0}, 0, 0, 0}});
  ASSERT_TRUE(write_poll_notices());
  EXPECT_EQ(test::dir_names(netmail_), (std::vector<std::string>{"2.msg", "3.msg"}));
}

TEST_F(PollNotice, ANumberTakenBetweenSearchAndCreationIsLeftAlone) {
  // The search sees only plain files; a directory and a dangling link hold
  // numbers 2 and 3 as another program's new file would.
  std::filesystem::create_directory(netmail_ + "/2.msg");
  ASSERT_EQ(::symlink("nowhere", (netmail_ + "/3.msg").c_str()), 0);
  configure("NETLIMF 1\n");
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}});
  // Confirms the premise: the search still offers 2, so it is the creation of the file that must
  // run into 2 and 3 and move on to 4.
  ASSERT_EQ(next_msg_number(), 2);
  ASSERT_TRUE(write_poll_notices());
  EXPECT_TRUE(std::filesystem::is_directory(netmail_ + "/2.msg"));
  EXPECT_TRUE(std::filesystem::is_symlink(netmail_ + "/3.msg"));
  EXPECT_FALSE(test::exists(dir_.path + "/nowhere"));
  EXPECT_GE(message(4).size(), 190u);
}

// The MSGID line's serial: eight hex digits at its end.
std::string msgid_serial(const std::string& msg) {
  // The \x01 escape ends before the M because M is no hex digit; a text starting with A to F would
  // be swallowed by it. A missing line, or one too short for eight digits, gives an empty string,
  // which matches no expected serial.
  size_t at = msg.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  size_t end = msg.find('\r', at);
  return end == std::string::npos || end < at + 8 ? "" : msg.substr(end - 8, 8);
}

// Each serial is the larger of the current time and the last serial plus one.
TEST_F(PollNotice, SerialsOfOneRunDifferAndFollowTheClockWhenItIsAhead) {
  configure("NETLIMF 1\n");
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}, {{1, 1, 2, 0}, 0, 1, 0}, {{1, 1, 3, 0}, 0, 1, 0}, {{1, 1, 4, 0}, 0, 1, 0}});
  // 826189503 is 313EA6BF.
  ASSERT_TRUE(write_poll_notice(0));
  // Still the same second, so the serial is counted up from 313EA6BF to 313EA6C0.
  ASSERT_TRUE(write_poll_notice(1));
  // The time is now 313EA6BF + A = 313EA6C9, ahead of the 313EA6C1 that counting up would give, so
  // the clock wins.
  platform::clock_override(notice_time + 10);
  ASSERT_TRUE(write_poll_notice(2));
  // A clock set back gives no serial that was used already.
  platform::clock_override(notice_time);
  // The last serial, 313EA6C9, is ahead of the clock again, so this notice gets 313EA6CA.
  ASSERT_TRUE(write_poll_notice(3));
  EXPECT_EQ(msgid_serial(message(2)), "313EA6BF");
  EXPECT_EQ(msgid_serial(message(3)), "313EA6C0");
  EXPECT_EQ(msgid_serial(message(4)), "313EA6C9");
  EXPECT_EQ(msgid_serial(message(5)), "313EA6CA");

  // A new run begins from the time again.
  fresh_netmail({});
  // Four rows are due in this run and the clock stands at notice_time, so messages 2 to 5 get
  // 313EA6BF to 313EA6C2.
  ASSERT_TRUE(write_poll_notices());
  EXPECT_EQ(msgid_serial(message(2)), "313EA6BF");
  EXPECT_EQ(msgid_serial(message(5)), "313EA6C2");
}

// The directory is listed once a run; the numbers are then counted up, and
// one that another program took (here a directory, which the listing does
// not count) is passed over at the link.
TEST_F(PollNotice, NumbersAreCountedUpPastOnesTakenMeanwhile) {
  std::filesystem::create_directory(netmail_ + "/3.msg");
  test::write_file(netmail_ + "/1.msg", "x");
  configure("NETLIMF 1\n");
  // The first row takes 2, the second finds 3 occupied and takes 4, and the third goes on with 5.
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}, {{1, 1, 2, 0}, 0, 1, 0}, {{1, 1, 3, 0}, 0, 1, 0}});
  ASSERT_TRUE(write_poll_notices());
  EXPECT_EQ(test::dir_names(netmail_), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "5.msg"}));
  EXPECT_TRUE(std::filesystem::is_directory(netmail_ + "/3.msg"));
  // The second row's notice is in 4.msg: meeting a taken number moves the notice on and does not
  // drop it.
  EXPECT_NE(message(4).find("SysOp of 1:1/2.0"), std::string::npos);
}

TEST_F(PollNotice, TextFieldsAreClearedForEveryNotice) {
  configure("NETLIMF 1\n");
  // The longer address comes first on purpose. Its addressee has 23 characters and the second only
  // 16, so a field not cleared would keep a tail of the first.
  fill_table({{{2, 5000, 1000, 30}, 0, 1, 0}, {{1, 1, 1, 0}, 0, 1, 0}});
  ASSERT_TRUE(write_poll_notices());
  std::string second = message(3);
  ASSERT_GE(second.size(), 190u);
  // The addressee field starts at byte 36, after the sender's 36 bytes. 16 characters and 20 zeros
  // fill it.
  std::string to_name = second.substr(36, 36);
  EXPECT_EQ(to_name, std::string("SysOp of 1:1/1.0") + std::string(20, '\0'));
}

// A limit of 0 is a real limit and differs from no limit at all. In the BMODE K case 2000 bytes
// count as 2 kilobytes of 1000; with 1024 they would be 1 and no notice would be due.
TEST_F(PollNotice, OnlyRowsOverALimitGetNotices) {
  struct due_case {
    const char* what;
    const char* config;
    size_t notices;
  };
  // Rows: 10 files, 3 days, 2,000 bytes; 1 file, 9 days, 10 bytes; nothing.
  const due_case cases[] = {
      {"no limit", "", 0},
      {"NETLIMF 10", "NETLIMF 10\n", 1},
      {"NETLIMD 9", "NETLIMD 9\n", 1},
      {"NETLIMK 2 with BMODE K", "BMODE K\nNETLIMK 2\n", 1},
      {"NETLIMF 0 reaches even the empty row", "NETLIMF 0\n", 3},
  };
  for (const due_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_netmail({});
    configure(c.config);
    fill_table(
        {{{2, 500, 1, 0}, 3, 10, 2000}, {{2, 500, 2, 0}, 9, 1, 10}, {{2, 500, 3, 0}, 0, 0, 0}});
    // Having no row due is a success too, so the first case also expects true.
    EXPECT_TRUE(write_poll_notices());
    EXPECT_EQ(test::dir_names(netmail_).size(), c.notices);
  }
}

TEST_F(PollNotice, NoticesThatCannotBeWrittenAreTold) {
  struct failure_case {
    const char* what;
    std::string netmail;  // the NETMAIL line's value
    std::vector<std::string> present;
    const char* told;
  };
  const failure_case cases[] = {
      {"a directory that does not exist", dir_.path + "/missing", {}, "No such file or directory"},
      {"the keyword alone", "", {}, "NETMAIL names no directory"},
      {"no number left", netmail_, {"32767.msg"}, "no message number above 32767"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Prepares the test's own directory even when NETMAIL names another, so the count below shows
    // that no notice strayed into it.
    fresh_netmail(c.present);
    clear_problems();
    // Written out instead of using configure, because the NETMAIL value is what varies. An empty
    // value leaves the bare keyword, without a blank after it.
    test::load_config_text("NETMAIL" + (c.netmail.empty() ? std::string() : " " + c.netmail) +
                           "\nNETLIMF 1\nMAINAKA 2:500/1\n");
    // Even the bare keyword turns notices on; without that the failure expected below could not
    // arise.
    ASSERT_TRUE(settings.netmail_on);
    fill_table({{{1, 1, 1, 0}, 0, 1, 0}, {{1, 1, 2, 0}, 0, 1, 0}});
    EXPECT_FALSE(write_poll_notices());
    ASSERT_GE(problem_count(), 1);
    EXPECT_NE(std::string(problem_text(0)).find(c.told), std::string::npos) << problem_text(0);
    EXPECT_EQ(test::dir_names(netmail_).size(), c.present.size());
    EXPECT_FALSE(test::exists(dir_.path + "/missing"));
  }
}

// The row's 1 file is below the limit of 5. A NETMAIL without a directory becomes a problem only
// once a notice has to be written, as the keyword-alone case above shows.
TEST_F(PollNotice, EmptyNetmailValueIsQuietWhenNoNoticeIsDue) {
  test::load_config_text("NETMAIL\nNETLIMF 5\n");
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}});
  EXPECT_TRUE(write_poll_notices());
  EXPECT_EQ(problem_count(), 0);
}

TEST_F(PollNotice, ANoticeFailingPartWayIsRemoved) {
  configure("NETLIMF 1\n");
  fill_table({{{1, 1, 1, 0}, 0, 1, 0}});
  // A file size limit below the header's 190 bytes stands in for a full disk.
  bool written = true;
  test::with_file_size_limit(100, [&] { written = write_poll_notices(); });

  // The variable starts as true, so false here also proves that the callback ran.
  EXPECT_FALSE(written);
  EXPECT_TRUE(test::dir_names(netmail_).empty());
  ASSERT_EQ(problem_count(), 1);
  // The bytes did not go out, so no number was tried: the line names the
  // destination and the directory, not a number left free.
  EXPECT_EQ(std::string(problem_text(0)),
            "cannot write the poll notice for 1:1/1.0 in '" + netmail_ + "': " + std::strerror(EFBIG));

  // With room again the same row gets its notice, under the same number.
  clear_problems();
  // This call starts a new run and lists the directory again; the failed attempt left no file
  // behind, so 2 is still the next number.
  EXPECT_TRUE(write_poll_notices());
  EXPECT_EQ(test::dir_names(netmail_), std::vector<std::string>{"2.msg"});
}

// NETLIMF 0 would reach even an empty row, so only the lack of rows can keep the directory empty.
TEST_F(PollNotice, AnEmptyTableWritesNothing) {
  configure("NETLIMF 0\n");
  fill_table({});
  EXPECT_TRUE(write_poll_notices());
  EXPECT_TRUE(test::dir_names(netmail_).empty());
}

}  // namespace
}  // namespace pendrix
