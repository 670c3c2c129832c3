// SPDX-License-Identifier: GPL-2.0-or-later
// The boxes and the Amiga-style outbound as the program shows them: --check
// lists the keywords and the FILEBOX lines, tells of directories that cannot
// be read and of a box that names no address, which is a finding and leaves
// the status alone; the JSON has the boxes' mail in its rows, the settings
// and the finding.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

using json = nlohmann::ordered_json;

// Boxes, an Amiga-style outbound and a FILEBOX box, for 2:5020/88 and
// 2:5020/89, and a box that names no address.
temp_dir boxes_tree() {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/out/00000000.bsy", "");
  write_file(dir.path + "/boxes/2.5020.88.0.H/a.zip", std::string(100, 'a'));
  write_file(dir.path + "/boxes/2.5020.88.0.H/.b.zip.tmp", std::string(100, 'b'));
  write_file(dir.path + "/boxes/stevens/c.zip", std::string(100, 'c'));
  write_file(dir.path + "/aso/2.5020.88.0.clo", dir.path + "/files/d.zip\n");
  write_file(dir.path + "/files/d.zip", std::string(20, 'd'));
  write_file(dir.path + "/node89/e.zip", std::string(3, 'e'));
  write_file(dir.path + "/p.cfg",
             "OUTBOUND out\nASCFILE hold.txt\nFILEBOXES boxes\nASO aso\n"
             "FILEBOX 2:5020/89 node89 d\n");
  return dir;
}

TEST(FileboxesRun, CheckListsThemAndTellsOfABoxThatNamesNoAddress) {
  temp_dir dir = boxes_tree();
  run_result r = run_pendrix(dir.path, "--check p.cfg");
  const std::string head = "METRICS   (none: no metrics file)          default\n";
  ASSERT_NE(r.out.find(head), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find(head) + head.size()),
            "FILEBOXES boxes                            line 3\n"
            "ASO       aso                              line 4\n"
            "FILEBOX   2:5020/89.0 node89 (direct)      line 5\n"
            "box 'stevens' names no address, nothing in it is counted\n"
            "no problems found\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Directories that are not there are problems of the check as of a run.
  write_file(dir.path + "/q.cfg",
             "OUTBOUND out\nASCFILE hold.txt\nFILEBOXES none\nASO files/d.zip\nFILEBOX 2:5020/89 gone\n"
             "FILEBOX 2:5020/90\n");
  r = run_pendrix(dir.path, "--check q.cfg");
  EXPECT_NE(r.out.find("ignored   FILEBOX 2:5020/90                line 6: a FILEBOX line that names no box\n"),
            std::string::npos)
      << r.out;
  const std::string problems = r.out.substr(r.out.find("pendrix: "));
  EXPECT_EQ(problems,
            "pendrix: q.cfg:6: FILEBOX line names no box after the address, so no box is read for it\n"
            "pendrix: q.cfg:3: FILEBOXES 'none': No such file or directory\n"
            "pendrix: q.cfg:4: ASO 'files/d.zip': Not a directory\n"
            "pendrix: q.cfg:5: FILEBOX box 'gone': No such file or directory\n"
            "4 problems found\n");
  EXPECT_EQ(r.status, 1);
  remove_temp_dir(dir);
}

TEST(FileboxesRun, JsonHasTheirMailTheirSettingsAndTheFinding) {
  temp_dir dir = boxes_tree();
  run_result r = run_pendrix(dir.path, "--json --dry-run p.cfg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc["settings"]["fileboxes"], "boxes");
  EXPECT_EQ(doc["settings"]["aso"], "aso");
  EXPECT_EQ(doc["settings"]["filebox"],
            json::parse(R"([{"address": "2:5020/89", "path": "node89", "flavour": "direct"}])"));
  ASSERT_EQ(doc["downlinks"].size(), 2u) << doc["downlinks"].dump();
  const json& d88 = doc["downlinks"][0];
  EXPECT_EQ(d88["address"], "2:5020/88");
  EXPECT_EQ(d88["files"], 2);
  EXPECT_EQ(d88["bytes"], 120);
  EXPECT_EQ(d88["flavours"], json::parse(R"(["crash", "hold"])"));
  const json& d89 = doc["downlinks"][1];
  EXPECT_EQ(d89["address"], "2:5020/89");
  EXPECT_EQ(d89["files"], 1);
  EXPECT_EQ(d89["bytes"], 3);
  EXPECT_EQ(d89["flavours"], json::parse(R"(["direct"])"));
  EXPECT_EQ(doc["totals"], json::parse(R"({"downlinks": 2, "files": 3, "bytes": 123})"));
  EXPECT_EQ(doc["findings"], json::parse(R"([{"kind": "box_name", "destination": null, "path": "boxes/stevens",
                                            "text": "box 'stevens' names no address, nothing in it is counted"}])"));
  EXPECT_EQ(doc["problem_count"], 0);
  remove_temp_dir(dir);
}

// A stale busy flag in a box, as husky keeps one there, and the box that
// names no address are findings; the list shows each box as the source of
// its files, which binkd deletes once sent.
TEST(FileboxesRun, AuditAndListCoverTheBoxes) {
  temp_dir dir = boxes_tree();
  const std::string flag = write_file(dir.path + "/boxes/2.5020.88.0.H/2.5020.88.0.bsy", "");
  struct timeval old[2] = {{1577934240, 0}, {1577934240, 0}};  // 2020-01-02 03:04 UTC
  ASSERT_EQ(::utimes(flag.c_str(), old), 0);
  run_result r = run_pendrix_with("TZ=UTC ", dir.path, "--audit -n p.cfg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "- boxes/stevens: box 'stevens' names no address, nothing in it is counted\n"
            "2:5020/88 boxes/2.5020.88.0.H/2.5020.88.0.bsy: busy since 2020-01-02 03:04: a mailer that died leaves "
            "it, and the node is not called\n");

  r = run_pendrix(dir.path, "--list --json -n p.cfg");
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  ASSERT_EQ(doc["downlinks"].size(), 2u);
  json box_files = json::array();
  for (const auto& d : doc["downlinks"]) {
    for (const auto& w : d["waiting"]) {
      if (w["source"] == "box") box_files.push_back({d["address"], w["flow_file"], w["flavour"], w["path"], w["size"]});
    }
  }
  EXPECT_EQ(box_files, json::parse(R"([["2:5020/88", "boxes/2.5020.88.0.H", "hold", "boxes/2.5020.88.0.H/a.zip", 100],
                                      ["2:5020/89", "./node89", "direct", "node89/e.zip", 3]])"));
  EXPECT_EQ(doc["findings"].size(), 2u);
  remove_temp_dir(dir);
}

// An Amiga-style outbound in the directory of OUTBOUND, as husky keeps
// one: the directory is read by both readers, and each file in it is told
// of once; a file request of either kind is its own destination's.
TEST(FileboxesRun, AnAmigaStyleOutboundInTheOutboundItself) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/out/0000ffff.mo0", std::string(300, 'm'));
  write_file(dir.path + "/out/2.500.1.0.tu0", std::string(200, 't'));
  write_file(dir.path + "/out/2.500.1.0.req", "file1\n");
  write_file(dir.path + "/out/01f40002.req", "file2\n");
  write_file(dir.path + "/p.cfg", "OUTBOUND out\nASCFILE hold.txt\nASO out\nMAINAKA 2:500/9\n");
  run_result r = run_pendrix(dir.path, "--audit -n p.cfg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "- out/0000ffff.mo0: 300 bytes that no flow file lists: nothing will send them\n"
            "- out/2.500.1.0.tu0: 200 bytes that no flow file lists: nothing will send them\n"
            "2:500/1 out/2.500.1.0.req: requests 1 file: file1\n"
            "2:500/2 out/01f40002.req: requests 1 file: file2\n");
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
