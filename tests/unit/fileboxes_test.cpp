// SPDX-License-Identifier: GPL-2.0-or-later
// The other places mail waits in: long boxes of FILEBOXES with every
// flavour suffix in either case, the mailers' files in the making beside
// the mail in a box, per-node FILEBOX boxes, and an Amiga-style outbound
// with every flavour, points and control files. Mail for one destination
// found in flow files, an Amiga-style outbound and a box is one row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/config_problems.h"
#include "base/filebox_lines.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/fileboxes.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

using test::row;
using test::table_rows;

const int64_t scan_now = test::utc_time(2024, 6, 15, 12, 0, 0);
constexpr int64_t day = 86400;

struct name_case {
  const char* name;
  bool box;
  const char* address;  // when it is one
  int position;         // flags position of its flavour
};

TEST(BoxNames, LongBoxesWithEverySuffixInEitherCase) {
  const name_case cases[] = {
      {"2.5020.88.0", true, "2:5020/88.0", 3},     {"2.5020.88.0.H", true, "2:5020/88.0", 4},
      {"2.5020.88.0.h", true, "2:5020/88.0", 4},   {"2.5020.88.0.C", true, "2:5020/88.0", 0},
      {"2.5020.88.0.c", true, "2:5020/88.0", 0},   {"2.5020.88.0.D", true, "2:5020/88.0", 2},
      {"2.5020.88.0.d", true, "2:5020/88.0", 2},   {"2.5020.88.0.I", true, "2:5020/88.0", 1},
      {"2.5020.88.0.i", true, "2:5020/88.0", 1},   {"2.5020.88.0.N", true, "2:5020/88.0", 3},
      {"2.5020.88.0.n", true, "2:5020/88.0", 3},   {"1.100.200.7.h", true, "1:100/200.7", 4},
      {"32767.0.32767.0", true, "32767:0/32767.0", 3},
      // Leading zeros are read as husky's readers read them.
      {"02.5020.088.0", true, "2:5020/88.0", 3},
      // T-Mail's short boxes as binkd names them: base 32, "H" on hold.
      {"024SS02O.00", true, "2:5020/88.0", 3},     {"024SS02O.01H", true, "2:5020/88.1", 4},
      {"024SS02O.01h", true, "2:5020/88.1", 4},    {"3VVVV000.VV", true, "127:32767/0.1023", 3},
      {"024ss02o.00", false, "", 0},               {"024SS02O.00C", false, "", 0},
      {"024SS02O.0", false, "", 0},                {"024SS02W.00", false, "", 0},
      {"2.5020.88", false, "", 0},                 {"2.5020.88.0.", false, "", 0},
      {"2.5020.88.0.x", false, "", 0},             {"2.5020.88.0.hh", false, "", 0},
      {"2.5020.88.0.h.old", false, "", 0},         {"2.5020.88.0.0", false, "", 0},
      {"2.5020.88.32768", false, "", 0},           {"2.5020.88.123456", false, "", 0},
      {"+2.5020.88.0", false, "", 0},              {"2..88.0", false, "", 0},
      {"2:5020/88.0", false, "", 0},               {"stevens", false, "", 0},
      {"2.5020.88.0 ", false, "", 0},              {"", false, "", 0},
  };
  for (const name_case& c : cases) {
    fido_addr address{0, 0, 0, 0};
    int position = -1;
    ASSERT_EQ(box_name_address(c.name, address, position), c.box) << "'" << c.name << "'";
    if (!c.box) continue;
    EXPECT_EQ(test::addr_text(address), c.address) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
}

struct filebox_case {
  const char* line;
  bool box;
  const char* address;
  const char* path;
  int position;
};

TEST(FileboxLines, AddressPathAndFlavour) {
  const filebox_case cases[] = {
      {"FILEBOX 2:5020/88 /var/spool/ftn/boxes/stevens", true, "2:5020/88.0", "/var/spool/ftn/boxes/stevens", 3},
      {"FILEBOX 2:5020/88.1 /boxes/a h", true, "2:5020/88.1", "/boxes/a", 4},
      {"filebox\t2:5020/88 boxes/b/ C", true, "2:5020/88.0", "boxes/b", 0},
      {"FILEBOX 2:5020/88 /boxes/with blank d", true, "2:5020/88.0", "/boxes/with blank", 2},
      {"FILEBOX 2:5020/88 /boxes/c i ", true, "2:5020/88.0", "/boxes/c", 1},
      {"FILEBOX 2:5020/88 /boxes/c N", true, "2:5020/88.0", "/boxes/c", 3},
      {"FILEBOX 2:5020/88 /", true, "2:5020/88.0", "/", 3},
      {"FILEBOX 2:5020/88 /boxes/c x", false, "", "", 0},
      {"FILEBOX 2:5020/88", false, "", "", 0},
      // One word after the address is the path, whatever its length.
      {"FILEBOX 2:5020/88 h", true, "2:5020/88.0", "h", 3},
      {"FILEBOX 2:5020 /boxes/c", false, "", "", 0},
      {"FILEBOX 5020/88 /boxes/c", false, "", "", 0},
      {"FILEBOX 2:5020/88.0.1 /boxes/c", false, "", "", 0},
      {"FILEBOX 2:5020/99999 /boxes/c", false, "", "", 0},
      {"FILEBOX", false, "", "", 0},
  };
  for (const filebox_case& c : cases) {
    test::configure(std::string(c.line) + "\n");
    ASSERT_EQ(config_line_count, 1) << c.line;
    ASSERT_EQ(line_keyword(config_line(0)), kw_filebox) << c.line;
    filebox_line box;
    const char* why = "";
    ASSERT_EQ(read_filebox_line(0, box, &why), c.box) << c.line << ": " << why;
    if (!c.box) {
      EXPECT_STRNE(why, "") << c.line;
      continue;
    }
    EXPECT_EQ(test::addr_text(box.address), c.address) << c.line;
    EXPECT_STREQ(box.path, c.path) << c.line;
    EXPECT_EQ(box.flavour_position, c.position) << c.line;
  }
  // FILEBOXES begins with FILEBOX, and is not taken for it.
  test::configure("FILEBOXES /var/spool/ftn/boxes\n");
  EXPECT_EQ(line_keyword(config_line(0)), kw_fileboxes);
  EXPECT_STREQ(settings.fileboxes.data(), "/var/spool/ftn/boxes");
}

class BoxesAndAso : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    when_ = new test::time_guard("UTC", scan_now);
    ASSERT_EQ(::mkdir((dir_.path + "/out").c_str(), 0755), 0);
  }
  void TearDown() override {
    delete when_;
    test::remove_temp_dir(dir_);
    ::unsetenv("PENDRIX_SEQUENTIAL");
    reset_config();
    build_routes();
    clear_problems();
    reset_bad_boxes();
  }
  // A file of `size` bytes, `age` seconds old, below the fixture's root.
  std::string file(const std::string& path, int size, int64_t age) {
    std::string full = test::write_file(dir_.path + "/" + path, std::string(static_cast<size_t>(size), 'x'));
    test::set_mtime(full, scan_now - age);
    return full;
  }
  void mkdir(const std::string& path) { ASSERT_EQ(::mkdir((dir_.path + "/" + path).c_str(), 0755), 0) << path; }
  // Walks with the configuration, from the fixture's root.
  std::vector<row> walk(const std::string& config) {
    test::configure("OUTBOUND " + dir_.path + "/out\n" + config);
    test::cwd_guard back;
    EXPECT_EQ(::chdir(dir_.path.c_str()), 0);
    walk_outbound();
    EXPECT_EQ(test::current_dir(), dir_.path);
    return table_rows();
  }
  const downlink* row_of(const char* address) {
    for (int32_t k = 0; k < downlink_count; ++k) {
      if (test::addr_text(downlink_table[k].address) == address) return &downlink_table[k];
    }
    return nullptr;
  }

  test::temp_dir dir_;
  test::time_guard* when_ = nullptr;
};

// Every suffix in both cases, a point's box, a box with nothing in it, the
// files a box holds besides its mail, and names that are no box.
TEST_F(BoxesAndAso, LongBoxesEverySuffixAndWhatIsNotCounted) {
  const struct {
    const char* box;
    int size;
  } boxes[] = {
      {"2.5020.1.0", 10},   {"2.5020.2.0.H", 20}, {"2.5020.3.0.h", 30}, {"2.5020.4.0.C", 40},
      {"2.5020.5.0.c", 50}, {"2.5020.6.0.D", 60}, {"2.5020.7.0.d", 70}, {"2.5020.8.0.I", 80},
      {"2.5020.9.0.i", 90}, {"2.5020.10.0.N", 100}, {"2.5020.11.0.n", 110}, {"2.5020.1.7.h", 7},
  };
  for (const auto& b : boxes) file(std::string("boxes/") + b.box + "/0000fffb.su0", b.size, 2 * day);
  // What a box holds besides its mail: a file in the making, a directory
  // with a file in it, a pipe, a TIC (counted), the box's control files.
  file("boxes/2.5020.1.0/.0000fffc.su0.tmp", 1000, 0);
  file("boxes/2.5020.1.0/.hidden/deep.zip", 1000, 0);
  file("boxes/2.5020.1.0/sub/deep.zip", 1000, 0);
  ASSERT_EQ(::mkfifo((dir_.path + "/boxes/2.5020.1.0/pipe.zip").c_str(), 0644), 0);
  file("boxes/2.5020.1.0/news.tic", 5, 5 * day);
  file("boxes/2.5020.1.0/2.5020.1.0.bsy", 1000, 0);
  file("boxes/2.5020.1.0/anything.CSY", 1000, 0);
  // A box with nothing waiting, a file named like a box, a box that names
  // no address, and a dot directory, which is nobody's box.
  mkdir("boxes/2.5020.12.0");
  file("boxes/2.5020.13.0", 500, 0);
  file("boxes/stevens/x.zip", 500, 0);
  file("boxes/2.5020.14.0.q/x.zip", 500, 0);
  file("boxes/.cache/x.zip", 500, 0);

  const std::vector<row> expected = {
      {"2:5020/1.0", 2, 15, 5, "---N- --"},  {"2:5020/1.7", 1, 7, 2, "----H --"},
      {"2:5020/2.0", 1, 20, 2, "----H --"},  {"2:5020/3.0", 1, 30, 2, "----H --"},
      {"2:5020/4.0", 1, 40, 2, "C---- --"},  {"2:5020/5.0", 1, 50, 2, "C---- --"},
      {"2:5020/6.0", 1, 60, 2, "--D-- --"},  {"2:5020/7.0", 1, 70, 2, "--D-- --"},
      {"2:5020/8.0", 1, 80, 2, "-I--- --"},  {"2:5020/9.0", 1, 90, 2, "-I--- --"},
      {"2:5020/10.0", 1, 100, 2, "---N- --"}, {"2:5020/11.0", 1, 110, 2, "---N- --"},
  };
  for (bool sequential : {false, true}) {
    SCOPED_TRACE(sequential ? "one lookup at a time" : "in batches");
    if (sequential) ::setenv("PENDRIX_SEQUENTIAL", "1", 1);
    EXPECT_EQ(walk("FILEBOXES boxes\n"), expected);
    EXPECT_EQ(problem_count(), 0) << (problems_kept() > 0 ? problem_text(0) : "");
    EXPECT_EQ(total_files, 13);
    // The box's control files tell its state.
    ASSERT_NE(row_of("2:5020/1.0"), nullptr);
    EXPECT_TRUE(row_of("2:5020/1.0")->busy);
    EXPECT_TRUE(row_of("2:5020/1.0")->calling);
    EXPECT_EQ(row_of("2:5020/1.0")->missing, 0);
    ASSERT_EQ(bad_box_count, 2);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < bad_box_lines(); ++i) {
      char text[300];
      char path[PATH_MAX + NAME_MAX + 2];
      bad_box_text(i, text, sizeof text, path, sizeof path);
      texts.push_back(text);
      EXPECT_EQ(std::string(path).rfind("boxes/", 0), 0u) << path;
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"box '2.5020.14.0.q' names no address, nothing in it is counted",
                                               "box 'stevens' names no address, nothing in it is counted"}));
  }
  // TICFILE N leaves the TIC in a box out, as in a flow file.
  ::unsetenv("PENDRIX_SEQUENTIAL");
  std::vector<row> rows = walk("FILEBOXES boxes\nTICFILE N\n");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (row{"2:5020/1.0", 1, 10, 2, "---N- --"}));
}

TEST_F(BoxesAndAso, PerNodeBoxesOfFileboxLines) {
  file("stevens/a.zip", 100, 3 * day);
  file("stevens/.a.zip.part", 100, 0);
  file("node89/b.zip", 200, 0);
  file("point/c.zip", 300, day);
  mkdir("empty");
  std::vector<row> rows = walk(
      "FILEBOX 2:5020/88 stevens\n"
      "FILEBOX 2:5020/89 " + dir_.path + "/node89/ h\n"
      "FILEBOX 2:5020/88.2 point C\n"
      "FILEBOX 2:5020/90 empty\n");
  EXPECT_EQ(rows, (std::vector<row>{{"2:5020/88.0", 1, 100, 3, "---N- --"},
                                    {"2:5020/88.2", 1, 300, 1, "C---- --"},
                                    {"2:5020/89.0", 1, 200, 0, "----H --"}}));
  EXPECT_EQ(problem_count(), 0);

  // A box that is not there, or is a file, is told; a line that names no
  // box is a problem of the configuration. The others are read all the same.
  file("plain", 1, 0);
  walk("FILEBOX 2:5020/88 stevens\nFILEBOX 2:5020/91 nowhere\nFILEBOX 2:5020/92 plain\nFILEBOX 2:5020 stevens\n");
  note_config_problems();
  ASSERT_EQ(problem_count(), 3);
  EXPECT_STREQ(problem_text(0), "FILEBOX box 'nowhere': No such file or directory");
  EXPECT_STREQ(problem_text(1), "FILEBOX box 'plain': Not a directory");
  EXPECT_EQ(std::string(problem_text(2)),
            "FILEBOX line names no address (zone:net/node or zone:net/node.point), so no box is read for it");
  EXPECT_EQ(table_rows(), (std::vector<row>{{"2:5020/88.0", 1, 100, 3, "---N- --"}}));
}

TEST_F(BoxesAndAso, AmigaStyleOutboundEveryFlavourPointsAndControlFiles) {
  const std::string aso = "aso/";
  const std::string listed = file("files/a.zip", 100, 4 * day);
  file("files/b.zip", 7, 0);
  const struct {
    const char* name;
    const char* text;
  } flows[] = {
      {"2.500.1.0.clo", "^$a\r\n"}, {"2.500.2.0.ilo", "$a\n"},   {"2.500.3.0.dlo", "#$a\n"},
      {"2.500.4.0.flo", "$a\n$b\n"}, {"2.500.5.0.hlo", "~$a\n"},  {"2.500.6.0.olo", "$a\n"},
      {"2.500.1.3.HLO", "$b\n"},    {"1.100.200.0.Flo", "$b\n"}, {"2.500.7.0.flo", "$/missing.zip\n"},
  };
  for (const auto& f : flows) {
    std::string text = f.text;
    for (size_t at; (at = text.find("$a")) != std::string::npos;) text.replace(at, 2, listed);
    for (size_t at; (at = text.find("$b")) != std::string::npos;) text.replace(at, 2, dir_.path + "/files/b.zip");
    for (size_t at; (at = text.find("$/")) != std::string::npos;) text.replace(at, 2, dir_.path + "/");
    test::write_file(dir_.path + "/" + aso + f.name, text);
  }
  // Packets of every flavour, for a node and a point.
  file(aso + "2.500.1.0.cut", 11, 0);
  file(aso + "2.500.2.0.IUT", 12, 0);
  file(aso + "2.500.3.0.dut", 13, 0);
  file(aso + "2.500.4.0.out", 14, 0);
  file(aso + "2.500.5.0.hut", 15, 0);
  file(aso + "2.500.1.3.cut", 16, 0);
  // Control files, and names that are no Amiga-style outbound's.
  file(aso + "2.500.1.0.bsy", 0, 0);
  file(aso + "2.500.2.0.CSY", 0, 0);
  test::write_file(dir_.path + "/" + aso + "2.500.3.0.hld", std::to_string(scan_now + 3600) + "\n");
  test::write_file(dir_.path + "/" + aso + "2.500.4.0.try", "Connection refused\n");
  file(aso + "2.500.8.flo", 0, 0);
  file(aso + "2.500.8.0.0.flo", 0, 0);
  file(aso + "2.500.8.0.flow", 0, 0);
  file(aso + "x.500.8.0.flo", 0, 0);
  file(aso + "2.500.8.0.fut", 3, 0);

  const std::vector<row> with_packets = {
      {"1:100/200.0", 1, 7, 0, "---N- --"},  {"2:500/1.0", 2, 111, 4, "C---- --"},
      {"2:500/1.3", 2, 23, 0, "C---H --"},   {"2:500/2.0", 2, 112, 4, "-I--- --"},
      {"2:500/3.0", 2, 113, 4, "--D-- --"},  {"2:500/4.0", 3, 121, 4, "---N- --"},
      {"2:500/5.0", 1, 15, 0, "----H --"},   {"2:500/6.0", 1, 100, 4, "----- --"},
      {"2:500/7.0", 1, 0, 0, "---N- --"},
  };
  EXPECT_EQ(walk("ASO aso\nPACKETS yes\n"), with_packets);
  EXPECT_EQ(problem_count(), 0);
  EXPECT_TRUE(row_of("2:500/1.0")->busy);
  EXPECT_TRUE(row_of("2:500/2.0")->calling);
  EXPECT_EQ(row_of("2:500/3.0")->held_until, scan_now + 3600);
  EXPECT_STREQ(row_of("2:500/4.0")->last_try, "Connection refused");
  EXPECT_EQ(row_of("2:500/7.0")->missing, 1);
  EXPECT_EQ(row_of("2:500/1.3")->packets, 1);

  // Without PACKETS the packets are not counted; the flow files are.
  std::vector<row> rows = walk("ASO aso\n");
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[1], (row{"2:500/1.0", 1, 100, 4, "C---- --"}));
  EXPECT_EQ(rows[6], (row{"2:500/5.0", 0, 0, 0, "----H --"}));
}

TEST_F(BoxesAndAso, OneDestinationInFlowFilesAsoAndABoxIsOneRow) {
  // 2:500/100 has a hold flow file, an Amiga-style crash flow file and a
  // packet, and a direct box; its member 2:500/104 has a box of its own.
  const std::string a = file("files/a.zip", 1000, 9 * day);
  const std::string b = file("files/b.zip", 200, day);
  test::write_file(dir_.path + "/out/01f40064.hlo", a + "\n");
  test::write_file(dir_.path + "/aso/2.500.100.0.clo", b + "\n");
  file("aso/2.500.100.0.out", 30, 0);
  file("boxes/2.500.100.0.d/c.zip", 4, 2 * day);
  file("boxes/2.500.100.0.d/d.zip", 5, 3 * day);
  file("boxes/2.500.104.0/e.zip", 6, 0);
  file("out/01f40064.bsy", 0, 0);
  EXPECT_EQ(walk("ASO aso\nFILEBOXES boxes\nPACKETS yes\nBUNDLE 2:500/100 2:500/104\n"),
            (std::vector<row>{{"2:500/100.0", 6, 1245, 9, "C-DNH B-"}}));
  EXPECT_EQ(total_files, 6);
  EXPECT_EQ(total_bytes, 1245);
  EXPECT_TRUE(row_of("2:500/100.0")->busy);
  EXPECT_EQ(row_of("2:500/100.0")->packets, 1);
  EXPECT_EQ(problem_count(), 0);
}

TEST_F(BoxesAndAso, AsoInTheOutboundItselfIsReadByItsOwnReaderOnly) {
  // husky writes both kinds of names into one directory: each is read once,
  // by the reader of its kind.
  const std::string a = file("files/a.zip", 50, 0);
  test::write_file(dir_.path + "/out/01f40064.hlo", a + "\n");
  test::write_file(dir_.path + "/out/2.500.101.0.flo", a + "\n" + a + "\n");
  const std::string outbound = dir_.path + "/out";
  EXPECT_EQ(walk("ASO " + outbound + "\n"),
            (std::vector<row>{{"2:500/100.0", 1, 50, 0, "----H --"}, {"2:500/101.0", 2, 100, 0, "---N- --"}}));
  EXPECT_EQ(problem_count(), 0);
}

TEST_F(BoxesAndAso, DirectoriesThatCannotBeReadAreTold) {
  file("plain", 1, 0);
  walk("FILEBOXES nowhere\nASO plain\n");
  ASSERT_EQ(problem_count(), 2);
  EXPECT_STREQ(problem_text(0), "ASO 'plain': Not a directory");
  EXPECT_STREQ(problem_text(1), "FILEBOXES 'nowhere': No such file or directory");
  EXPECT_TRUE(table_rows().empty());
}

// A box this user may not list or enter is told, and the others are read;
// the walk comes back to where it started.
TEST_F(BoxesAndAso, ABoxThatCannotBeReadIsTold) {
  file("boxes/2.5020.1.0/a.zip", 10, 0);
  file("boxes/2.5020.2.0/b.zip", 20, 0);
  file("boxes/2.5020.3.0/c.zip", 30, 0);
  ASSERT_EQ(::chmod((dir_.path + "/boxes/2.5020.1.0").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir_.path + "/boxes/2.5020.2.0").c_str(), 0111), 0);
  for (const char* d : {"", "/boxes", "/boxes/2.5020.3.0"}) ::chmod((dir_.path + d).c_str(), 0755);
  ::chmod((dir_.path + "/boxes/2.5020.3.0/c.zip").c_str(), 0644);
  test::configure("OUTBOUND " + dir_.path + "/out\nFILEBOXES boxes\n");
  const std::string root = dir_.path;
  std::string answer, why;
  bool ran = test::run_unprivileged(
      [&root]() {
        test::cwd_guard back;
        if (::chdir(root.c_str()) != 0) return std::string("no chdir");
        walk_outbound();
        std::string told;
        for (int i = 0; i < problem_count(); ++i) told += std::string(problem_text(i)) + "|";
        return test::current_dir() + "\n" + told + "\n" + test::table_text();
      },
      &answer, &why);
  ::chmod((dir_.path + "/boxes/2.5020.1.0").c_str(), 0755);
  ::chmod((dir_.path + "/boxes/2.5020.2.0").c_str(), 0755);
  if (!ran) GTEST_SKIP() << "no unprivileged child to walk the tree: " << why;
  const size_t first = answer.find('\n');
  const size_t second = answer.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, first), root);
  std::vector<std::string> told;
  const std::string all = answer.substr(first + 1, second - first - 1);
  for (size_t at = 0, bar; (bar = all.find('|', at)) != std::string::npos; at = bar + 1) {
    told.push_back(all.substr(at, bar - at));
  }
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"cannot enter the filebox 'boxes/2.5020.1.0': Permission denied",
                                            "cannot list the filebox 'boxes/2.5020.2.0': Permission denied"}));
  EXPECT_EQ(test::rows_from_text(answer.substr(second + 1)), (std::vector<row>{{"2:5020/3.0", 1, 30, 0, "---N- --"}}));
}

}  // namespace
}  // namespace pendrix
