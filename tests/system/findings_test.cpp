// SPDX-License-Identifier: GPL-2.0-or-later
// What will never go out, and why a link is not moving: the findings of a
// hand-made outbound as --audit, --list and the JSON tell them, and --node
// showing part of it. Every expectation is written out here by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

using json = nlohmann::ordered_json;

constexpr long long new_year = 1767225600;  // 2026-01-01 00:00 UTC
constexpr long long day = 86400;

// The outbound: 2:500/100 with every kind of line, orphans beside it and in
// its point directory, control files of the kinds the mailers leave.
struct fixture {
  temp_dir dir;
  std::string t;  // its path
};

// Flow files, flags and the like are named by net and node in hex: 01f4 is 500 and 0064 is 100, so
// 01f40064 belongs to 2:500/100 and 01f4006a to 2:500/106. Sizes differ from file to file, so that
// a wrong file in a report shows up by its number.
fixture make_fixture() {
  fixture f{make_temp_dir(), ""};
  f.t = f.dir.path;
  const std::string& t = f.t;
  // Ages are counted from the real clock, so this time has to move with it: three days back prints
  // as "3 days" whenever the test is run.
  long long old = static_cast<long long>(std::time(nullptr)) - 3 * day;
  write_file(t + "/pendrix.cfg",
             "OUTBOUND out\nMAINAKA 2:500/1\nMAXZONE 2\nASCFILE hold.txt\nNETMAIL netmail\nNETLIMF 3\n"
             "NAME 2:500/100 Alice_Hubbard\n");
  ::mkdir((t + "/netmail").c_str(), 0755);
  // Gives each file the same three-day age. Files whose time matters in another way, the flags, go
  // through write_file directly instead: they need either a fixed date or the present moment.
  auto file = [&](const std::string& name, const std::string& bytes) { set_mtime(write_file(t + "/" + name, bytes), old); };
  file("out/aaaa0001.mo0", std::string(100, 'm'));
  file("out/aaaa0002.pkt", std::string(50, 'p'));
  // This bundle and the next are listed by sent lines alone. They still count as listed, so
  // neither may appear among the orphans. For the second, the reader has to cope with the lost
  // leading slash: "/tmp/x/out/aaaa0004.th0" stands in the flow file as "~tmp/x/out/aaaa0004.th0".
  file("out/aaaa0003.we0", std::string(40, 'w'));
  file("out/aaaa0004.th0", std::string(45, 't'));
  // A listed file of no bytes is shown as "empty" by the list but is not a finding.
  file("files/empty.txt", "");
  ::mkdir((t + "/files/adir").c_str(), 0755);
  // A link to itself makes the lookup fail with an error other than "no such file", which is why
  // its finding says "may never be sent" where a missing file "will never be sent". EXPECT is used
  // because ASSERT returns without a value and does not compile in a function that returns a
  // fixture.
  EXPECT_EQ(::symlink("loop.zip", (t + "/files/loop.zip").c_str()), 0);
  // The good pair: the TIC and the file it names are both listed in the flow file, so nothing is
  // told of them.
  file("files/tic/good.tic", "Area PDN\r\nFile good.zip\r\nDesc good\r\n");
  file("files/tic/good.zip", std::string(200, 'g'));
  // Here bad.zip lies beside its TIC but the flow file lists only the TIC, while gone.zip below is
  // neither listed nor on disk. The two cases have findings of different kinds.
  file("files/tic/bad.tic", "Area PDN\r\nFile bad.zip\r\n");
  file("files/tic/bad.zip", std::string(10, 'b'));
  // Lower-case "file" and bare line feeds, unlike the TICs above, show that the keyword is found
  // in either case and with either line ending.
  file("files/tic/gone.tic", "Area PDN\nfile gone.zip\n");
  // binkd puts its "~" over the line's first character: the "^" of the
  // first sent line, the "/" of the second.
  file("out/01f40064.flo", "^" + t + "/out/aaaa0001.mo0\n#aaaa0002.pkt\n^../files/moved.zip\n../files/adir\n"
                           "../files/loop.zip\n~" + t + "/out/aaaa0003.we0\n~" + t.substr(1) +
                           "/out/aaaa0004.th0\n../files/tic/good.tic\n../files/tic/good.zip\n^../files/tic/bad.tic\n"
                           "../files/tic/gone.tic\n\n^\n#\n../files/empty.txt\n");
  // Orphans, and a bundle a tosser keeps empty for reuse, which is none.
  file("out/bbbb0001.su3", std::string(70, 's'));
  // With no bytes in it there is no mail to lose, so it must be absent from the orphans.
  file("out/bbbb0002.fr0", "");
  // Upper case in name and extension: a bundle has to be recognised whatever its case.
  file("out/DDDD0001.TH1", std::string(20, 'T'));
  file("out/01f40064.pnt/cccc0001.pkt", std::string(30, 'c'));
  file("out.001/eeee0001.mo1", std::string(60, 'e'));
  file("files/p.txt", std::string(5, 'x'));
  // The name inside the .pnt directory holds the point, so this is 2:500/100.1. Its path is
  // relative to the directory of the flow file itself, hence two steps up rather than one.
  file("out/01f40064.pnt/00000001.hlo", "../../files/p.txt\n");
  // 2:500/101: a busy flag a dead mailer left, and binkd's counts.
  file("files/a.txt", std::string(10, 'a'));
  file("out/01f40065.flo", "../files/a.txt\n");
  set_mtime(write_file(t + "/out/01f40065.bsy", ""), new_year);
  // The length 5 is needed because the bytes include zeros, at which a plain C string would end.
  // The 3 is the count told as "3 failed calls", and 0x12 is 18, the length of "Connection
  // refused"; a new text needs a new length byte. The text is a separate literal because its C is
  // a hex digit and would be read into the \x12 escape.
  file("out/01f40065.try", std::string("\x01\x00\x03\x00\x12", 5) + "Connection refused");
  // 2:500/102: a session now (a fresh flag), and a hold whose time is past.
  file("files/b.txt", std::string(12, 'b'));
  file("out/01f40066.flo", "../files/b.txt\n");
  // Written without setting its time, so it is as new as the run and must not be told of as stale.
  write_file(t + "/out/01f40066.bsy", "");
  file("out/01f40066.hld", std::to_string(new_year));
  // 2:500/103 to 106 have nothing waiting in the report's sense.
  set_mtime(write_file(t + "/out/01f40067.csy", ""), new_year);
  // Two requests, one with a password after "!": the findings and the list show only the names,
  // FILES and NODELIST.
  file("out/01f40068.req", "FILES\r\nNODELIST !secret\r\n");
  // Time, number of failed calls and last code, which the audit turns into "2 failed calls", "code
  // 30" and the date.
  file("out/01f40069.sts", std::to_string(new_year) + " 2 30\n");
  file("out/01f4006a.opk/current.tmp", std::string(339, 'q'));
  return f;
}

// Expected dates are in UTC and system error texts in English, so both are pinned here rather than
// left to the machine's settings. Running in the fixture's directory makes the relative paths of
// the configuration work.
run_result run_in(const fixture& f, const std::string& args) {
  return run_pendrix_with("env TZ=UTC LC_ALL=C ", f.t, args);
}

// Sixteen findings, one a line: first the four orphans, marked "-" for want of a destination, then
// the rest by address. Orphans are in byte order of path, so "out.001" precedes "out/" ('.' sorts
// before '/') and DDDD precedes bbbb. It is an array and not a pointer because the list test takes
// its sizeof.
const char audit_text[] =
    "- out.001/eeee0001.mo1: 60 bytes that no flow file lists: nothing will send them\n"
    "- out/01f40064.pnt/cccc0001.pkt: 30 bytes that no flow file lists: nothing will send them\n"
    "- out/DDDD0001.TH1: 20 bytes that no flow file lists: nothing will send them\n"
    "- out/bbbb0001.su3: 70 bytes that no flow file lists: nothing will send them\n"
    "2:500/100 ../files/moved.zip: listed in out/01f40064.flo, is missing: it will never be sent\n"
    "2:500/100 ../files/adir: listed in out/01f40064.flo, is not a regular file: it will never be sent\n"
    "2:500/100 ../files/loop.zip: listed in out/01f40064.flo, cannot be looked up (Too many levels of symbolic "
    "links): it may never be sent\n"
    "2:500/100 ../files/tic/bad.tic: describes bad.zip, which out/01f40064.flo does not list: the downlink gets "
    "the description without the file\n"
    "2:500/100 ../files/tic/gone.tic: describes gone.zip, which is neither listed in out/01f40064.flo nor in the "
    "TIC's directory: the downlink gets a description of nothing\n"
    "2:500/101 out/01f40065.bsy: busy since 2026-01-01 00:00: a mailer that died leaves it, and the node is not "
    "called\n"
    "2:500/101 out/01f40065.try: 3 failed calls, last: Connection refused\n"
    "2:500/102 out/01f40066.hld: held until 2026-01-01 00:00, which has passed: the mailer has not lifted the "
    "hold\n"
    "2:500/103 out/01f40067.csy: calling since 2026-01-01 00:00: a mailer that died leaves it, and the node is "
    "not called\n"
    "2:500/104 out/01f40068.req: requests 2 files: FILES, NODELIST\n"
    "2:500/105 out/01f40069.sts: 2 failed calls, last: could not establish session (code 30) at 2026-01-01 "
    "00:00\n"
    "2:500/106 out/01f4006a.opk: 339 bytes of mail wait to be packed (run the packer)\n";

TEST(Findings, AuditTellsEachOnOneLineAndTheRunGoesOnAsBefore) {
  fixture f = make_fixture();
  run_result run = run_in(f, "--audit pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, audit_text);
  // The audit is a run: the report and the notices are written as ever.
  EXPECT_TRUE(exists(f.t + "/hold.txt"));
  EXPECT_TRUE(exists(f.t + "/netmail/2.msg"));
  // With a dry run it writes nothing; with the old busy flag gone and
  // BUSYHOURS 0 it tells of no flag.
  ASSERT_EQ(std::system(("rm -f '" + f.t + "/hold.txt' '" + f.t + "/netmail/2.msg'").c_str()), 0);
  // Appended to the configuration the fixture wrote. The word "since" occurs only in the findings
  // of old .bsy and .csy flags, so its absence below covers both.
  write_file(f.t + "/pendrix.cfg", read_file(f.t + "/pendrix.cfg") + "BUSYHOURS 0\n");
  run = run_in(f, "--audit --dry-run pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("since"), std::string::npos) << run.out;
  EXPECT_FALSE(exists(f.t + "/hold.txt"));
  EXPECT_FALSE(exists(f.t + "/netmail/2.msg"));
  remove_temp_dir(f.dir);
}

TEST(Findings, AuditOfAnOutboundWithNoneIsSilent) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/pendrix.cfg", "OUTBOUND out\nMAXZONE 1\nASCFILE hold.txt\n");
  write_file(dir.path + "/files/a.txt", "abc");
  // The second line is marked sent, so its file being gone is the normal end of a delivery and no
  // finding.
  write_file(dir.path + "/out/01f40065.flo", "../files/a.txt\n~../files/gone.txt\n");
  // A fresh flag is a session that runs.
  write_file(dir.path + "/out/01f40065.bsy", "");
  run_result run = run_pendrix(dir.path, "--audit pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  remove_temp_dir(dir);
}

TEST(Findings, ListShowsEveryWaitingFileAndImpliesADryRun) {
  fixture f = make_fixture();
  run_result run = run_in(f, "--list pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string t = f.t;
  // Paths are shown as the flow file has them, with the "^" or "#" in front. Blank lines and a
  // lone "^" or "#" leave no trace, and the two sent lines are only counted. Nodes 103, 105 and
  // 106 have nothing to list and turn up under the findings alone.
  const std::string want =
      "2:500/100 Alice Hubbard\n"
      "+- out/01f40064.flo (normal)\n"
      "   +- ^ " + t + "/out/aaaa0001.mo0: 100 bytes, 3 days, waiting\n"
      "   +- # aaaa0002.pkt: 50 bytes, 3 days, waiting\n"
      "   +- ^ ../files/moved.zip: missing\n"
      "   +-   ../files/adir: not a regular file\n"
      "   +-   ../files/loop.zip: cannot be looked up\n"
      "   +-   ../files/tic/good.tic: 36 bytes, 3 days, waiting\n"
      "   +-   ../files/tic/good.zip: 200 bytes, 3 days, waiting\n"
      "   +- ^ ../files/tic/bad.tic: 24 bytes, 3 days, waiting\n"
      "   +-   ../files/tic/gone.tic: 23 bytes, 3 days, waiting\n"
      "   +-   ../files/empty.txt: 0 bytes, 3 days, empty\n"
      "   +- 2 sent lines left out\n"
      "2:500/100.1\n"
      "+- out/01f40064.pnt/00000001.hlo (hold)\n"
      "   +-   ../../files/p.txt: 5 bytes, 3 days, waiting\n"
      "2:500/101\n"
      "+- out/01f40065.flo (normal)\n"
      "   +-   ../files/a.txt: 10 bytes, 3 days, waiting\n"
      "2:500/102\n"
      "+- out/01f40066.flo (normal)\n"
      "   +-   ../files/b.txt: 12 bytes, 3 days, waiting\n"
      "2:500/104\n"
      "+- out/01f40068.req (file request): FILES, NODELIST\n"
      "\n"
      "Findings:\n";
  std::string findings;
  // Rebuilds the findings from audit_text, each line indented by two spaces, so that the list and
  // the audit are held to one wording. The text must end in a newline: without it find gives npos,
  // end wraps to 0 and the loop starts over without end.
  for (size_t at = 0; at < sizeof audit_text - 1;) {
    size_t end = std::string(audit_text).find('\n', at) + 1;
    findings += "  " + std::string(audit_text).substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(run.out, want + findings);
  // A look writes nothing.
  EXPECT_FALSE(exists(t + "/hold.txt"));
  EXPECT_FALSE(exists(t + "/netmail/2.msg"));
  remove_temp_dir(f.dir);
}

TEST(Findings, JsonHoldsTheFindingsAndWithListTheWaitingFiles) {
  fixture f = make_fixture();
  run_result run = run_in(f, "--json --list pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  json doc = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << run.out;
  EXPECT_EQ(doc["dry_run"], true);
  // One entry for each line of audit_text and in the same order, so the indexes below are line
  // positions there, counted from 0.
  ASSERT_EQ(doc["findings"].size(), 16u);
  // ordered_json keeps the order of keys and compares it too, so the keys here must stand in the
  // order in which the program writes them.
  EXPECT_EQ(doc["findings"][1], json::parse(R"({"kind": "orphan", "destination": null,
      "path": "out/01f40064.pnt/cccc0001.pkt", "text": "30 bytes that no flow file lists: nothing will send them"})"));
  EXPECT_EQ(doc["findings"][6], json::parse(R"({"kind": "cannot_look_up", "destination": "2:500/100",
      "path": "../files/loop.zip", "text":
      "listed in out/01f40064.flo, cannot be looked up (Too many levels of symbolic links): it may never be sent"})"));
  const char* kinds[] = {"orphan",         "orphan",         "orphan",          "orphan",       "missing",      "not_regular",
                         "cannot_look_up", "tic_file_not_listed", "tic_file_missing", "stale_busy", "failed_calls",
                         "hold_passed",    "stale_calling",  "file_request",    "failed_calls", "not_packed"};
  // failed_calls is expected twice, once from the .try file of node 101 and once from the .sts
  // file of node 105.
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(doc["findings"][i]["kind"], kinds[i]) << i;
  // A reference into doc, so it is not to be used once doc is parsed anew further down.
  const json& alice = doc["downlinks"][0];
  ASSERT_EQ(alice["address"], "2:500/100");
  // The ten unsent lines that name something. The three that cannot be sent, moved.zip, adir and
  // loop.zip, are among them and are counted again as missing.
  EXPECT_EQ(alice["files"], 10);
  EXPECT_EQ(alice["missing"], 3);
  ASSERT_EQ(alice["waiting"].size(), 10u);
  EXPECT_EQ(alice["waiting"][1], json::parse(R"({"source": "flow_file", "flow_file": "out/01f40064.flo",
      "flavour": "normal", "path": "aaaa0002.pkt", "size": 50, "days": 3, "action": "truncate",
      "state": "waiting"})"));
  // A missing file has null for size and days, not 0, which would look like an empty or fresh
  // file. The action still comes from the line's "^".
  EXPECT_EQ(alice["waiting"][2], json::parse(R"({"source": "flow_file", "flow_file": "out/01f40064.flo",
      "flavour": "normal", "path": "../files/moved.zip", "size": null, "days": null, "action": "delete",
      "state": "missing"})"));
  // Without --list the document stays small: no file by file.
  run = run_in(f, "--json --dry-run pendrix.cfg");
  doc = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_FALSE(doc["downlinks"][0].contains("waiting"));
  EXPECT_EQ(doc["findings"].size(), 16u);
  remove_temp_dir(f.dir);
}

// Which destinations each pattern shows, in the JSON's rows and findings.
TEST(Findings, NodePatternsShowPartOfTheOutbound) {
  fixture f = make_fixture();
  // A pattern without a point takes the node alone, "100.*" takes the node and its points, and a
  // "*" for the node takes points as well. Repeated options add up, and the argument may follow
  // after "=" or a space.
  const struct {
    const char* options;
    std::vector<std::string> rows;
    std::vector<std::string> finding_destinations;  // each once, in order
  } cases[] = {
      {"--node=2:500/100", {"2:500/100"}, {"2:500/100"}},
      {"--node=2:500/100.*", {"2:500/100", "2:500/100.1"}, {"2:500/100"}},
      {"--node=2:500/100.1", {"2:500/100.1"}, {}},
      {"--node 2:500/101 --node=2:500/102", {"2:500/101", "2:500/102"}, {"2:500/101", "2:500/102"}},
      {"--node=2:500/*",
       {"2:500/100", "2:500/100.1", "2:500/101", "2:500/102"},
       {"2:500/100", "2:500/101", "2:500/102", "2:500/103", "2:500/104", "2:500/105", "2:500/106"}},
      {"--node=2:*",
       {"2:500/100", "2:500/100.1", "2:500/101", "2:500/102"},
       {"2:500/100", "2:500/101", "2:500/102", "2:500/103", "2:500/104", "2:500/105", "2:500/106"}},
      {"--node=*:500/104", {}, {"2:500/104"}},
      {"--node=2:*/106", {}, {"2:500/106"}},
      {"--node=1:*", {}, {}},
  };
  for (const auto& c : cases) {
    // No --dry-run is given: the check of "dry_run" below shows that --node implies it.
    run_result run = run_in(f, std::string("--json ") + c.options + " pendrix.cfg");
    EXPECT_EQ(run.status, 0) << c.options << run.err;
    json doc = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << c.options;
    EXPECT_EQ(doc["dry_run"], true) << c.options;
    std::vector<std::string> rows;
    for (const auto& d : doc["downlinks"]) rows.push_back(d["address"]);
    EXPECT_EQ(rows, c.rows) << c.options;
    std::vector<std::string> to;
    for (const auto& x : doc["findings"]) {
      ASSERT_FALSE(x["destination"].is_null()) << c.options << ": an orphan names no destination";
      // Only the last entry is compared, which is enough because findings come grouped by
      // destination; a destination told of in two places would be entered twice and fail the
      // comparison.
      if (to.empty() || to.back() != x["destination"]) to.push_back(x["destination"]);
    }
    EXPECT_EQ(to, c.finding_destinations) << c.options;
    // The totals are those of the rows shown.
    int64_t files = 0;
    // Summed from the rows and not written out, so that totals still covering the whole outbound
    // would differ as soon as a pattern hides a row.
    for (const auto& d : doc["downlinks"]) files += d["files"].get<int64_t>();
    EXPECT_EQ(doc["totals"]["downlinks"], c.rows.size()) << c.options;
    EXPECT_EQ(doc["totals"]["files"], files) << c.options;
  }
  // The same patterns in the audit and the list.
  run_result run = run_in(f, "--audit --node=2:500/102 pendrix.cfg");
  EXPECT_EQ(run.out, "2:500/102 out/01f40066.hld: held until 2026-01-01 00:00, which has passed: the mailer has "
                     "not lifted the hold\n");
  run = run_in(f, "--list --node=2:500/101 pendrix.cfg");
  // The pattern narrows both halves of the list, the tree and the findings under it.
  EXPECT_EQ(run.out, "2:500/101\n+- out/01f40065.flo (normal)\n   +-   ../files/a.txt: 10 bytes, 3 days, waiting\n"
                     "\nFindings:\n"
                     "  2:500/101 out/01f40065.bsy: busy since 2026-01-01 00:00: a mailer that died leaves it, "
                     "and the node is not called\n"
                     "  2:500/101 out/01f40065.try: 3 failed calls, last: Connection refused\n");
  EXPECT_FALSE(exists(f.t + "/hold.txt"));
  remove_temp_dir(f.dir);
}

TEST(Findings, WrongPatternsAndCombinationsAreUsageErrors) {
  // The patterns fail in turn for no node, no net, a part that is no number, an empty point, a
  // part too many and a net number out of range. The remaining rows are options misused; "-l" is
  // named by its long form in the message.
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--node=2:500 x.cfg", "pendrix: invalid address pattern '2:500' (zone:net/node[.point], a part may be *)\n"},
      {"--node=2/100 x.cfg", "pendrix: invalid address pattern '2/100' (zone:net/node[.point], a part may be *)\n"},
      {"--node=x:1/2 x.cfg", "pendrix: invalid address pattern 'x:1/2' (zone:net/node[.point], a part may be *)\n"},
      {"--node=2:500/100. x.cfg",
       "pendrix: invalid address pattern '2:500/100.' (zone:net/node[.point], a part may be *)\n"},
      {"--node=2:500/1.2.3 x.cfg",
       "pendrix: invalid address pattern '2:500/1.2.3' (zone:net/node[.point], a part may be *)\n"},
      {"--node=2:99999/1 x.cfg",
       "pendrix: invalid address pattern '2:99999/1' (zone:net/node[.point], a part may be *)\n"},
      {"x.cfg --node", "pendrix: option '--node' requires an argument\n"},
      {"--list=yes x.cfg", "pendrix: option '--list' doesn't allow an argument\n"},
      {"--audit --json x.cfg", "pendrix: options '--audit' and '--json' cannot be used together\n"},
      {"--audit -l x.cfg", "pendrix: options '--audit' and '--list' cannot be used together\n"},
  };
  // No x.cfg is written here, yet each message is about the options: they are judged before the
  // configuration is opened.
  temp_dir dir = make_temp_dir();
  for (const auto& c : cases) {
    run_result run = run_pendrix(dir.path, c.args);
    // Status 2 sets a wrong command line apart from an audit with findings, which ends with 0.
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, std::string(c.message) + "Try 'pendrix --help' for more information.\n") << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
