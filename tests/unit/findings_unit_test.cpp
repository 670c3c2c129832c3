// SPDX-License-Identifier: GPL-2.0-or-later
// The findings and the list cost the report nothing: it and the notices are
// the same bytes whether they are looked for or not. The address patterns
// of --node, and the names the findings go by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/config.h"
#include "base/node_pattern.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "output/hold_report.h"
#include "output/poll_notice.h"
#include "scan/control_files.h"
#include "scan/findings.h"
#include "scan/waiting_list.h"
#include "scan/walk.h"
#include "support/output_files.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// Runs one prepared outbound twice through configuration, walk, report and poll notices, first
// with findings_wanted and waiting_list_wanted off, then with both on, and compares the output
// byte for byte. Both switches are globals, set before walk_outbound and turned off at the end.
// The report arrives through a callback that takes exactly 80 bytes a line and adds no line end.
// The other tests check address patterns, file names, .try contents and file states against tables
// of expected answers.
void collect_line(const char* line, void* context) { static_cast<std::string*>(context)->append(line, 80); }

std::string report_bytes() {
  std::string out;
  build_hold_report(collect_line, &out);
  return out;
}

TEST(FindingsCost, ReportAndNoticesAreTheSameBytesWithAndWithoutThem) {
  test::time_guard clock("UTC", test::utc_time(2026, 6, 15, 12, 0, 0));
  test::temp_dir dir = test::make_temp_dir();
  const std::string t = dir.path;
  test::write_file(t + "/files/a.txt", "abc");
  test::write_file(t + "/files/x.tic", "File y.zip\r\n");
  test::write_file(t + "/out/01f40064.flo", "^" + t + "/files/a.txt\n" + t + "/files/gone.zip\n~" + t +
                                                "/files/sent.zip\n" + t + "/files/x.tic\n");
  test::write_file(t + "/out/01f40065.hlo", t + "/files/a.txt\n");
  // The explicit length of 5 keeps the NUL bytes, at which a plain literal would end. They say 0
  // good calls and 2 failed ones, low byte first.
  test::write_file(t + "/out/01f40065.try", std::string("\0\0\2\0\4", 5) + "busy");
  test::write_file(t + "/out/01f40065.bsy", "");
  test::set_mtime(t + "/out/01f40065.bsy", test::utc_time(2026, 6, 1, 0, 0, 0));
  test::write_file(t + "/out/abcdef01.mo0", "orphan");
  test::write_file(t + "/out/01f40066.req", "FILES\n");
  test::write_file(t + "/out/01f40067.opk/current.tmp", "packet");
  test::write_file(t + "/out/01f40064.pnt/00000002.flo", t + "/files/a.txt\n");
  std::string bytes[2];
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass gets its own netmail directory, so that the second pass can give its notices the
    // same file names as the first.
    std::string netmail = t + "/netmail" + std::to_string(pass);
    std::filesystem::create_directories(netmail);
    test::load_config_text("OUTBOUND " + t + "/out\nMAINAKA 2:500/1\nMAXZONE 1\nASCFILE " + t + "/hold" +
                           std::to_string(pass) + ".txt\nNETMAIL " + netmail + "\nNETLIMF 1\nPACKETS yes\n");
    build_routes();
    read_clock();
    findings_wanted = pass == 1;
    waiting_list_wanted = pass == 1;
    clear_notice_records();
    walk_outbound();
    ASSERT_TRUE(write_hold_report());
    ASSERT_TRUE(write_poll_notices());
    EXPECT_EQ(problem_count(), 0) << (problem_count() > 0 ? problem_text(0) : "");
    bytes[pass] = report_bytes() + "\n" + test::read_file(t + "/hold" + std::to_string(pass) + ".txt");
    for (const std::string& name : test::dir_names(netmail)) bytes[pass] += name + test::read_file(netmail + "/" + name);
    if (pass == 0) {
      // With the switches off nothing may be collected; otherwise both passes would do the same
      // work and equal bytes would prove nothing.
      EXPECT_EQ(finding_count(), 0);
      EXPECT_TRUE(waiting_files().empty());
    } else {
      // The missing file, the TIC without its file, the orphan, the old
      // flag, the failed calls, the request and the unpacked mail.
      EXPECT_EQ(finding_count(), 7);
      // Five listed files and the request.
      EXPECT_EQ(waiting_files().size(), 6u);
    }
  }
  findings_wanted = false;
  waiting_list_wanted = false;
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_NE(bytes[0].find("2.msg"), std::string::npos) << "no notice was written to compare";
  test::remove_temp_dir(dir);
}

TEST(NodePattern, WhatEachPatternMatches) {
  const fido_addr node{2, 5020, 77, 0};
  const fido_addr point{2, 5020, 77, 3};
  const fido_addr other_net{2, 5021, 77, 0};
  const fido_addr other_zone{1, 5020, 77, 0};
  const struct {
    const char* pattern;
    bool node, point, other_net, other_zone;
  } cases[] = {
      {"2:5020/77", true, false, false, false},    {"2:5020/77.3", false, true, false, false},
      {"2:5020/77.*", true, true, false, false},   {"2:5020/*", true, true, false, false},
      {"2:*", true, true, true, false},            {"*:5020/77", true, false, false, true},
      {"2:*/77", true, false, true, false},        {"2:*/77.*", true, true, true, false},
      {"*:*", true, true, true, true},             {"2:5020/*.3", false, true, false, false},
      {"2:5020/78", false, false, false, false},   {"2:5020/77.0", true, false, false, false},
  };
  for (const auto& c : cases) {
    node_pattern p;
    ASSERT_TRUE(parse_node_pattern(c.pattern, p)) << c.pattern;
    EXPECT_EQ(pattern_matches(p, node), c.node) << c.pattern;
    EXPECT_EQ(pattern_matches(p, point), c.point) << c.pattern;
    EXPECT_EQ(pattern_matches(p, other_net), c.other_net) << c.pattern;
    EXPECT_EQ(pattern_matches(p, other_zone), c.other_zone) << c.pattern;
  }
  // Parts may not be missing or extra, a * stands alone in its place, and a number above 32767 is
  // refused.
  for (const char* wrong : {"", "2", "2:", "2:5020", "2:5020/", "2:5020/77.", "2:5020/77.3.1", "2:5020/7x", "a:b/c",
                            "2:5020/**", "2:**", "-1:5020/77", "2:32768/1", " 2:5020/77"}) {
    node_pattern p;
    EXPECT_FALSE(parse_node_pattern(wrong, p)) << wrong;
  }
}

TEST(FindingNames, BundlesTryCountsAndStates) {
  for (const char* name : {"abcd0001.mo0", "ABCD0001.SU9", "x.tuZ", "abcd0001.pkt", "A.PKT", "a.we_"}) {
    EXPECT_TRUE(bundle_name(name)) << name;
  }
  for (const char* name : {"abcd0001.flo", "abcd0001.mo", "mo0", ".pk", "abcd0001.out", "abcd0001.pkt.x"}) {
    EXPECT_FALSE(bundle_name(name)) << name;
  }
  // binkd: the good calls and the failed ones, 16 bits each, low byte first.
  EXPECT_EQ(try_failed_calls(std::string("\x05\x00\x02\x01\x03" "abc", 8).data(), 8), 258);
  // Text without counts gives -1, which two unsigned bytes can never give. In the check before,
  // bytes 2 and 1 make 2 + 256 = 258.
  EXPECT_EQ(try_failed_calls("Connection refused", 18), -1);
  EXPECT_EQ(try_failed_calls(std::string("\0\0\0\0\0", 5).data(), 5), 0);
  // Size separates waiting from empty. ENOENT and ENOTDIR both mean missing, as does a false
  // second field without an error; other errors mean unreadable.
  const struct {
    file_info_view view;
    file_state state;
  } states[] = {
      {{true, true, 10, 0}, file_state::waiting},       {{true, true, 0, 0}, file_state::empty},
      {{false, true, 0, ENOENT}, file_state::missing},  {{false, true, 0, ENOTDIR}, file_state::missing},
      {{false, false, 0, 0}, file_state::missing},      {{false, true, 0, 0}, file_state::not_regular},
      {{false, true, 0, EACCES}, file_state::unreadable}, {{false, true, 0, ELOOP}, file_state::unreadable},
  };
  for (const auto& s : states) EXPECT_EQ(listed_state(s.view), s.state) << file_state_name(s.state);
}

}  // namespace
}  // namespace pendrix
