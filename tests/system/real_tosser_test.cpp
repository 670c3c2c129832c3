// SPDX-License-Identifier: GPL-2.0-or-later
// A real tosser, crashmail, reads our poll notices from a *.MSG netmail area
// and packs each one for its destination; the destination is then read back
// from the packets it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "output/poll_notice.h"
#include "base/config.h"
#include "base/problems.h"
#include "scan/downlinks.h"
#include "support/output_files.h"
#include "support/real_tools.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

using test::address;

// Where a normal-flavour packet for the address lies in a BinkleyTerm
// outbound whose own zone is 2.
std::string outbound_place(const address& a) {
  char text[64];
  auto [zone, net, node, point] = a;
  std::string dir = "outbound";
  if (zone != 2) {
    std::snprintf(text, sizeof text, ".%03x", static_cast<unsigned>(zone));
    dir += text;
  }
  std::snprintf(text, sizeof text, "/%04x%04x", static_cast<unsigned>(net),
                static_cast<unsigned>(node));
  dir += text;
  if (point == 0) return dir + ".out";
  std::snprintf(text, sizeof text, ".pnt/%08x.out", static_cast<unsigned>(point));
  return dir + text;
}

unsigned word_at(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// What one packet says of its first message: the destination in the
// packet's header, and the packed message's addressee and text.
struct packet_view {
  address dest;
  std::string to_name;
  std::string text;
};

bool read_packet(const std::string& bytes, packet_view& out) {
  // A type 2+ header of 58 bytes, then packed messages of type 2.
  constexpr size_t header = 58;
  if (bytes.size() < header + 14 || word_at(bytes, 18) != 2 || word_at(bytes, header) != 2) {
    return false;
  }
  out.dest =
      address{static_cast<int16_t>(word_at(bytes, 48)), static_cast<int16_t>(word_at(bytes, 22)),
              static_cast<int16_t>(word_at(bytes, 2)), static_cast<int16_t>(word_at(bytes, 52))};
  // Type, four address words, attribute, cost, then the 20-byte date.
  size_t at = header + 14 + 20;
  auto next_text = [&](std::string& field) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    field = bytes.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string from_name, subject;
  return next_text(out.to_name) && next_text(from_name) && next_text(subject) &&
         next_text(out.text);
}

// Has crashmail scan the *.MSG netmail area `netmail` into a BinkleyTerm
// outbound under `work` and collects the destinations of the packets it
// wrote, checking each packet against its place and its message.
void crashmail_scan(const std::string& work, const std::string& netmail,
                    std::set<address>& exported) {
  std::set<std::string> msgids;
  size_t packets = 0;
  test::write_crashmail_prefs(work, netmail, "");
  ASSERT_EQ(test::run_crashmail(work, "SCAN"), 0) << test::read_file(work + "/crashmail.out");

  for (const auto& e : std::filesystem::recursive_directory_iterator(work)) {
    std::string where = e.path().lexically_relative(work).string();
    if (!e.is_regular_file() || where.rfind("outbound", 0) != 0) continue;
    SCOPED_TRACE(where);
    packet_view p;
    ASSERT_TRUE(read_packet(test::read_file(e.path().string()), p));
    exported.insert(p.dest);
    // The mailer finds the packet by its place in the outbound, which must
    // name the same destination as the packet's header.
    EXPECT_EQ(where, outbound_place(p.dest));
    EXPECT_EQ(p.to_name, "SysOp of " + test::address_text(p.dest));
    EXPECT_NE(p.text.find("Your AKA : " + test::address_text(p.dest) + "\r"), std::string::npos);
    if (std::get<3>(p.dest) != 0) {
      EXPECT_NE(p.text.find("\x01TOPT " + std::to_string(std::get<3>(p.dest)) + "\r"),
                std::string::npos);
    }
    // The character set kludge goes out where it was written, after the PID.
    EXPECT_NE(p.text.find("\x01PID: Pendrix " PENDRIX_VERSION "\r\x01" "CHRS: CP437 2\r"), std::string::npos)
        << p.text.substr(0, 200);
    size_t msgid = p.text.find("\x01MSGID: ");
    ASSERT_NE(msgid, std::string::npos);
    msgids.insert(p.text.substr(msgid, p.text.find('\r', msgid) - msgid));
    ++packets;
  }
  // Dupe checkers drop a message whose MSGID they have seen.
  EXPECT_EQ(msgids.size(), packets) << "every notice has a MSGID of its own";
}

#define SKIP_WITHOUT_CRASHMAIL()                                                                  \
  if (test::find_tool("crashmail").empty()) {                                                     \
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; .ci/run installs it)"; \
  }

TEST(RealTosser, CrashmailExportsEveryNoticeToItsDestination) {
  SKIP_WITHOUT_CRASHMAIL();
  struct run_case {
    const char* what;
    const char* main_aka;
  };
  const run_case cases[] = {
      {"from a node", "2:500/1"},
      {"from a point", "2:500/1.5"},
  };
  // A node of the own net, a point, and a node of another zone.
  const std::vector<address> destinations = {{1, 100, 200, 0}, {2, 500, 100, 3}, {2, 500, 101, 0}};

  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::temp_dir dir = test::make_temp_dir();
    ASSERT_FALSE(dir.path.empty());
    std::string netmail = dir.path + "/netmail";
    std::filesystem::create_directory(netmail);

    test::load_config_text(std::string("MAINAKA ") + c.main_aka + "\nNETMAIL " + netmail +
                           "\nNETLIMF 1\n");
    clear_problems();
    reset_downlinks();
    for (const address& a : destinations) {
      downlink& d = downlink_table[downlink_count++];
      clear_downlink(d);
      d.address =
          fido_addr{static_cast<int16_t>(std::get<0>(a)), static_cast<int16_t>(std::get<1>(a)),
                    static_cast<int16_t>(std::get<2>(a)), static_cast<int16_t>(std::get<3>(a))};
      d.files = 3;
      d.bytes = 12345;
    }
    ASSERT_TRUE(write_poll_notices());
    ASSERT_EQ(problem_count(), 0);

    std::set<address> exported;
    crashmail_scan(dir.path + "/crashmail", netmail, exported);
    EXPECT_EQ(exported, std::set<address>(destinations.begin(), destinations.end()))
        << test::read_file(dir.path + "/crashmail/crashmail.log");
    test::remove_temp_dir(dir);
  }
}

// The example as the README runs it: the program on the example outbound,
// then crashmail on the notices it wrote. Every row that the report marks
// "N" must arrive at its own address.
TEST(RealTosser, CrashmailExportsTheExamplesNotices) {
  SKIP_WITHOUT_CRASHMAIL();
  test::temp_dir dir = test::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  std::filesystem::copy(std::string(PENDRIX_SOURCE_DIR) + "/examples", dir.path + "/examples",
                        std::filesystem::copy_options::recursive);
  std::string netmail = dir.path + "/build/example/netmail";
  std::filesystem::create_directories(netmail);
  test::run_result run = test::run_pendrix(dir.path + "/examples", "pendrix.cfg");
  ASSERT_EQ(run.status, 0) << run.err;

  std::string report = test::read_file(dir.path + "/build/example/hold.txt");
  ASSERT_FALSE(report.empty());
  ASSERT_EQ(report.size() % 80, 0u);
  std::set<address> marked;
  for (const test::row& r : test::hold_report_rows(report)) {
    // The netmail mark stands at flag position 7.
    int zone = 0, net = 0, node = 0, point = 0;
    ASSERT_EQ(std::sscanf(r.addr.c_str(), "%d:%d/%d.%d", &zone, &net, &node, &point), 4) << r.addr;
    if (r.flags[7] == 'N') marked.insert(address{zone, net, node, point});
  }
  ASSERT_FALSE(marked.empty()) << "the example has no downlink over its limit";
  bool has_point = std::any_of(marked.begin(), marked.end(),
                               [](const address& a) { return std::get<3>(a) != 0; });
  EXPECT_TRUE(has_point) << "the example's notices should include one to a point";
  EXPECT_EQ(test::dir_names(netmail).size(), marked.size());

  std::set<address> exported;
  crashmail_scan(dir.path + "/crashmail", std::filesystem::canonical(netmail).string(), exported);
  EXPECT_EQ(exported, marked) << test::read_file(dir.path + "/crashmail/crashmail.log");
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
