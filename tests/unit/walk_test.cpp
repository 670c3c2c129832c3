// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

using test::row;
using test::table_rows;

const int64_t scan_now = test::utc_time(2024, 6, 15, 12, 0, 0);
constexpr int64_t day = 86400;

// How a fixture tree is written: names as a DOS system reports them with
// CR LF lines, or as Linux tools write them with LF lines.
struct tree_style {
  bool lower;
  const char* eol;
};
constexpr tree_style dos_style{false, "\r\n"};
constexpr tree_style linux_style{true, "\n"};

std::string styled(const std::string& name, const tree_style& style) {
  std::string out = name;
  if (style.lower) {
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

struct listed_file {
  const char* path;  // below the tree's root
  int size;
  int64_t age_seconds;
};

struct flow_file {
  std::string path;  // below the tree's root
  std::vector<std::string> lines;  // "$/" stands for the tree's root
};

// Writes the files and flow files below root in the given style.
void write_tree(const std::string& root, const tree_style& style, const std::vector<listed_file>& files,
                const std::vector<flow_file>& flows) {
  for (const listed_file& f : files) {
    std::string path = root + "/" + styled(f.path, style);
    test::write_file(path, std::string(static_cast<size_t>(f.size), 'f'));
    test::set_mtime(path, scan_now - f.age_seconds);
  }
  for (const flow_file& f : flows) {
    std::vector<std::string> text;
    for (const std::string& line : f.lines) {
      std::string l = styled(line, style);
      size_t at = l.find("$/");
      if (at != std::string::npos) l.replace(at, 2, root + "/");
      text.push_back(l);
    }
    test::write_file(root + "/" + styled(f.path, style), test::lines(text, style.eol));
  }
}

// The main fixture: a main outbound with every flavour, "#", "^" and "~"
// lines, TIC names, a missing file and files of many ages; point
// directories; zone directories .001, .002 (the main zone again), .00A and
// .010; and entries that the report's figures do not count (a packet while
// PACKETS is off, a busy flag, names that are no outbound's).
const std::vector<listed_file> fixture_files = {
    {"FILES/PKT1.PKT", 100, 3600},       {"FILES/MAIL1.PKT", 200, day},
    {"FILES/REPORT.ZIP", 300, 5 * day},  {"FILES/NEWS.TIC", 50, 7200},
    {"FILES/OLD.ZIP", 1000, 1200 * day}, {"FILES/FUTURE.ZIP", 10, -3 * day},
    {"FILES/YDAY.PKT", 20, day},         {"FILES/SENT.ZIP", 5, 0},
    {"FILES/A~1.ZIP", 5, 0},             {"OUT/01F400C8.PNT/LOCAL.PKT", 33, 60},
    {"OUT.00A/LOCAL.PKT", 77, 60},       {"OUT/01F40064.OUT", 58, 0},
    {"OUT/01F40064.BSY", 0, 0},          {"OUT/README.TXT", 9, 0},
    {"OUT/01F4012C.PNT", 3, 0},          {"OUT.003", 4, 0},
};
const std::vector<flow_file> fixture_flows = {
    {"OUT/01F40064.HLO",
     {"^$/FILES/PKT1.PKT", "#$/FILES/MAIL1.PKT", "$/FILES/REPORT.ZIP", "~$/FILES/SENT.ZIP",
      "$/FILES/A~1.ZIP", "", "#", "^", "$/FILES/NEWS.TIC", "$/FILES/MISSING.ZIP"}},
    {"OUT/01F40064.CLO", {"^$/FILES/PKT1.PKT"}},
    {"OUT/01F400C8.ILO", {"$/FILES/OLD.ZIP"}},
    {"OUT/01F4012C.DLO", {"^$/FILES/FUTURE.ZIP"}},
    {"OUT/01F40190.FLO", {"$/FILES/YDAY.PKT"}},
    {"OUT/01F401F4.OLO", {"$/FILES/PKT1.PKT"}},
    {"OUT/01F40258.HLO", {}},
    {"OUT/FFFF0001.CLO", {"#$/FILES/MAIL1.PKT"}},
    {"OUT/01F40064.PNT/00000007.HLO", {"^$/FILES/PKT1.PKT"}},
    {"OUT/01F40064.PNT/0000000A.CLO", {"$/FILES/NEWS.TIC"}},
    {"OUT/01F400C8.PNT/00000001.DLO", {"LOCAL.PKT"}},
    {"OUT.001/00640001.CLO", {"$/FILES/REPORT.ZIP"}},
    {"OUT.001/00640001.PNT/00000002.HLO", {"^$/FILES/YDAY.PKT"}},
    {"OUT.002/01F40064.HLO", {"^$/FILES/YDAY.PKT"}},
    {"OUT.00A/0FA0000B.FLO", {"LOCAL.PKT", "^$/FILES/PKT1.PKT"}},
    {"OUT.010/00010001.FLO", {"^$/FILES/PKT1.PKT"}},
    {"OUT.400/00010001.HLO", {"^$/FILES/PKT1.PKT"}},
    {"OUT.XYZ/00010002.HLO", {"^$/FILES/PKT1.PKT"}},
    {"OUT/OUT.005/00010003.HLO", {"^$/FILES/PKT1.PKT"}},
};

const std::vector<row> fixture_rows = {
    {"1:100/1.0", 1, 300, 5, "C---- --"},    {"1:100/1.2", 1, 20, 1, "----H --"},
    {"2:-1/1.0", 1, 200, 1, "C---- --"},     {"2:500/100.0", 7, 770, 5, "C---H --"},
    {"2:500/100.7", 1, 100, 0, "----H --"},  {"2:500/100.10", 1, 50, 0, "C---- --"},
    {"2:500/200.0", 1, 1000, 999, "-I--- --"}, {"2:500/200.1", 1, 33, 0, "--D-- --"},
    {"2:500/300.0", 1, 10, 0, "--D-- --"},   {"2:500/400.0", 1, 20, 1, "---N- --"},
    {"2:500/500.0", 1, 100, 0, "----- --"},  {"2:500/600.0", 0, 0, 0, "----H --"},
    {"10:4000/11.0", 2, 177, 0, "---N- --"}, {"16:1/1.0", 1, 100, 0, "---N- --"},
};

// The scan's outcome, and where the walk left the current directory.
struct walk_result {
  std::vector<row> rows;
  int32_t files;
  int64_t bytes;
  std::string cwd_after;
  int problems;
};

walk_result walk_from(const std::string& start) {
  test::cwd_guard back;
  EXPECT_EQ(::chdir(start.c_str()), 0) << start;
  walk_outbound();
  return walk_result{table_rows(), total_files, total_bytes, test::current_dir(), problem_count()};
}

class OutboundWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    // The walk's results must not depend on the machine's time zone.
    when_ = new test::time_guard("UTC", scan_now);
  }
  void TearDown() override {
    delete when_;
    test::remove_temp_dir(dir_);
    reset_config();
    build_routes();
    clear_problems();
  }
  std::string root() const { return dir_.path; }

  test::temp_dir dir_;
  test::time_guard* when_ = nullptr;
};

TEST_F(OutboundWalk, DosAndLinuxTreesGiveTheSameTable) {
  for (const tree_style& style : {dos_style, linux_style}) {
    SCOPED_TRACE(style.lower ? "lower-case names, LF lines" : "upper-case names, CR LF lines");
    std::string tree = root() + (style.lower ? "/linux" : "/dos");
    write_tree(tree, style, fixture_files, fixture_flows);
    ::mkdir((tree + "/start").c_str(), 0755);
    test::configure("OUTBOUND " + tree + "/" + styled("OUT", style) + "\n");
    walk_result r = walk_from(tree + "/start");
    EXPECT_EQ(r.rows, fixture_rows);
    EXPECT_EQ(r.files, 20);
    EXPECT_EQ(r.bytes, 2880);
    EXPECT_EQ(r.cwd_after, tree + "/start");
    EXPECT_EQ(r.problems, 0);
  }
}

TEST_F(OutboundWalk, FiltersApplyInEveryDirectory) {
  write_tree(root(), dos_style, fixture_files, fixture_flows);
  test::configure("OUTBOUND " + root() + "/OUT\nTICFILE N\nMAILFILE N\n");
  std::vector<row> expected = fixture_rows;
  for (row& r : expected) {
    if (r.addr == "2:-1/1.0") r = row{"2:-1/1.0", 0, 0, 0, "C---- --"};
    if (r.addr == "2:500/100.0") r = row{"2:500/100.0", 5, 520, 5, "C---H --"};
    if (r.addr == "2:500/100.10") r = row{"2:500/100.10", 0, 0, 0, "C---- --"};
  }
  walk_result r = walk_from(root());
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.files, 16);
  EXPECT_EQ(r.bytes, 2380);
}

struct maxzone_case {
  const char* config;
  std::vector<std::string> addresses;
};

TEST_F(OutboundWalk, ZoneBoundsAndTheMainZone) {
  write_tree(root(), linux_style, fixture_files, fixture_flows);
  const std::vector<std::string> main_only = {"2:-1/1.0",    "2:500/100.0", "2:500/100.7", "2:500/100.10",
                                              "2:500/200.0", "2:500/200.1", "2:500/300.0", "2:500/400.0",
                                              "2:500/500.0", "2:500/600.0"};
  std::vector<std::string> up_to_ten = main_only;
  up_to_ten.insert(up_to_ten.begin(), {"1:100/1.0", "1:100/1.2"});
  up_to_ten.push_back("10:4000/11.0");
  std::vector<std::string> main_as_zone_7 = {"1:100/1.0", "1:100/1.2", "2:500/100.0"};
  for (const std::string& a : main_only) main_as_zone_7.push_back("7" + a.substr(1));
  const maxzone_case cases[] = {
      {"MAXZONE 1\n", main_only},
      {"MAXZONE 0\n", {}},
      {"MAXZONE -5\n", {}},
      {"MAXZONE 11\n", up_to_ten},
      {"MAXZONE 10\n", {"1:100/1.0", "1:100/1.2", "2:-1/1.0", "2:500/100.0", "2:500/100.7", "2:500/100.10",
                        "2:500/200.0", "2:500/200.1", "2:500/300.0", "2:500/400.0", "2:500/500.0",
                        "2:500/600.0"}},
      {"MAXZONE 3\nMAINZONE 7\n", main_as_zone_7},
  };
  for (const maxzone_case& c : cases) {
    test::configure("OUTBOUND " + root() + "/out\n" + c.config);
    walk_result r = walk_from(root());
    std::vector<std::string> got;
    for (const row& x : r.rows) got.push_back(x.addr);
    std::vector<std::string> want = c.addresses;
    EXPECT_EQ(got, want) << c.config;
    EXPECT_EQ(r.cwd_after, root()) << c.config;
  }
  // With MAINZONE outside the loop, OUT.002 is zone 2 all the same, and
  // 2:500/100 gets its tally from both directories only while the main
  // zone is 2 as well.
  test::configure("OUTBOUND " + root() + "/out\nMAXZONE 3\n");
  walk_result r = walk_from(root());
  ASSERT_EQ(r.rows.size(), 12u);
  EXPECT_EQ(r.rows[3], (row{"2:500/100.0", 7, 770, 5, "C---H --"}));
}

TEST_F(OutboundWalk, ZoneDirectoriesInAnyCaseTheirOwnSpellingFirst) {
  const std::vector<listed_file> files = {{"FILE", 7, 0}};
  const std::vector<flow_file> flows = {
      {"Out/00010001.HLO", {"^$/FILE"}},       {"OUT.001/00010001.HLO", {"^$/FILE"}},
      {"out.00b/00010001.HLO", {"^$/FILE"}},   {"Out.00C/00010001.HLO", {"^$/FILE"}},
      {"out.004/00010004.HLO", {"^$/FILE"}},   {"Out.004/00010005.HLO", {"^$/FILE"}},
      {"OUT.004/00010006.HLO", {"^$/FILE"}},   {"Out.004x/00010007.HLO", {"^$/FILE"}},
  };
  write_tree(root(), dos_style, files, flows);
  test::configure("OUTBOUND " + root() + "/Out\nMAXZONE 16\n");
  walk_result r = walk_from(root());
  const std::vector<row> expected = {
      {"1:1/1.0", 1, 7, 0, "----H --"}, {"2:1/1.0", 1, 7, 0, "----H --"},
      {"4:1/5.0", 1, 7, 0, "----H --"}, {"11:1/1.0", 1, 7, 0, "----H --"},
      {"12:1/1.0", 1, 7, 0, "----H --"},
  };
  EXPECT_EQ(r.rows, expected);
}

TEST_F(OutboundWalk, BundleRoutesFoldTallies) {
  write_tree(root(), linux_style, fixture_files, fixture_flows);
  test::configure("OUTBOUND " + root() + "/out\nMAXZONE 2\n"
                  "BUNDLE 2:500/300 2:500/400 2:500/500\n"      // two members folded
                  "BUNDLE 2:500/200 2:500/300\n"                // a chain is not followed
                  "BUNDLE 1:100/1 2:500/100.7\n"                // first entry wins...
                  "BUNDLE 2:500/100 2:500/100.7 2:500/699\n"    // ...over this one
                  "BUNDLE 2:500/600 2:500/601 \n");             // trailing blank: 0:0/0.0
  walk_result r = walk_from(root());
  const std::vector<row> expected = {
      {"1:100/1.0", 2, 400, 5, "C---H B-"},
      {"1:100/1.2", 1, 20, 1, "----H --"},
      {"2:-1/1.0", 1, 200, 1, "C---- --"},
      {"2:500/100.0", 6, 750, 5, "C---H --"},  // its own files: no mark
      {"2:500/100.10", 1, 50, 0, "C---- --"},
      {"2:500/200.0", 2, 1010, 999, "-ID-- B-"},
      {"2:500/200.1", 1, 33, 0, "--D-- --"},
      {"2:500/300.0", 2, 120, 1, "---N- B-"},
      {"2:500/600.0", 0, 0, 0, "----H --"},
  };
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.files, 16);
  EXPECT_EQ(r.bytes, 2583);

  // A blank left before a comment makes no member 0:0/0.0: a destination
  // of zone 0 keeps its own row.
  write_tree(root() + "/zero", linux_style, {{"FILE", 7, 0}},
             {{"OUT/00000000.HLO", {"^$/FILE"}}, {"OUT/00010001.CLO", {"^$/FILE"}}});
  test::configure("OUTBOUND " + root() + "/zero/out\nMAINZONE 0\nMAXZONE 1\nBUNDLE 1:1/1 ; comment\n");
  r = walk_from(root());
  EXPECT_EQ(r.rows, (std::vector<row>{{"0:0/0.0", 1, 7, 0, "----H --"}, {"0:1/1.0", 1, 7, 0, "C---- --"}}));
}

// Reads the names of a directory in the order the file system gives them.
std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

// Whether `first` comes before `second` in the listing of dir; false when
// either is missing.
bool listed_before(const std::string& dir, const std::string& first, const std::string& second) {
  const std::vector<std::string> order = listing_order(dir);
  auto a = std::find(order.begin(), order.end(), first);
  auto b = std::find(order.begin(), order.end(), second);
  return a != order.end() && b != order.end() && a < b;
}

// What else than the zone directory the DOMAIN search of a zone may meet.
enum class rival { plain_file, fifo, dangling_link };

bool make_rival(const std::string& path, rival kind) {
  switch (kind) {
    case rival::plain_file: return !test::write_file(path, "x").empty() && test::exists(path);
    case rival::fifo: return ::mkfifo(path.c_str(), 0644) == 0;
    case rival::dangling_link: return ::symlink("nowhere", path.c_str()) == 0;
  }
  return false;
}

// A zone directory of the DOMAIN search with one flow file, and a rival
// entry with the same extension, placed in dir so that its listing shows
// the directory first or the rival first, as asked. Which of two names a
// file system lists first depends on their hashes, their order or the order
// of their creation, so all of these are varied until the listing agrees;
// the expected table is then the same on every file system.
struct zone_pair {
  int zone;
  rival kind;
  bool directory_first;
};

bool place_pair(const std::string& dir, const zone_pair& p) {
  char ext[4];
  std::snprintf(ext, sizeof ext, "%03X", p.zone);
  char lower_ext[4];
  std::snprintf(lower_ext, sizeof lower_ext, "%03x", p.zone);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const std::string suffix = std::to_string(p.zone) + "-" + std::to_string(attempt);
    // Which name sorts first changes too, for file systems that list in
    // name order. The rival's extension is in upper case, the directory's
    // in lower case: the search takes either.
    const bool swap = attempt / 2 % 2 == 1;
    const std::string a = (swap ? "b-zone" : "a-zone") + suffix + "." + lower_ext;
    const std::string b = (swap ? "a-rival" : "b-rival") + suffix + "." + ext;
    const std::string zone_dir = dir + "/" + a;
    const std::string other = dir + "/" + b;
    bool made = true;
    for (int step = 0; step < 2; ++step) {
      bool directory_now = (step == 0) == (attempt % 2 == 0);
      if (directory_now) {
        made = made && !test::write_file(zone_dir + "/00010001.hlo", "^../file\n").empty();
      } else {
        made = made && make_rival(other, p.kind);
      }
    }
    if (!made) return false;
    if (listed_before(dir, a, b) == p.directory_first) return true;
    ::unlink((zone_dir + "/00010001.hlo").c_str());
    ::rmdir(zone_dir.c_str());
    ::unlink(other.c_str());
  }
  return false;
}

TEST_F(OutboundWalk, DomainZonesByTheirExtension) {
  const std::vector<listed_file> files = {{"fido/file", 7, 0}, {"FILE", 7, 0}, {"fido/lone.004", 1, 0}};
  const std::vector<flow_file> flows = {
      {"fido/out/00010001.hlo", {"^$/FILE"}},
      {"fido/othernet.003/00030003.clo", {"^$/FILE"}},
      {"fido/othernet.003/00030003.pnt/00000001.hlo", {"^$/FILE"}},
      {"fido/OtherNet.00A/000a000a.flo", {"^$/FILE"}},
      {"fido/out/inner.003/00090009.hlo", {"^$/FILE"}},
      {"fido/last.3ff/00010001.hlo", {"^$/FILE"}},
      {"fido/over.400/00010001.hlo", {"^$/FILE"}},
  };
  write_tree(root(), linux_style, files, flows);
  // A zone directory and another entry with the same extension: the first
  // that the search meets decides, and anything but a directory ends the
  // zone even when the directory follows it.
  const zone_pair pairs[] = {
      {5, rival::plain_file, false},    {6, rival::plain_file, true}, {7, rival::fifo, false},
      {8, rival::fifo, true},           {9, rival::dangling_link, false},
      {11, rival::dangling_link, true}, {12, rival::plain_file, false}, {13, rival::plain_file, true},
  };
  const std::string fido = root() + "/fido";
  for (const zone_pair& p : pairs) ASSERT_TRUE(place_pair(fido, p)) << "zone " << p.zone;
  std::vector<row> expected = {
      {"2:1/1.0", 1, 7, 0, "----H --"},  {"3:3/3.0", 1, 7, 0, "C---- --"},
      {"3:3/3.1", 1, 7, 0, "----H --"},  {"6:1/1.0", 1, 7, 0, "----H --"},
      {"8:1/1.0", 1, 7, 0, "----H --"},  {"10:10/10.0", 1, 7, 0, "---N- --"},
      {"11:1/1.0", 1, 7, 0, "----H --"}, {"13:1/1.0", 1, 7, 0, "----H --"},
      {"1023:1/1.0", 1, 7, 0, "----H --"},
  };
  test::configure("OUTBOUND " + fido + "/out\nDOMAIN Y\n");
  walk_result r = walk_from(root());
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.cwd_after, root());
  EXPECT_EQ(r.problems, 0);

  // A relative outbound: its parent is searched from the starting
  // directory, and so is every zone directory found there.
  ::mkdir((root() + "/start").c_str(), 0755);
  test::configure("OUTBOUND ../fido/out\nDOMAIN Y\n");
  r = walk_from(root() + "/start");
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.cwd_after, root() + "/start");

  // Without a "/" the zones are searched inside the outbound itself.
  test::configure("OUTBOUND out\nDOMAIN YES\nMAXZONE 4\n");
  r = walk_from(fido);
  const std::vector<row> inside = {
      {"2:1/1.0", 1, 7, 0, "----H --"},
      {"3:9/9.0", 1, 7, 0, "----H --"},
  };
  EXPECT_EQ(r.rows, inside);
  EXPECT_EQ(r.cwd_after, fido);
}

TEST_F(OutboundWalk, BackslashesAreOrdinaryCharacters) {
  // Names as a DOS configuration writes them are names of their own here:
  // "C:\MAIL\OUT" is one directory in the current one.
  const std::vector<listed_file> files = {
      {"C:\\MAIL\\OUT/A\\B.PKT", 9, 0}, {"C:\\MAIL\\OUT/A/C.PKT", 5, 0}, {"FILE", 7, 0}};
  const std::vector<flow_file> flows = {
      {"C:\\MAIL\\OUT/00010001.HLO", {"^A\\B.PKT", "^A\\C.PKT", "^A/C.PKT"}},
      {"C:\\MAIL\\OUT.001/00010002.HLO", {"^$/FILE"}},
      {"C:\\MAIL\\OUT/X.003/00030003.HLO", {"^$/FILE"}},
      // Found only if a backslash parted the path.
      {"C:\\MAIL/OUT/00090009.HLO", {"^$/FILE"}},
      {"C:\\MAIL/OUT.001/00090009.HLO", {"^$/FILE"}},
      {"C:\\MAIL/X.003/00090009.HLO", {"^$/FILE"}},
  };
  write_tree(root(), dos_style, files, flows);
  struct backslash_case {
    const char* config;
    std::vector<row> rows;
  };
  const backslash_case cases[] = {
      {"OUTBOUND C:\\MAIL\\OUT\n", {{"1:1/2.0", 1, 7, 0, "----H --"}, {"2:1/1.0", 3, 14, 0, "----H --"}}},
      // With no "/" the DOMAIN search is made inside the outbound itself.
      {"OUTBOUND C:\\MAIL\\OUT\nDOMAIN Y\n",
       {{"2:1/1.0", 3, 14, 0, "----H --"}, {"3:3/3.0", 1, 7, 0, "----H --"}}},
  };
  for (const backslash_case& c : cases) {
    test::configure(c.config);
    walk_result r = walk_from(root());
    EXPECT_EQ(r.rows, c.rows) << c.config;
    EXPECT_EQ(r.cwd_after, root()) << c.config;
  }
}

TEST_F(OutboundWalk, RelativeOutboundFromTheStartingDirectoryInEveryPass) {
  const std::vector<listed_file> files = {{"base/FILE", 7, 0}};
  const std::vector<flow_file> flows = {
      {"base/out/00010001.hlo", {"^../FILE"}},
      {"base/out/00010001.pnt/00000002.hlo", {"^../../FILE"}},
      {"base/out.001/00010003.clo", {"^../FILE"}},
      {"base/out.001/00010003.pnt/00000004.clo", {"^../../FILE"}},
      // Found only when a pass took its path from the directory before.
      {"base/out/out.001/00090009.hlo", {"^../FILE"}},
      {"base/out.001/out.001/00090009.hlo", {"^../FILE"}},
  };
  write_tree(root(), linux_style, files, flows);
  const std::vector<row> expected = {
      {"1:1/3.0", 1, 7, 0, "C---- --"},
      {"1:1/3.4", 1, 7, 0, "C---- --"},
      {"2:1/1.0", 1, 7, 0, "----H --"},
      {"2:1/1.2", 1, 7, 0, "----H --"},
  };
  test::configure("OUTBOUND out\n");
  walk_result r = walk_from(root() + "/base");
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.cwd_after, root() + "/base");
  ::mkdir((root() + "/elsewhere").c_str(), 0755);
  test::configure("OUTBOUND ../base/out\n");
  r = walk_from(root() + "/elsewhere");
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.cwd_after, root() + "/elsewhere");
}

TEST_F(OutboundWalk, OddEntriesNeitherBlockNorBreakTheWalk) {
  const std::vector<listed_file> files = {{"FILE", 7, 0}};
  std::vector<flow_file> flows = {
      {"out/00010001.hlo", {"^$/FILE", "^$/out/fifo", "^$/out/dangling"}},
      {"elsewhere/pdir/00000001.hlo", {"^$/FILE"}},
      {"out.001/00010001.hlo", {"^$/FILE"}},
  };
  for (int p = 1; p <= 6; ++p) {
    flows.push_back({"out/0001001" + std::to_string(p) + ".pnt/00000001.hlo", {"^$/FILE"}});
  }
  write_tree(root(), linux_style, files, flows);
  const std::string out = root() + "/out";
  ASSERT_EQ(::mkfifo((out + "/00010002.hlo").c_str(), 0644), 0);         // FIFO as a flow file
  ASSERT_EQ(::mkfifo((out + "/fifo").c_str(), 0644), 0);                 // FIFO as a listed file
  ASSERT_EQ(::mkdir((out + "/00010003.hlo").c_str(), 0755), 0);          // directory as a flow file
  ASSERT_EQ(::symlink("nowhere", (out + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (out + "/00010004.hlo").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (out + "/00010005.pnt").c_str()), 0);   // dangling point directory
  test::write_file(out + "/00010006.pnt", "not a directory");            // plain file as a point directory
  ASSERT_EQ(::symlink("../elsewhere/pdir", (out + "/00010007.pnt").c_str()), 0);  // linked point directory
  ASSERT_EQ(::mkfifo((out + "/00010008.pnt").c_str(), 0644), 0);         // FIFO as a point directory
  ASSERT_EQ(::mkfifo((root() + "/out.002").c_str(), 0644), 0);           // FIFO as a zone directory
  ASSERT_EQ(::symlink("nowhere", (root() + "/out.003").c_str()), 0);     // dangling zone directory
  std::vector<row> expected = {
      {"1:1/1.0", 1, 7, 0, "----H --"},
      {"2:1/1.0", 3, 7, 0, "----H --"},
      {"2:1/7.1", 1, 7, 0, "----H --"},
  };
  // Point directories 00010011.pnt to 00010016.pnt: nodes 0x11 to 0x16.
  for (int p = 1; p <= 6; ++p) expected.push_back({"2:1/" + std::to_string(16 + p) + ".1", 1, 7, 0, "----H --"});
  test::configure("OUTBOUND " + out + "\n");
  walk_result r = walk_from(root());
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.cwd_after, root());
  EXPECT_EQ(r.problems, 0);
}

TEST_F(OutboundWalk, PermissionsHoldForRootToo) {
  // The tree is made here and walked by an unprivileged child, so that
  // what cannot be read stays unreadable when the tests run as root.
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  const std::vector<listed_file> files = {{"FILE", 7, 0}, {"locked/FILE", 9, 0}, {"secret", 11, 0}};
  const std::vector<flow_file> flows = {
      {"out/00010001.hlo", {"^$/FILE", "^$/locked/FILE", "^$/secret"}},
      {"out/00010002.hlo", {"^$/FILE"}},                       // cannot be opened
      {"out/00640001.pnt/00000001.hlo", {"^$/FILE"}},          // cannot be entered
      {"out/00640002.pnt/00000001.hlo", {"^$/FILE"}},          // entered, not listed
      {"out/00640003.pnt/00000001.hlo", {"^$/FILE"}},
      {"out.001/00010001.hlo", {"^$/FILE"}},                   // cannot be entered
      {"out.002/00010001.hlo", {"^$/FILE"}},                   // entered, not listed
      {"out.002/00010001.pnt/00000001.hlo", {"^$/FILE"}},
      {"out.003/00010001.hlo", {"^$/FILE"}},
      {"hidden/OUT/00010001.hlo", {"^$/FILE"}},                // the parent cannot be listed
      {"hidden/OUT.001/00010001.hlo", {"^$/FILE"}},
      {"hidden/OUT.00A/00010001.hlo", {"^$/FILE"}},
      {"hidden/OUT.00b/00010001.hlo", {"^$/FILE"}},
  };
  write_tree(root(), dos_style, files, flows);
  ::mkdir((root() + "/start").c_str(), 0755);
  const std::pair<std::string, mode_t> modes[] = {
      {"locked", 0}, {"secret", 0}, {"out/00010002.hlo", 0}, {"out/00640001.pnt", 0},
      {"out/00640002.pnt", 0111}, {"out.001", 0}, {"out.002", 0111}, {"hidden", 0311}, {"start", 0311},
  };
  for (const auto& m : modes) ASSERT_EQ(::chmod((root() + "/" + m.first).c_str(), m.second), 0) << m.first;

  struct permission_case {
    const char* what;
    std::string config;
    std::vector<row> rows;
    std::vector<std::string> problems;  // in any order: listings come unsorted
  };
  const std::string denied = "': Permission denied";
  const permission_case cases[] = {
      {"what cannot be read is passed over",
       "OUTBOUND " + root() + "/out\n",
       {{"2:1/1.0", 3, 18, 0, "----H --"},
        {"2:1/2.0", 0, 0, 0, "----H --"},
        {"2:100/3.1", 1, 7, 0, "----H --"},
        {"3:1/1.0", 1, 7, 0, "----H --"}},
       {"cannot read the flow file '" + root() + "/out/00010002.hlo" + denied,
        "cannot enter the point directory '" + root() + "/out/00640001.pnt" + denied,
        "cannot list the point directory '" + root() + "/out/00640002.pnt" + denied,
        "cannot enter the zone directory '" + root() + "/out.001" + denied,
        "cannot list the zone directory '" + root() + "/out.002" + denied,
        "cannot look up 1 file listed in the flow file '" + root() + "/out/00010001.hlo" + denied}},
      {"a starting directory that cannot be listed is still gone back to",
       "OUTBOUND ../out\nMAXZONE 1\n",
       {{"2:1/1.0", 3, 18, 0, "----H --"},
        {"2:1/2.0", 0, 0, 0, "----H --"},
        {"2:100/3.1", 1, 7, 0, "----H --"}},
       {"cannot read the flow file '../out/00010002.hlo" + denied,
        "cannot enter the point directory '../out/00640001.pnt" + denied,
        "cannot list the point directory '../out/00640002.pnt" + denied,
        "cannot look up 1 file listed in the flow file '../out/00010001.hlo" + denied}},
      {"a parent that cannot be listed: zones by their own spelling",
       "OUTBOUND " + root() + "/hidden/OUT\n",
       {{"1:1/1.0", 1, 7, 0, "----H --"}, {"2:1/1.0", 1, 7, 0, "----H --"}, {"10:1/1.0", 1, 7, 0, "----H --"}},
       {}},
  };
  for (const permission_case& c : cases) {
    test::configure(c.config);
    std::string answer, why;
    const std::string start = root() + "/start";
    bool ran = test::run_unprivileged(
        [&start]() {
          walk_result r = walk_from(start);
          std::string told;
          for (int i = 0; i < r.problems; ++i) told += std::string(problem_text(i)) + "|";
          return r.cwd_after + "\n" + told + "\n" + test::table_text();
        },
        &answer, &why);
    if (!ran) GTEST_SKIP() << "no unprivileged child to walk the tree: " << why;
    size_t first = answer.find('\n');
    size_t second = answer.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(0, first), start) << c.what;
    std::vector<std::string> told;
    std::string all = answer.substr(first + 1, second - first - 1);
    for (size_t at = 0, bar; (bar = all.find('|', at)) != std::string::npos; at = bar + 1) {
      told.push_back(all.substr(at, bar - at));
    }
    std::vector<std::string> expected = c.problems;
    std::sort(told.begin(), told.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(told, expected) << c.what;
    EXPECT_EQ(test::rows_from_text(answer.substr(second + 1)), c.rows) << c.what;
  }
}

TEST_F(OutboundWalk, MoreDestinationsThanTheTableHolds) {
  const std::string out = root() + "/out";
  test::write_many_destinations(out, downlink_capacity + 3);
  test::configure("OUTBOUND " + out + "\nMAXZONE 1\n");
  walk_result r = walk_from(root());
  EXPECT_EQ(static_cast<int>(r.rows.size()), downlink_capacity);
  EXPECT_EQ(downlinks_dropped, 3);
  EXPECT_EQ(r.problems, 1);
  EXPECT_EQ(r.cwd_after, root());
  for (size_t i = 1; i < r.rows.size(); ++i) {
    ASSERT_LT(compare_addr(downlink_table[i - 1].address, downlink_table[i].address), 0) << i;
  }
}

}  // namespace
}  // namespace pendrix
