// SPDX-License-Identifier: GPL-2.0-or-later
// The built program as a monitor and a service calls it: --monitor's line
// and exit status, UNKNOWN for whatever keeps it from looking, nothing
// written by a look; the journal's priorities on stderr.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

// An outbound with a hold flow file for 2:500/100 that lists two files,
// one of them gone, and the report and notices beside it.
struct service_fixture {
  temp_dir dir;
  std::string cfg;
};

service_fixture make_fixture(const std::string& extra) {
  service_fixture f{make_temp_dir(), ""};
  const std::string out = f.dir.path + "/out";
  write_file(out + "/a.pkt", std::string(100, 'a'));
  write_file(out + "/01f40064.hlo", out + "/a.pkt\n" + out + "/gone.pkt\n");
  ::mkdir((f.dir.path + "/netmail").c_str(), 0755);
  f.cfg = f.dir.path + "/pendrix.cfg";
  write_file(f.cfg, "OUTBOUND " + out + "\nMAINAKA 2:500/1\nASCFILE " + f.dir.path + "/hold.txt\nMAXZONE 3\n" +
                        "NETMAIL " + f.dir.path + "/netmail\n" + extra);
  return f;
}

TEST(Monitor, ThePluginLineAndStatusOfTheBuiltProgram) {
  const struct {
    const char* what;
    const char* extra;
    const char* args;
    int status;
    const char* out;
  } cases[] = {
      {"one listed file missing: WARNING", "", "",
       1,
       "PENDRIX WARNING - 0 of 1 downlink over a limit, oldest 2:500/100 0 days | downlinks=1;;;0 over=0;0;5;0 "
       "files=2;;;0 bytes=100B;;;0 oldest_days=0;14;30;0 missing=1;0;10;0 busy_stale=0;0;1;0\n"
       "2:500/100 DIR/out/gone.pkt: listed in DIR/out/01f40064.hlo, is missing: it will never be sent\n"},
      {"the missing file allowed: OK", "", "--warning=missing=1",
       0,
       "PENDRIX OK - 0 of 1 downlink over a limit, oldest 2:500/100 0 days | downlinks=1;;;0 over=0;0;5;0 "
       "files=2;;;0 bytes=100B;;;0 oldest_days=0;14;30;0 missing=1;1;10;0 busy_stale=0;0;1;0\n"
       "2:500/100 DIR/out/gone.pkt: listed in DIR/out/01f40064.hlo, is missing: it will never be sent\n"},
      {"over NETLIMF and critical from one destination over a limit", "NETLIMF 2\n",
       "--critical=over=0 --warning=missing=1",
       2,
       "PENDRIX CRITICAL - 1 of 1 downlink over a limit, oldest 2:500/100 0 days | downlinks=1;;;0 "
       "over=1;0;0;0 files=2;;;0 bytes=100B;;;0 oldest_days=0;14;30;0 missing=1;1;10;0 busy_stale=0;0;1;0\n"
       "2:500/100: 2 files, 100 bytes, oldest 0 days; over a limit: files 2 >= 2\n"
       "2:500/100 DIR/out/gone.pkt: listed in DIR/out/01f40064.hlo, is missing: it will never be sent\n"},
  };
  for (const auto& c : cases) {
    service_fixture f = make_fixture(c.extra);
    std::vector<std::string> before = dir_names(f.dir.path);
    run_result r = run_pendrix(f.dir.path, std::string("--monitor ") + c.args + " pendrix.cfg");
    std::string want = c.out;
    for (size_t at = want.find("DIR"); at != std::string::npos; at = want.find("DIR", at)) {
      want.replace(at, 3, f.dir.path);
      at += f.dir.path.size();
    }
    EXPECT_EQ(r.out, want) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    // A look: no report, no notice, no lock file.
    EXPECT_EQ(dir_names(f.dir.path), before) << c.what;
    EXPECT_EQ(dir_names(f.dir.path + "/netmail"), std::vector<std::string>{}) << c.what;
    remove_temp_dir(f.dir);
  }
}

TEST(Monitor, WhatKeepsItFromLookingIsUnknown) {
  service_fixture f = make_fixture("");
  write_file(f.dir.path + "/noout.cfg", "OUTBOUND " + f.dir.path + "/none\nASCFILE hold.txt\n");
  const struct {
    const char* args;
    const char* out;
    const char* err;
  } cases[] = {
      {"--monitor", "PENDRIX UNKNOWN - missing configuration file operand\n",
       "pendrix: missing configuration file operand\nTry 'pendrix --help' for more information.\n"},
      {"--monitor missing.cfg", "PENDRIX UNKNOWN - cannot open configuration file 'missing.cfg': No such file or "
                                "directory\n",
       "pendrix: cannot open configuration file 'missing.cfg': No such file or directory\n"},
      {"--monitor --warning=oldest=3 pendrix.cfg",
       "PENDRIX UNKNOWN - --warning: unknown measure 'oldest' (over, oldest_days, missing, busy_stale)\n",
       "pendrix: --warning: unknown measure 'oldest' (over, oldest_days, missing, busy_stale)\n"
       "Try 'pendrix --help' for more information.\n"},
      {"--monitor --json pendrix.cfg", "PENDRIX UNKNOWN - options '--monitor' and '--json' cannot be used together\n",
       "pendrix: options '--monitor' and '--json' cannot be used together\n"
       "Try 'pendrix --help' for more information.\n"},
      {"--monitor noout.cfg", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    run_result r = run_pendrix(f.dir.path, c.args);
    EXPECT_EQ(r.status, 3) << c.args;
    if (c.out == nullptr) {
      std::string problem = "noout.cfg:1: OUTBOUND '" + f.dir.path + "/none': No such file or directory";
      EXPECT_EQ(r.out, "PENDRIX UNKNOWN - " + problem + " (and more problems)\n") << c.args;
      EXPECT_EQ(r.err, "pendrix: " + problem + "\npendrix: no hold report would be written: the outbound '" +
                           f.dir.path + "/none' could not be read\n")
          << c.args;
    } else {
      EXPECT_EQ(r.out, c.out) << c.args;
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }
  // Without --monitor the thresholds are a usage error of their own.
  run_result r = run_pendrix(f.dir.path, "--warning=over=1 pendrix.cfg");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "pendrix: option '--warning' is for '--monitor' only\nTry 'pendrix --help' for more information.\n");
  remove_temp_dir(f.dir);
}

// The built program across runs with NOTICEDAYS: a state file that says the
// last notice went out a day ago holds this one back, one of eight days ago
// does not, and the run puts its own time in. The clock is the system's;
// the state file is written as of it.
TEST(NoticeDays, TheBuiltProgramHoldsBackAndWritesAsTheStateFileSays) {
  service_fixture f = make_fixture("NETLIMF 1\nNOTICEDAYS 7\n");
  const std::string state = f.dir.path + "/hold.txt.state";
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  write_file(state, "# by hand\n2:500/100 " + std::to_string(now - 86400) + " yesterday\n");
  run_result held = run_pendrix(f.dir.path, "--json pendrix.cfg");
  EXPECT_EQ(held.status, 0) << held.err;
  nlohmann::json doc = nlohmann::json::parse(held.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << held.out;
  ASSERT_EQ(doc["notices"].size(), 1U);
  EXPECT_EQ(doc["notices"][0]["held_back"], true);
  EXPECT_EQ(doc["notices"][0]["written"], false);
  EXPECT_TRUE(doc["notices"][0]["last_sent"].is_string());
  EXPECT_EQ(dir_names(f.dir.path + "/netmail"), std::vector<std::string>{});
  EXPECT_EQ(read_file(state), "# by hand\n2:500/100 " + std::to_string(now - 86400) + " yesterday\n");

  write_file(state, "2:500/100 " + std::to_string(now - 8 * 86400) + "\n");
  run_result sent = run_pendrix(f.dir.path, "pendrix.cfg");
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(dir_names(f.dir.path + "/netmail"), std::vector<std::string>{"2.msg"});
  std::string text = read_file(state);
  const std::string head =
      "# pendrix: the last poll notice to each destination, for NOTICEDAYS\n"
      "# address, seconds since 1970, local time (only for the reader)\n"
      "2:500/100 ";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  int64_t written = std::stoll(text.substr(head.size()));
  EXPECT_GE(written, now);
  EXPECT_LE(written, now + 60);

  // The next run finds it and holds back.
  run_result again = run_pendrix(f.dir.path, "pendrix.cfg");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(dir_names(f.dir.path + "/netmail"), std::vector<std::string>{"2.msg"});
  remove_temp_dir(f.dir);
}

// The command that runs the program with JOURNAL_STREAM naming the file
// its stderr goes to, as systemd does for a service; "1:1" names another.
std::string journal_prefix(bool matching) {
  if (!matching) return "env JOURNAL_STREAM=1:1 ";
  return "sh -c 'JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) && export JOURNAL_STREAM && exec \"$0\" \"$@\"' ";
}

TEST(Journal, StderrLinesCarryTheirPriorityOnlyWhenStderrIsTheJournal) {
  service_fixture f = make_fixture("");
  write_file(f.dir.path + "/faulty.cfg", "OUTBOUNT out\nASCFILE " + f.dir.path + "/none/hold.txt\nOUTBOUND " +
                                             f.dir.path + "/out\n");
  const std::string report_line =
      "pendrix: cannot write the hold report '" + f.dir.path + "/none/hold.txt': No such file or directory\n";
  run_result plain = run_pendrix_with(journal_prefix(false), f.dir.path, "faulty.cfg");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "pendrix: faulty.cfg:1: unknown keyword 'OUTBOUNT'\n" + report_line);
  run_result journal = run_pendrix_with(journal_prefix(true), f.dir.path, "faulty.cfg");
  EXPECT_EQ(journal.status, 1);
  EXPECT_EQ(journal.err, "<4>pendrix: faulty.cfg:1: unknown keyword 'OUTBOUNT'\n<3>" + report_line);
  // A usage error: each of its two lines.
  run_result usage = run_pendrix_with(journal_prefix(true), f.dir.path, "--bogus faulty.cfg");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "<3>pendrix: unrecognized option '--bogus'\n<3>Try 'pendrix --help' for more information.\n");
  remove_temp_dir(f.dir);
}

}  // namespace
}  // namespace pendrix::test
