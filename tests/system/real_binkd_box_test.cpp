// SPDX-License-Identifier: GPL-2.0-or-later
// binkd sends from boxes: a T-Mail style long box of its `filebox`
// directory, the same box on hold, the node's short box, and the outbound
// box of a node line,
// to a second binkd on the loopback address. What the scan counted for the
// node before the session is exactly what arrives at the other end, file
// for file and byte for byte; a file whose name begins with a dot stays
// in its box, unsent and uncounted; and after the session nothing waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/fileboxes.h"
#include "scan/walk.h"
#include "support/real_tools.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pendrix {
namespace {

namespace fs = std::filesystem;

// Starts binkd with `args`; its standard input and output are `io` (or
// /dev/null), its messages go to `log_to`.
pid_t start_binkd(const std::vector<std::string>& args, int io, const std::string& log_to) {
  std::vector<std::string> all = {"binkd"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io >= 0) {
    posix_spawn_file_actions_adddup2(&actions, io, 0);
    posix_spawn_file_actions_adddup2(&actions, io, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_to.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, log_to.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const std::string binkd = test::find_tool("binkd");
  if (posix_spawn(&pid, binkd.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The regular files of a directory, by name with their sizes.
std::map<std::string, uintmax_t> files_in(const std::string& dir) {
  std::map<std::string, uintmax_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = e.file_size();
  }
  return out;
}

TEST(RealBinkdBox, WhatIsCountedInTheBoxesIsWhatBinkdSends) {
  if (test::find_tool("binkd").empty()) {
    GTEST_SKIP() << "binkd is not installed (Debian package binkd; .ci/run installs it)";
  }
  test::temp_dir dir = test::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string root = dir.path;
  for (const char* d : {"out", "in", "recv", "boxes", "obox"}) fs::create_directories(root + "/" + d);
  // What waits for 2:500/2: a normal and a hold long box, the outbound box
  // of its node line (direct), and a file being written into a box.
  test::write_file(root + "/boxes/2.500.2.0/0000fffb.su0", std::string(1234, 'a'));
  test::write_file(root + "/boxes/2.500.2.0/.0000fffc.su0.part", std::string(99, 'p'));
  test::write_file(root + "/boxes/2.500.2.0.h/nodediff.a68", std::string(567, 'b'));
  // The short name T-Mail gives the same node's box: 2, 500, 2 and 0 in
  // base 32.
  test::write_file(root + "/boxes/020FK002.00/short.zip", std::string(45, 's'));
  test::write_file(root + "/obox/report.txt", std::string(89, 'c'));

  int port = 0;
  int listener = test::listen_loopback(&port);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  const std::string common = "sysname \"Test system\"\nlocation \"Test\"\nsysop \"Sysop\"\n"
                             "nodeinfo 115200,TCP,BINKP\n";
  test::write_file(root + "/sender.cfg", "domain fidonet " + root + "/out 2\naddress 2:500/1@fidonet\n" + common +
                                             "log " + root + "/sender.log\ninbound " + root + "/in\n"
                                             "filebox " + root + "/boxes\n"
                                             "node 2:500/2@fidonet -nr 127.0.0.1:" + std::to_string(port) +
                                             " secret d " + root + "/obox\n");
  test::write_file(root + "/receiver.cfg", "domain fidonet " + root + "/recv-out 2\naddress 2:500/2@fidonet\n" +
                                               common + "log " + root + "/receiver.log\ninbound " + root +
                                               "/recv\nnode 2:500/1@fidonet - secret\n");
  fs::create_directories(root + "/recv-out");

  // The scan before the session: one row, every box's files but the one
  // in the making.
  test::configure("OUTBOUND " + root + "/out\nFILEBOXES " + root + "/boxes\nFILEBOX 2:500/2 " + root +
                  "/obox d\n");
  walk_outbound();
  EXPECT_EQ(problem_count(), 0) << (problems_kept() > 0 ? problem_text(0) : "");
  EXPECT_EQ(test::table_rows(), (std::vector<test::row>{{"2:500/2.0", 4, 1234 + 567 + 45 + 89, 0, "--DNH --"}}));

  const std::string out_log = root + "/binkd.out";
  pid_t sender = start_binkd({"-p", "-P", "2:500/2", root + "/sender.cfg"}, -1, out_log);
  ASSERT_GT(sender, 0);
  pollfd wait_for{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&wait_for, 1, 15000), 1) << "binkd did not call\n" << test::read_file(root + "/sender.log");
  int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  pid_t receiver = start_binkd({"-i", root + "/receiver.cfg"}, peer, out_log);
  ::close(peer);
  ::close(listener);
  ASSERT_GT(receiver, 0);
  int sent = test::wait_binkd(sender);
  int received = test::wait_binkd(receiver);
  const std::string logs = test::read_file(root + "/sender.log") + test::read_file(root + "/receiver.log") +
                           test::read_file(out_log);
  ASSERT_TRUE(WIFEXITED(sent)) << logs;
  ASSERT_TRUE(WIFEXITED(received)) << logs;

  // What arrived is what was counted; the file in the making stayed.
  EXPECT_EQ(files_in(root + "/recv"),
            (std::map<std::string, uintmax_t>{
                {"0000fffb.su0", 1234}, {"nodediff.a68", 567}, {"report.txt", 89}, {"short.zip", 45}}))
      << logs;
  EXPECT_EQ(files_in(root + "/boxes/2.500.2.0"), (std::map<std::string, uintmax_t>{{".0000fffc.su0.part", 99}}));
  EXPECT_TRUE(files_in(root + "/obox").empty());

  // After the session nothing waits for the node.
  reset_downlinks();
  walk_outbound();
  EXPECT_EQ(problem_count(), 0);
  EXPECT_TRUE(test::table_rows().empty()) << test::table_text();

  test::remove_temp_dir(dir);
  reset_config();
  build_routes();
  clear_problems();
  reset_bad_boxes();
}

}  // namespace
}  // namespace pendrix
