// A real tosser, crashmail, reads our poll notices from a *.MSG netmail area
// and packs each one for its destination; the destination is then read back
// from the packets it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "output/poll_notice.h"
#include "run/config.h"
#include "run/problems.h"
#include "scan/downlinks.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

using address = std::tuple<int, int, int, int>;

std::string text_of(const address& a) {
  return std::to_string(std::get<0>(a)) + ":" + std::to_string(std::get<1>(a)) + "/" +
         std::to_string(std::get<2>(a)) + "." + std::to_string(std::get<3>(a));
}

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
  std::snprintf(text, sizeof text, "/%04x%04x", static_cast<unsigned>(net), static_cast<unsigned>(node));
  dir += text;
  if (point == 0) return dir + ".out";
  std::snprintf(text, sizeof text, ".pnt/%08x.out", static_cast<unsigned>(point));
  return dir + text;
}

unsigned word_at(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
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
  out.dest = address{static_cast<int16_t>(word_at(bytes, 48)), static_cast<int16_t>(word_at(bytes, 22)),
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
  return next_text(out.to_name) && next_text(from_name) && next_text(subject) && next_text(out.text);
}

TEST(RealTosser, CrashmailExportsEveryNoticeToItsDestination) {
  if (!on_path("crashmail")) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; .ci/run installs it)";
  }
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
    for (const char* sub : {"/netmail", "/outbound", "/packets", "/inbound", "/temp"}) {
      std::filesystem::create_directory(dir.path + sub);
    }

    std::string config = std::string("MAINAKA ") + c.main_aka + "\nNETMAIL " + netmail + "\nNETLIMF 1\n";
    test::load_config_text(config);
    clear_problems();
    reset_downlinks();
    for (const address& a : destinations) {
      downlink& d = downlink_table[downlink_count++];
      clear_downlink(d);
      d.address = fido_addr{static_cast<int16_t>(std::get<0>(a)), static_cast<int16_t>(std::get<1>(a)),
                            static_cast<int16_t>(std::get<2>(a)), static_cast<int16_t>(std::get<3>(a))};
      d.files = 3;
      d.bytes = 12345;
    }
    ASSERT_TRUE(write_poll_notices());
    ASSERT_EQ(problem_count(), 0);

    std::string prefs = dir.path + "/crashmail.prefs";
    test::write_file(prefs,
                     "SYSOP \"Sysop\"\n"
                     "LOGFILE \"" + dir.path + "/crashmail.log\"\n"
                     "LOGLEVEL 3\n"
                     "DUPEFILE \"" + dir.path + "/dupes\" 200\n"
                     "DUPEMODE IGNORE\n"
                     "STATSFILE \"" + dir.path + "/crashmail.stats\"\n"
                     "INBOUND \"" + dir.path + "/inbound\"\n"
                     "OUTBOUND \"" + dir.path + "/outbound\"\n"
                     "TEMPDIR \"" + dir.path + "/temp\"\n"
                     "CREATEPKTDIR \"" + dir.path + "/temp\"\n"
                     "PACKETDIR \"" + dir.path + "/packets\"\n"
                     "AKA 2:500/1.0\n"
                     "AKA 2:500/1.5\n"
                     // Every netmail goes straight to its own destination.
                     "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:500/1.0\n"
                     "NETMAIL \"NETMAIL\" 2:500/1.0 MSG \"" + netmail + "\"\n");
    std::string command = "cd '" + dir.path + "' && crashmail SETTINGS '" + prefs +
                          "' SCAN </dev/null >'" + dir.path + "/crashmail.out' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::read_file(dir.path + "/crashmail.out");

    std::set<address> exported;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) {
      std::string where = e.path().lexically_relative(dir.path).string();
      if (!e.is_regular_file() || where.rfind("outbound", 0) != 0) continue;
      SCOPED_TRACE(where);
      packet_view p;
      ASSERT_TRUE(read_packet(test::read_file(e.path().string()), p));
      exported.insert(p.dest);
      // The mailer finds the packet by its place in the outbound, which
      // must name the same destination as the packet's header.
      EXPECT_EQ(where, outbound_place(p.dest));
      EXPECT_EQ(p.to_name, "SysOp of " + text_of(p.dest));
      EXPECT_NE(p.text.find("Your AKA : " + text_of(p.dest) + "\r"), std::string::npos);
      if (std::get<3>(p.dest) != 0) {
        EXPECT_NE(p.text.find("\x01TOPT " + std::to_string(std::get<3>(p.dest)) + "\r"),
                  std::string::npos);
      }
    }
    EXPECT_EQ(exported, std::set<address>(destinations.begin(), destinations.end()))
        << test::read_file(dir.path + "/crashmail.log");
    test::remove_temp_dir(dir);
  }
}

}  // namespace
}  // namespace pendrix
