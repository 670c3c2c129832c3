// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/routes.h"
#include "scan/downlinks.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

TEST(ProgramRun, ConfigurationThatCannotBeOpenedNamesItself) {
  temp_dir dir = make_temp_dir();
  ::mkdir((dir.path + "/adir").c_str(), 0755);
  struct open_case {
    std::string arg;
    std::string reason;
    std::string shown;  // as the line shows it, when not as given
  };
  const open_case cases[] = {
      {"missing.cfg", "No such file or directory", ""},
      {"adir", "Is a directory", ""},
      {"''", "No such file or directory", ""},
      {std::string(PATH_MAX + 10, 'x'), "File name too long", ""},
      // A name with an ESC and a line end cannot drive the terminal or
      // make a second line.
      {"a\x1b[2Jb\nc.cfg", "No such file or directory", "a\\x1b[2Jb\\x0ac.cfg"},
  };
  for (const open_case& c : cases) {
    run_result r = run_pendrix(dir.path, "'" + c.arg + "'");
    EXPECT_EQ(r.status, 2) << c.arg.substr(0, 20);
    std::string shown = !c.shown.empty() ? c.shown : c.arg == "''" ? "" : c.arg;
    EXPECT_EQ(r.err, "pendrix: cannot open configuration file '" + shown + "': " + c.reason + "\n")
        << c.arg.substr(0, 20);
  }
  remove_temp_dir(dir);
}

TEST(ProgramRun, EmptyConfigurationTakesTheScanPath) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/empty.cfg", "");
  run_result r = run_pendrix(dir.path, "empty.cfg");
  // No ASCFILE means no report can be written, which the run reports; but
  // it is the scan path, not the usage.
  EXPECT_NE(r.status, 2);
  EXPECT_EQ(r.err.find("USAGE"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  remove_temp_dir(dir);
}

TEST(ProgramRun, ConfigurationFromAPipeIsReadToItsEnd) {
  temp_dir dir = make_temp_dir();
  const std::string fifo = dir.path + "/config.pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that stops early must fail the test, not end it by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // The writer gives the configuration in two pieces with a pause between,
  // as a generating command would; the run must wait for both.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const char first[] = "OUTBOUND .\nMAXZONE 1\n";
    const char second[] = "ASCFILE hold.txt\n";
    EXPECT_EQ(::write(fd, first, sizeof first - 1), static_cast<ssize_t>(sizeof first - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::write(fd, second, sizeof second - 1), static_cast<ssize_t>(sizeof second - 1));
    ::close(fd);
  });
  run_result r = run_pendrix(dir.path, "config.pipe");
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  EXPECT_EQ(::stat((dir.path + "/hold.txt").c_str(), &st), 0);
  remove_temp_dir(dir);
}

TEST(ProgramRun, ConfigurationBeyondItsBoundsIsReportedAtTheEnd) {
  temp_dir dir = make_temp_dir();
  std::string many;
  for (int i = 0; i < 2100; ++i) many += "; filler\nX" + std::to_string(i) + "\n";
  write_file(dir.path + "/big.cfg", "ASCFILE hold.txt\nMAXZONE 0\n" + many);
  run_result r = run_pendrix(dir.path, "big.cfg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("big.cfg: 102 lines beyond the 2000"), std::string::npos) << r.err;
  remove_temp_dir(dir);
}

// What does not fit a table is told on stderr once the run has ended, and
// the run then exits with status 1; the report is written all the same.
TEST(ProgramRun, TablesThatOverflowAreToldAtTheEndOfTheRun) {
  temp_dir dir = make_temp_dir();
  const std::string root = dir.path;
  write_many_destinations(root + "/full", downlink_capacity + 3);
  ::mkdir((root + "/empty").c_str(), 0755);
  std::string bundles;
  for (int members = 0; members < route_capacity + 2;) {
    bundles += "BUNDLE 1:1/1";
    for (int k = 0; k < 300 && members < route_capacity + 2; ++k, ++members) {
      bundles += " 2:" + std::to_string(members / 1000 + 1) + "/" + std::to_string(members % 1000);
    }
    bundles += "\n";
  }
  struct overflow_case {
    const char* what;
    std::string config;
    std::string message;
  };
  const overflow_case cases[] = {
      {"destinations", "OUTBOUND full\n", "pendrix: more than 10000 destinations: the rest are not in the report\n"},
      {"bundle members", "OUTBOUND empty\n" + bundles,
       "pendrix: 2 bundle members beyond the 5000 that the route table holds were dropped\n"},
  };
  for (const overflow_case& c : cases) {
    ::unlink((root + "/hold.txt").c_str());
    write_file(root + "/pendrix.cfg", c.config + "MAXZONE 1\nASCFILE hold.txt\n");
    run_result run = run_pendrix(root, "pendrix.cfg");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, c.message) << c.what;
    EXPECT_TRUE(exists(root + "/hold.txt")) << c.what;
  }
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
