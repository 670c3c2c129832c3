// SPDX-License-Identifier: GPL-2.0-or-later
// Real tools queue work in a BinkleyTerm-style outbound as a Linux system
// has them do it: binkd creates polls (empty flow files), crashmail packs
// netmail into bundles and queues file attaches (flow files of "^" lines
// with absolute paths). The scan must then find every destination they
// queued, with the files and bytes that the flow files on disk name, read
// here by the test itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/walk.h"
#include "support/real_tools.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

namespace fs = std::filesystem;
using test::row;
using test::address;

// The short form that binkd writes and reads: no ".0" for a node.
std::string short_text(const address& a) {
  std::string t = test::address_text(a);
  return std::get<3>(a) == 0 ? t.substr(0, t.size() - 2) : t;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of hex digits, or -1 when the text is not all hex digits.
long hex_value(const std::string& digits) {
  if (digits.empty()) return -1;
  long value = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 16 + std::stol(std::string(1, c), nullptr, 16);
  }
  return value;
}

// A 16-bit field of an address as the program keeps it.
int as_short(long value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// What the flow files below an outbound ask for, rows in address order;
// with `packets` the netmail packets waiting beside them too.
struct on_disk {
  bool packets = false;
  std::map<address, row> rows;
  std::map<address, std::pair<int32_t, int64_t>> packet_counts;  // number and bytes
  int absolute_caret_lines = 0;  // "^/..." lines, as crashmail writes them
  int32_t files = 0;
  int64_t bytes = 0;
};

// Whole local days from 00:00:01 of a file's date to `now`, 0 to 999.
int age_days(time_t mtime, time_t now) {
  struct tm tm;
  ::localtime_r(&mtime, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 1;
  tm.tm_isdst = -1;
  long long age = (static_cast<long long>(now) - static_cast<long long>(::mktime(&tm))) / 86400;
  return static_cast<int>(std::clamp(age, 0LL, 999LL));
}

// Reads one flow file into its destination's row.
void read_flow(const fs::path& path, const address& dest, time_t now, on_disk& out) {
  static const std::map<char, int> position = {{'c', 0}, {'i', 1}, {'d', 2}, {'f', 3}, {'h', 4}};
  static const char marks[] = "CIDNH";
  auto [at, fresh] = out.rows.try_emplace(dest, row{test::address_text(dest), 0, 0, 0, "----- --"});
  row& r = at->second;
  const char flavour = lower(path.extension().string())[1];
  if (position.count(flavour) != 0) r.flags[position.at(flavour)] = marks[position.at(flavour)];
  std::string text = test::read_file(path.string());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "#" || line == "^") continue;
    if (line.rfind("^/", 0) == 0) ++out.absolute_caret_lines;
    std::string listed = line[0] == '#' || line[0] == '^' ? line.substr(1) : line;
    if (listed.find('~') != std::string::npos) continue;
    // A relative path is taken from the flow file's own directory.
    fs::path file = fs::path(listed).is_absolute() ? fs::path(listed) : path.parent_path() / listed;
    struct stat st;
    r.files += 1;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      r.bytes += st.st_size;
      r.days = std::max(r.days, age_days(st.st_mtime, now));
    }
  }
}

// Counts one netmail packet into its destination's row, as a file of its
// own: its flavour letter "o" is the flags' N.
void read_packet(const fs::path& path, const address& dest, time_t now, on_disk& out) {
  static const std::map<char, int> position = {{'c', 0}, {'i', 1}, {'d', 2}, {'o', 3}, {'h', 4}};
  static const char marks[] = "CIDNH";
  auto [at, fresh] = out.rows.try_emplace(dest, row{test::address_text(dest), 0, 0, 0, "----- --"});
  row& r = at->second;
  const int p = position.at(lower(path.extension().string())[1]);
  r.flags[p] = marks[p];
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  r.files += 1;
  r.bytes += st.st_size;
  r.days = std::max(r.days, age_days(st.st_mtime, now));
  out.packet_counts[dest].first += 1;
  out.packet_counts[dest].second += st.st_size;
}

bool packet_extension(const std::string& ext) {
  return ext.size() == 3 && std::string("ocdhi").find(ext[0]) != std::string::npos && ext.substr(1) == "ut";
}

// Every flow file of one directory: node flow files, or those of a point
// directory when boss is given.
void read_dir(const fs::path& dir, int zone, const address* boss, time_t now, on_disk& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = lower(e.path().filename().string());
    if (name.size() != 12 || name[8] != '.') continue;
    const long high = hex_value(name.substr(0, 4)), low = hex_value(name.substr(4, 4));
    if (high < 0 || low < 0) continue;
    const std::string ext = name.substr(9);
    if (boss == nullptr && ext == "pnt" && e.is_directory()) {
      address b{zone, as_short(high), as_short(low), 0};
      read_dir(e.path(), zone, &b, now, out);
    } else if (ext.substr(1) == "lo" && e.is_regular_file()) {
      address dest = boss == nullptr ? address{zone, as_short(high), as_short(low), 0}
                                     : address{zone, std::get<1>(*boss), std::get<2>(*boss), as_short(low)};
      read_flow(e.path(), dest, now, out);
    } else if (out.packets && packet_extension(ext) && e.is_regular_file()) {
      address dest = boss == nullptr ? address{zone, as_short(high), as_short(low), 0}
                                     : address{zone, std::get<1>(*boss), std::get<2>(*boss), as_short(low)};
      read_packet(e.path(), dest, now, out);
    }
  }
}

// The outbound of zone 2 and its sibling zone directories ("outbound.001").
on_disk read_outbound(const fs::path& outbound, time_t now, bool packets) {
  on_disk out;
  out.packets = packets;
  read_dir(outbound, 2, nullptr, now, out);
  const std::string base = lower(outbound.filename().string()) + ".";
  for (const fs::directory_entry& e : fs::directory_iterator(outbound.parent_path())) {
    const std::string name = lower(e.path().filename().string());
    if (!e.is_directory() || name.size() != base.size() + 3 || name.rfind(base, 0) != 0) continue;
    const long zone = hex_value(name.substr(base.size()));
    if (zone >= 1) read_dir(e.path(), static_cast<int>(zone), nullptr, now, out);
  }
  for (const auto& [dest, r] : out.rows) {
    out.files += r.files;
    out.bytes += r.bytes;
  }
  return out;
}

// Where the tools work: the outbound is work/outbound, crashmail's own.
struct tool_run {
  std::string dir;   // the test's temporary directory
  std::string work;  // crashmail's directory, holding the outbound
  std::string outbound() const { return work + "/outbound"; }
};

// Has binkd queue a poll for each address, in the outbound as its domain.
void binkd_polls(const tool_run& run, const std::vector<address>& polls) {
  const std::string home = run.dir + "/binkd";
  fs::create_directories(home + "/inbound");
  fs::create_directories(run.outbound());
  std::string config = "domain fidonet " + run.outbound() + " 2\n"
                       "address 2:500/1@fidonet\n"
                       "sysname \"Test system\"\n"
                       "location \"Test\"\n"
                       "sysop \"Sysop\"\n"
                       "nodeinfo 115200,TCP,BINKP\n"
                       "log " + home + "/binkd.log\n"
                       "inbound " + home + "/inbound\n";
  std::string args;
  for (const address& a : polls) {
    config += "node " + short_text(a) + "@fidonet -nr 127.0.0.1:1 -\n";
    args += " -P " + short_text(a);
  }
  test::write_file(home + "/binkd.cfg", config);
  // -n: no client and no server, only the polls; binkd then says that it
  // ends on that option and exits with status 1.
  // Debian puts binkd in /usr/sbin, which is on no ordinary user's PATH.
  const std::string command = "cd '" + home + "' && '" + test::find_tool("binkd") + "' -n" + args + " '" + home + "/binkd.cfg' </dev/null >'" +
                              home + "/binkd.out' 2>&1";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << test::read_file(home + "/binkd.out");
  const std::string log = test::read_file(home + "/binkd.log");
  for (const address& a : polls) {
    EXPECT_NE(log.find("creating a poll for " + short_text(a) + "@fidonet"), std::string::npos) << log;
  }
}

// A netmail that crashmail finds in its inbound as a packet from 2:500/99.
void crashwrite(const tool_run& run, const address& to, const std::string& subject, bool attach) {
  const std::string command = "'" + test::find_tool("crashwrite") + "' DIR '" + run.work + "/inbound' FROMNAME Sysop FROMADDR 2:500/1 "
                              "TONAME 'Sysop' TOADDR " + test::address_text(to) + " SUBJECT '" + subject + "' " +
                              (attach ? "FILEATTACH " : "") + "TEXT '" + run.dir + "/text.txt' " +
                              "PKTFROMADDR 2:500/99 PKTTOADDR 2:500/1 >>'" + run.work + "/crashwrite.out' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << test::read_file(run.work + "/crashwrite.out");
}

// The destinations of crashmail's netmail: bundles for nodes and a point
// that take packed netmail, file attaches (one of a file that is not there).
const std::vector<address> crashmail_destinations = {
    {1, 100, 200, 0}, {2, 500, 100, 0}, {2, 500, 100, 5}, {2, 500, 101, 0}};

// Has crashmail toss netmail and file attaches for others, which it packs
// and queues in its outbound.
void crashmail_packs(const tool_run& run) {
  test::write_crashmail_prefs(run.work, run.work + "/netmail",
                              "FILEATTACH \"*:*/*.*\"\n"
                              "PACKER \"ZIP\" \"zip -j %a %f\" \"unzip -j %a\" \"PK\"\n"
                              "NODE 2:500/100.0 \"ZIP\" \"\" PACKNETMAIL\n"
                              "NODE 2:500/100.5 \"ZIP\" \"\" PACKNETMAIL\n"
                              "NODE 1:100/200.0 \"ZIP\" \"\" PACKNETMAIL\n");
  fs::create_directories(run.work + "/netmail");
  test::write_file(run.dir + "/text.txt", "Hello.\n");
  // The attached files arrive in the inbound with their netmail.
  test::write_file(run.work + "/inbound/report.txt", std::string(1234, 'r'));
  test::write_file(run.work + "/inbound/list.txt", std::string(77, 'l'));
  crashwrite(run, {2, 500, 100, 0}, "First", false);
  crashwrite(run, {2, 500, 100, 0}, "Second", false);
  crashwrite(run, {2, 500, 100, 5}, "To a point", false);
  crashwrite(run, {1, 100, 200, 0}, "To another zone", false);
  crashwrite(run, {2, 500, 101, 0}, "report.txt", true);
  crashwrite(run, {2, 500, 101, 0}, "gone.zip", true);
  crashwrite(run, {1, 100, 200, 0}, "list.txt", true);
  ASSERT_EQ(test::run_crashmail(run.work, "TOSS"), 0) << test::read_file(run.work + "/crashmail.out");
}

// Netmail that crashmail exports as packets, one per destination and
// flavour: normal, crash and hold (changed by its CHANGE lines), to nodes of
// two zones and to a point.
const std::vector<address> packet_destinations = {
    {1, 100, 200, 0}, {2, 500, 101, 0}, {2, 500, 101, 2}, {2, 500, 102, 0}, {2, 500, 103, 0}};

void crashmail_exports_packets(const tool_run& run) {
  test::write_crashmail_prefs(run.work, run.work + "/netmail",
                              "CHANGE Normal 2:500/102.0 Crash\n"
                              "CHANGE Normal 2:500/103.0 Hold\n");
  fs::create_directories(run.work + "/netmail");
  test::write_file(run.dir + "/text.txt", "Hello.\n");
  for (const address& a : packet_destinations) crashwrite(run, a, "Netmail", false);
  crashwrite(run, {2, 500, 101, 0}, "Second netmail", false);
  ASSERT_EQ(test::run_crashmail(run.work, "TOSS"), 0) << test::read_file(run.work + "/crashmail.out");
}

// Walks the outbound as a run does and returns the table.
std::vector<row> scan(const tool_run& run, bool packets = false) {
  test::configure("OUTBOUND " + run.outbound() + "\n" + (packets ? "PACKETS yes\n" : ""));
  test::cwd_guard back;
  EXPECT_EQ(::chdir(run.dir.c_str()), 0);
  walk_outbound();
  EXPECT_EQ(test::current_dir(), run.dir);
  EXPECT_EQ(problem_count(), 0);
  return test::table_rows();
}

// The binary on the same outbound: its hold report shows every row in
// which something was counted (an empty poll has no line there).
void check_report(const tool_run& run, const on_disk& disk) {
  test::write_file(run.dir + "/pendrix.cfg", "OUTBOUND " + run.outbound() + "\nASCFILE hold.txt\n" +
                                                 (disk.packets ? "PACKETS yes\n" : ""));
  test::run_result r = test::run_pendrix(run.dir, "pendrix.cfg");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<row> expected;
  for (const auto& [dest, x] : disk.rows) {
    if (x.files != 0 || x.bytes != 0 || x.days != 0) expected.push_back(x);
  }
  EXPECT_EQ(test::hold_report_rows(test::read_file(run.dir + "/hold.txt")), expected);
}

struct tools_wanted {
  bool binkd;
  bool crashmail;
  bool packets = false;  // crashmail exports netmail as packets; PACKETS yes
};

class RealOutbound : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
  }
  void TearDown() override {
    test::remove_temp_dir(dir_);
    reset_config();
    build_routes();
    clear_problems();
    reset_downlinks();
  }

  // Lets the tools queue their work, then compares the scan's table and
  // the report with what the flow files on disk ask for.
  void check(const tools_wanted& tools) {
    if (tools.binkd && test::find_tool("binkd").empty()) {
      GTEST_SKIP() << "binkd is not installed (Debian package binkd; .ci/run installs it)";
    }
    for (const char* tool : {"crashmail", "crashwrite", "zip"}) {
      if (tools.crashmail && test::find_tool(tool).empty()) {
        GTEST_SKIP() << tool << " is not installed (Debian packages crashmail and zip, crashmail's packer "
                     << "here; .ci/run installs them)";
      }
    }
    const tool_run run{dir_.path, dir_.path + "/fido"};
    std::set<address> queued;
    if (tools.binkd) {
      // Nodes of the own net, a point, and a node of another zone.
      const std::vector<address> polls = {{2, 500, 100, 0}, {2, 500, 101, 0}, {2, 500, 103, 0},
                                          {2, 500, 100, 7}, {1, 100, 300, 0}};
      binkd_polls(run, polls);
      queued.insert(polls.begin(), polls.end());
    }
    if (tools.crashmail && tools.packets) {
      crashmail_exports_packets(run);
      queued.insert(packet_destinations.begin(), packet_destinations.end());
    } else if (tools.crashmail) {
      crashmail_packs(run);
      queued.insert(crashmail_destinations.begin(), crashmail_destinations.end());
    }
    if (HasFatalFailure()) return;

    // One clock and one time zone for the scan and for the ages read here.
    const time_t now = ::time(nullptr);
    test::time_guard when("UTC", now);
    const on_disk disk = read_outbound(run.outbound(), now, tools.packets);
    std::set<address> found;
    for (const auto& [dest, r] : disk.rows) found.insert(dest);
    ASSERT_EQ(found, queued) << "the tools did not queue what they were asked to";
    if (tools.crashmail && !tools.packets) {
      EXPECT_GT(disk.absolute_caret_lines, 0) << "crashmail wrote no \"^/\" lines";
    }

    std::vector<row> expected;
    for (const auto& [dest, r] : disk.rows) expected.push_back(r);
    EXPECT_EQ(scan(run, tools.packets), expected);
    if (tools.packets) {
      std::map<address, std::pair<int32_t, int64_t>> counted;
      for (int32_t k = 0; k < downlink_count; ++k) {
        const downlink& d = downlink_table[k];
        counted[address{d.address.zone, d.address.net, d.address.node, d.address.point}] = {d.packets,
                                                                                          d.packet_bytes};
      }
      EXPECT_EQ(counted, disk.packet_counts);
      std::set<char> flavours;
      for (const auto& [dest, r] : disk.rows) flavours.insert(r.flags.begin(), r.flags.end());
      EXPECT_EQ(flavours, (std::set<char>{'-', ' ', 'C', 'N', 'H'})) << "crashmail wrote other flavours";
    }
    EXPECT_EQ(total_files, disk.files);
    EXPECT_EQ(total_bytes, disk.bytes);
    check_report(run, disk);
  }

  test::temp_dir dir_;
};

TEST_F(RealOutbound, BinkdPolls) { check({true, false}); }

TEST_F(RealOutbound, CrashmailPacksMailAndFileAttaches) { check({false, true}); }

TEST_F(RealOutbound, BinkdAndCrashmailInOneOutbound) { check({true, true}); }

TEST_F(RealOutbound, CrashmailNetmailPacketsCountWithPackets) { check({false, true, true}); }

// With PACKETS off the same packets are not counted: no flow file, no row.
TEST_F(RealOutbound, CrashmailNetmailPacketsWithoutPacketsMakeNoRows) {
  for (const char* tool : {"crashmail", "crashwrite"}) {
    if (test::find_tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (Debian package crashmail)";
  }
  const tool_run run{dir_.path, dir_.path + "/fido"};
  crashmail_exports_packets(run);
  if (HasFatalFailure()) return;
  test::time_guard when("UTC", ::time(nullptr));
  EXPECT_FALSE(read_outbound(run.outbound(), ::time(nullptr), true).packet_counts.empty());
  EXPECT_EQ(scan(run), std::vector<row>{});
}

// An ordinary user's PATH has no /usr/sbin, where Debian puts binkd: the
// tests find it there all the same, rather than fail with "command not
// found" for a user who has it installed.
TEST(RealTools, PeersAreFoundWhereDebianPutsThem) {
  if (!fs::exists("/usr/sbin/binkd")) GTEST_SKIP() << "binkd is not installed in /usr/sbin (Debian package binkd)";
  const char* old = std::getenv("PATH");
  const std::string kept = old != nullptr ? old : "";
  ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  const std::string found = test::find_tool("binkd");
  const std::string crashmail = test::find_tool("crashmail");
  ::setenv("PATH", kept.c_str(), 1);
  EXPECT_EQ(found, "/usr/sbin/binkd");
  EXPECT_TRUE(crashmail.empty() || crashmail.rfind("/usr/", 0) == 0) << crashmail;
}

}  // namespace
}  // namespace pendrix
