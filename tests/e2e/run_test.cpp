#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

TEST(ProgramRun, ConfigurationThatCannotBeOpenedNamesItself) {
  temp_dir dir = make_temp_dir();
  ::mkdir((dir.path + "/adir").c_str(), 0755);
  struct open_case {
    std::string arg;
    std::string reason;
  };
  const open_case cases[] = {
      {"missing.cfg", "No such file or directory"},
      {"adir", "Is a directory"},
      {"''", "No such file or directory"},
      {std::string(PATH_MAX + 10, 'x'), "File name too long"},
  };
  for (const open_case& c : cases) {
    run_result r = run_pendrix(dir.path, "'" + c.arg + "'");
    EXPECT_EQ(r.status, 2) << c.arg.substr(0, 20);
    std::string shown = c.arg == "''" ? "" : c.arg;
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
    const char first[] = "MAXZONE 0\n";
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

}  // namespace
}  // namespace pendrix::test
