// SPDX-License-Identifier: GPL-2.0-or-later
// What an outbound holds beside flow files: netmail packets, counted with
// PACKETS like listed files, and the mailer's busy, call, hold and try
// files, told per destination; listed files that are gone are counted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "output/hold_report.h"
#include "output/poll_notice.h"
#include "scan/control_files.h"
#include "scan/downlinks.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

struct hold_case {
  std::string text;
  int64_t expected;
};

TEST(ControlFiles, HoldTimeIsReadAsBinkdReadsIt) {
  const int64_t now = 1800000000;
  const hold_case cases[] = {
      {"1800003600", 1800003600},        // as binkd writes it, no line end
      {"  1800003600\n4321\n", 1800003600},  // blanks first, a PID line after
      {"+1800000001", 1800000001},
      {"1800000000", 0},                 // not after now: no longer held
      {"1799999999", 0},
      {"-1800003600", 0},
      {"", 0},
      {"soon", 0},
      {"99999999999999999999999", INT64_MAX},
  };
  for (const hold_case& c : cases) {
    EXPECT_EQ(hold_time(c.text.data(), static_cast<long>(c.text.size()), now), c.expected) << c.text;
  }
}

struct try_case {
  std::string data;
  int size;
  std::string expected;
};

TEST(ControlFiles, TryTextKeepsThePrintablePart) {
  const try_case cases[] = {
      // binkd: counts of good and bad tries, a length byte, the text.
      {std::string("\x01\x00\x02\x00\x12", 5) + "Connection refused", 80, "Connection refused"},
      // The counts may be bytes that look like line ends or letters.
      {std::string("\x0a\x00\x41\x00\x0b", 5) + "CONNECT/BND", 80, "CONNECT/BND"},
      {std::string("\x00\x00\x00\x00\x00", 5), 80, ""},
      // One line of text, a PID line after it.
      {"Timeout!\r\n4321\n", 80, "Timeout!"},
      {"no line end", 80, "no line end"},
      // Control bytes and bytes above ASCII dropped, trailing blanks too.
      {"bad\x01\x7f\xe4 answer  \n", 80, "bad answer"},
      {std::string(200, 'x'), 80, std::string(79, 'x')},
      {"", 80, ""},
  };
  for (const try_case& c : cases) {
    char out[80];
    std::memset(out, '#', sizeof out);
    try_text(c.data.data(), static_cast<long>(c.data.size()), out, c.size);
    EXPECT_EQ(std::string(out), c.expected) << c.data;
  }
}

TEST(ControlFiles, NamesAreEightHexDigitsAndAnExtensionInEitherCase) {
  struct name_case {
    const char* name;
    bool is_control;
    control_kind kind;
  };
  const name_case cases[] = {
      {"01f40064.bsy", true, control_kind::busy},     {"01F40064.BSY", true, control_kind::busy},
      {"01f40064.Csy", true, control_kind::calling},  {"abcdef01.hld", true, control_kind::hold},
      {"00000003.TRY", true, control_kind::last_try}, {"01f4006g.bsy", false, control_kind::busy},
      {"1f40064.bsy", false, control_kind::busy},     {"01f40064.bsy~", false, control_kind::busy},
      {"01f40064.bsz", false, control_kind::busy},    {"01f40064xbsy", false, control_kind::busy},
  };
  for (const name_case& c : cases) {
    control_kind kind = control_kind::busy;
    EXPECT_EQ(control_name_kind(c.name, kind), c.is_control) << c.name;
    if (c.is_control) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

// The fields of a row that the report does not show.
struct state_row {
  std::string addr;
  int32_t missing;
  int32_t packets;
  int64_t packet_bytes;
  bool busy;
  bool calling;
  int64_t held_until;
  std::string last_try;
  bool operator==(const state_row&) const = default;
};

void PrintTo(const state_row& r, std::ostream* os) {
  *os << r.addr << " missing " << r.missing << " packets " << r.packets << "/" << r.packet_bytes
      << (r.busy ? " busy" : "") << (r.calling ? " calling" : "") << " held " << r.held_until << " try \""
      << r.last_try << "\"";
}

std::vector<state_row> state_rows() {
  std::vector<state_row> rows;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& d = downlink_table[k];
    rows.push_back({test::addr_text(d.address), d.missing, d.packets, d.packet_bytes, d.busy, d.calling,
                    d.held_until, d.last_try});
  }
  return rows;
}

constexpr int64_t day = 86400;

// A zone directory and a second zone, in upper- and lower-case names, with
// flow files, packets of every flavour, packets in a point directory, a
// bundle member's packet and busy file, and names that are no packets.
class OutboundStates : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    now_ = test::utc_time(2026, 6, 15, 12, 0, 0);
    const std::string& r = dir_.path;
    const std::string out = r + "/out/";
    file(r + "/f/a.zip", 1000, now_ - 2 * day);
    file(out + "01f40064.hlo", r + "/f/a.zip\n" + r + "/f/gone.zip\n");
    file(out + "01F40064.CUT", 100, now_);
    file(out + "01f40064.try", std::string("\x01\x00\x02\x00\x12", 5) + "Connection refused");
    file(out + "01f40064.hld", std::to_string(now_ + 3600));
    file(out + "01f40065.out", 30, now_ - 3 * day);
    file(out + "01f40065.hld", std::to_string(now_ - 60));
    file(out + "01f40065.csy", "123\n");
    file(out + "01f40066.DUT", 40, now_);
    file(out + "01F40066.TRY", "Timeout!\n4321\n");
    file(out + "01f40067.iut", 50, now_);
    file(out + "01f40068.hut", 60, now_);  // the bundle member 2:500/104
    file(out + "01f40068.bsy", "999\n");
    file(out + "01f400c8.bsy", "998\n");   // busy, with nothing waiting
    file(out + "01f40069.put", 70, now_);  // no flavour of netmail
    file(out + "readme.out", 80, now_);
    file(out + "01f4006g.out", 90, now_);
    file(out + "01f4006a.out/inside", 5, now_);  // a directory
    file(out + "01f40064.pnt/00000003.hlo", r + "/f/a.zip\n");
    file(out + "01f40064.pnt/00000003.HUT", 20, now_);
    file(out + "01f40064.pnt/00000003.bsy", "997\n");
    file(out + "01f40064.pnt/00000005.out", 10, now_);
    file(r + "/out.001/006400c8.cut", 25, now_);
  }
  void TearDown() override {
    test::remove_temp_dir(dir_);
    reset_config();
    build_routes();
    clear_problems();
    reset_downlinks();
  }

  void file(const std::string& path, const std::string& bytes) { test::write_file(path, bytes); }
  void file(const std::string& path, int size, int64_t mtime) {
    test::write_file(path, std::string(static_cast<size_t>(size), 'p'));
    test::set_mtime(path, mtime);
  }

  void scan(bool packets, const std::string& extra = "") {
    test::time_guard clock("UTC", now_);
    test::configure("OUTBOUND " + dir_.path + "/out\nMAXZONE 2\nBUNDLE 2:500/100 2:500/104\nASCFILE " +
                    dir_.path + "/hold.txt\n" + (packets ? "PACKETS yes\n" : "") + extra);
    walk_outbound();
    EXPECT_EQ(problem_count(), 0);
  }

  test::temp_dir dir_;
  int64_t now_ = 0;
};

TEST_F(OutboundStates, PacketsOffCountsFlowFilesAloneAndTellsTheStates) {
  scan(false);
  const std::vector<test::row> expected = {
      {"2:500/100.0", 2, 1000, 2, "----H --"},
      {"2:500/100.3", 1, 1000, 2, "----H --"},
  };
  EXPECT_EQ(test::table_rows(), expected);
  const std::vector<state_row> states = {
      {"2:500/100.0", 1, 0, 0, true, false, now_ + 3600, "Connection refused"},
      {"2:500/100.3", 0, 0, 0, true, false, 0, ""},
  };
  EXPECT_EQ(state_rows(), states);
  EXPECT_EQ(busy_destinations, 2);
}

TEST_F(OutboundStates, PacketsOnCountEveryFlavourInZonesAndPoints) {
  scan(true);
  const std::vector<test::row> expected = {
      {"1:100/200.0", 1, 25, 0, "C---- --"},
      {"2:500/100.0", 4, 1160, 2, "C---H B-"},
      {"2:500/100.3", 2, 1020, 2, "----H --"},
      {"2:500/100.5", 1, 10, 0, "---N- --"},
      {"2:500/101.0", 1, 30, 3, "---N- --"},
      {"2:500/102.0", 1, 40, 0, "--D-- --"},
      {"2:500/103.0", 1, 50, 0, "-I--- --"},
  };
  EXPECT_EQ(test::table_rows(), expected);
  const std::vector<state_row> states = {
      {"1:100/200.0", 0, 1, 25, false, false, 0, ""},
      {"2:500/100.0", 1, 2, 160, true, false, now_ + 3600, "Connection refused"},
      {"2:500/100.3", 0, 1, 20, true, false, 0, ""},
      {"2:500/100.5", 0, 1, 10, false, false, 0, ""},
      {"2:500/101.0", 0, 1, 30, false, true, 0, ""},
      {"2:500/102.0", 0, 1, 40, false, false, 0, "Timeout!"},
      {"2:500/103.0", 0, 1, 50, false, false, 0, ""},
  };
  EXPECT_EQ(state_rows(), states);
  EXPECT_EQ(busy_destinations, 2);
  EXPECT_EQ(total_files, 11);
  EXPECT_EQ(total_bytes, 2335);
}

// The report's layout stays as it is: with PACKETS off it is the report
// of the flow files alone, with PACKETS yes the packets are in its rows.
TEST_F(OutboundStates, ReportMatchesTheLayoutByteForByte) {
  for (bool packets : {false, true}) {
    SCOPED_TRACE(packets ? "PACKETS yes" : "PACKETS off");
    scan(packets);
    // Tue Jan 02 07:05:09 1996, the date of the fixtures.
    now = calendar_time{9, 5, 7, 2, 0, 96, 2, 1, 0};
    ASSERT_TRUE(write_hold_report());
    const std::string name = packets ? "packets_on.txt" : "packets_off.txt";
    const std::string expected = test::read_file(std::string(PENDRIX_FIXTURES) + "/report/" + name);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(test::read_file(dir_.path + "/hold.txt"), expected);
  }
}

// The limits count packets like any other file: a destination whose only
// mail is one packet three days old reaches NETLIMD 3 and gets its notice.
TEST_F(OutboundStates, LimitsAndNoticesCountPackets) {
  const std::string netmail = dir_.path + "/netmail";
  std::filesystem::create_directories(netmail);
  scan(true, "NETMAIL " + netmail + "\nNETLIMD 3\nMAINAKA 2:500/1\n");
  now = calendar_time{9, 5, 7, 2, 0, 96, 2, 1, 0};
  ASSERT_TRUE(write_hold_report());
  ASSERT_TRUE(write_poll_notices());
  std::vector<std::string> marked;
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (downlink_table[k].flags[7] == 'N') marked.push_back(test::addr_text(downlink_table[k].address));
  }
  EXPECT_EQ(marked, std::vector<std::string>{"2:500/101.0"});
  EXPECT_TRUE(test::exists(netmail + "/2.msg"));
  EXPECT_FALSE(test::exists(netmail + "/3.msg"));
  EXPECT_EQ(problem_count(), 0);
}

}  // namespace
}  // namespace pendrix
