// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

struct signal_case {
  const char* what;
  int sig;
  bool ignored_before;  // the disposition the program was started with
  bool with_path;
  bool dies;            // else it goes on and exits with 7
  bool file_left;
};

// The signal may end the process that raises it, so each case raises it in a forked child and the
// parent judges the wait status and the file.
TEST(Signals, CleanUpThenTheSignalsUsualEnd) {
  const signal_case cases[] = {
      {"SIGTERM removes the file", SIGTERM, false, true, true, false},
      {"SIGINT removes the file", SIGINT, false, true, true, false},
      {"no path set", SIGTERM, false, false, true, true},
      {"an ignored SIGINT stays ignored", SIGINT, true, true, false, true},
  };
  for (const signal_case& c : cases) {
    temp_dir dir = make_temp_dir();
    std::string path = write_file(dir.path + "/report.tmp", "half a report");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Must come before the handlers are installed: the case is about a disposition they find
      // already set, and a later call would simply replace them.
      if (c.ignored_before) ::signal(c.sig, SIG_IGN);
      platform::install_signal_handlers();
      platform::set_cleanup_path(c.with_path ? path.c_str() : nullptr);
      ::raise(c.sig);
      ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.dies) {
      EXPECT_TRUE(WIFSIGNALED(status)) << c.what;
      // WTERMSIG has a meaning only for a child that a signal ended.
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.what;
      }
    } else {
      // Exit code 7 proves that raise returned. The child leaves by _exit, which skips the exit
      // handlers and stream buffers it copied from the test program.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.what;
    }
    EXPECT_EQ(exists(path), c.file_left) << c.what;
    remove_temp_dir(dir);
  }
}

TEST(Signals, ClearedPathIsNotRemoved) {
  temp_dir dir = make_temp_dir();
  std::string path = write_file(dir.path + "/hold.txt", "the finished report");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::install_signal_handlers();
    platform::set_cleanup_path(path.c_str());
    // Null must make the handlers forget the path set just before; the signal still ends the
    // child, but the file stays.
    platform::set_cleanup_path(nullptr);
    ::raise(SIGTERM);
    ::_exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(exists(path));
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
