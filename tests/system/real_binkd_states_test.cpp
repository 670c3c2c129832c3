// SPDX-License-Identifier: GPL-2.0-or-later
// binkd's own busy, call, hold and try files, made by binkd itself: polls
// to a node that refuses the call leave a ".try" and, after the one try
// allowed, a ".hld"; a call answered by a peer that gives its address and
// then says nothing more keeps a ".csy" and a ".bsy" for as long as it
// lasts. The scan must tell each destination's state as binkd left it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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
#include "scan/control_files.h"
#include "scan/downlinks.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pendrix {
namespace {

namespace fs = std::filesystem;

// A listening socket on the loopback address; its port, or -1.
int listen_loopback(int* port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

// One binkp command frame: the length with its top bit set, the command
// byte, its text.
std::string binkp_command(int command, const std::string& text) {
  const size_t n = text.size() + 1;
  return std::string{static_cast<char>(0x80 | (n >> 8)), static_cast<char>(n & 0xff), static_cast<char>(command)} +
         text;
}

// Waits for binkd to end by itself, up to 20 seconds; ends it otherwise.
int wait_binkd(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 400; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// The text of a ".try" as binkd writes it: two 16-bit counts, the length
// of the text in one byte, the text.
std::string binkd_try_text(const std::string& path) {
  const std::string bytes = test::read_file(path);
  if (bytes.size() < 5) return "";
  return bytes.substr(5, static_cast<unsigned char>(bytes[4]));
}

int64_t hold_file_time(const std::string& path) { return std::stoll(test::read_file(path)); }

struct state {
  bool busy;
  bool calling;
  int64_t held_until;
  std::string last_try;
  bool operator==(const state&) const = default;
};

void PrintTo(const state& s, std::ostream* os) {
  *os << (s.busy ? "busy " : "") << (s.calling ? "calling " : "") << "held " << s.held_until << " try \""
      << s.last_try << "\"";
}

class RealBinkdStates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::find_tool("binkd").empty()) {
      GTEST_SKIP() << "binkd is not installed (Debian package binkd; .ci/run installs it)";
    }
    dir_ = test::make_temp_dir();
    ASSERT_FALSE(dir_.path.empty());
    outbound_ = dir_.path + "/outbound";
    fs::create_directories(dir_.path + "/inbound");
    fs::create_directories(outbound_);
  }
  void TearDown() override {
    if (!dir_.path.empty()) test::remove_temp_dir(dir_);
    reset_config();
    build_routes();
    clear_problems();
    reset_downlinks();
  }

  // A configuration in which one failed try holds the node for an hour;
  // 2:500/101 answers on `port`, the others refuse.
  std::string write_config(int port, int tries = 1) {
    const std::string config = dir_.path + "/binkd.cfg";
    test::write_file(config, "domain fidonet " + outbound_ + " 2\n"
                             "address 2:500/1@fidonet\n"
                             "sysname \"Test system\"\nlocation \"Test\"\nsysop \"Sysop\"\n"
                             "nodeinfo 115200,TCP,BINKP\n"
                             "log " + dir_.path + "/binkd.log\n"
                             "inbound " + dir_.path + "/inbound\n"
                             "try " + std::to_string(tries) + "\nhold 3600\n"
                             "node 2:500/100@fidonet -nr 127.0.0.1:1 -\n"
                             "node 2:500/100.3@fidonet -nr 127.0.0.1:1 -\n"
                             "node 2:500/101@fidonet -nr 127.0.0.1:" + std::to_string(port) + " -\n");
    return config;
  }

  // Starts "binkd -p" (poll, then quit) with a poll for each address.
  pid_t start_binkd(const std::string& config, const std::vector<std::string>& polls) {
    std::vector<std::string> args = {"binkd", "-p"};
    for (const std::string& a : polls) {
      args.push_back("-P");
      args.push_back(a);
    }
    args.push_back(config);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = dir_.path + "/binkd.out";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const std::string binkd = test::find_tool("binkd");
    if (posix_spawn(&pid, binkd.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::vector<std::pair<std::string, state>> scan() {
    test::configure("OUTBOUND " + outbound_ + "\n");
    walk_outbound();
    EXPECT_EQ(problem_count(), 0);
    std::vector<std::pair<std::string, state>> rows;
    for (int32_t k = 0; k < downlink_count; ++k) {
      const downlink& d = downlink_table[k];
      rows.push_back({test::addr_text(d.address), state{d.busy, d.calling, d.held_until, d.last_try}});
    }
    return rows;
  }

  test::temp_dir dir_;
  std::string outbound_;
};

TEST_F(RealBinkdStates, RefusedCallsHoldAndAStalledSessionIsBusy) {
  int port = 0;
  int listener = listen_loopback(&port);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  const std::string config = write_config(port);

  // Two polls that fail at once: each leaves its poll, a try and a hold.
  pid_t refused = start_binkd(config, {"2:500/100", "2:500/100.3"});
  ASSERT_GT(refused, 0);
  int status = wait_binkd(refused);
  ASSERT_TRUE(WIFEXITED(status)) << test::read_file(dir_.path + "/binkd.log");
  const std::string node = outbound_ + "/01f40064";
  const std::string point = outbound_ + "/01f40064.pnt/00000003";
  for (const std::string& base : {node, point}) {
    ASSERT_TRUE(test::exists(base + ".try")) << test::read_file(dir_.path + "/binkd.log");
    ASSERT_TRUE(test::exists(base + ".hld")) << test::read_file(dir_.path + "/binkd.log");
  }
  const int64_t now = ::time(nullptr);
  EXPECT_GT(hold_file_time(node + ".hld"), now);

  // A call that the peer answers with its address and nothing more.
  pid_t stalled = start_binkd(config, {"2:500/101"});
  ASSERT_GT(stalled, 0);
  pollfd wait_for{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&wait_for, 1, 10000), 1) << "binkd did not call";
  int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  const std::string hello = binkp_command(0, "SYS Stalled peer") + binkp_command(1, "2:500/101@fidonet");
  ASSERT_EQ(::write(peer, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  const std::string busy = outbound_ + "/01f40065.bsy";
  for (int i = 0; i < 200 && !test::exists(busy); ++i) ::usleep(50000);
  ASSERT_TRUE(test::exists(busy)) << test::read_file(dir_.path + "/binkd.log");

  const auto during = scan();
  EXPECT_EQ(busy_destinations, 1);
  ::close(peer);
  ::close(listener);
  status = wait_binkd(stalled);
  EXPECT_TRUE(WIFEXITED(status)) << test::read_file(dir_.path + "/binkd.log");

  const std::vector<std::pair<std::string, state>> expected_during = {
      {"2:500/100.0", {false, false, hold_file_time(node + ".hld"), binkd_try_text(node + ".try")}},
      {"2:500/100.3", {false, false, hold_file_time(point + ".hld"), binkd_try_text(point + ".try")}},
      {"2:500/101.0", {true, true, 0, ""}},
  };
  EXPECT_EQ(during, expected_during);
  EXPECT_EQ(binkd_try_text(node + ".try"), "Connection refused");

  // Once the session has ended, 2:500/101 is held and tells why.
  const std::string other = outbound_ + "/01f40065";
  ASSERT_TRUE(test::exists(other + ".try")) << test::read_file(dir_.path + "/binkd.log");
  const auto after = scan();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2].first, "2:500/101.0");
  EXPECT_EQ(after[2].second, (state{false, false, hold_file_time(other + ".hld"), binkd_try_text(other + ".try")}));
  EXPECT_FALSE(after[2].second.last_try.empty());
  EXPECT_EQ(busy_destinations, 0);
}

// With more tries allowed before a hold, binkd counts the failed calls in
// its ".try", and the audit tells them with the text of the last.
TEST_F(RealBinkdStates, TheAuditCountsTheFailedCallsOfARefusedPoll) {
  const std::string config = write_config(1, 5);
  for (int call = 0; call < 2; ++call) {
    pid_t refused = start_binkd(config, {"2:500/100"});
    ASSERT_GT(refused, 0);
    int status = wait_binkd(refused);
    ASSERT_TRUE(WIFEXITED(status)) << test::read_file(dir_.path + "/binkd.log");
  }
  const std::string node = outbound_ + "/01f40064";
  ASSERT_TRUE(test::exists(node + ".try")) << test::read_file(dir_.path + "/binkd.log");
  EXPECT_FALSE(test::exists(node + ".hld")) << "binkd held the node before its fifth try";
  test::write_file(dir_.path + "/pendrix.cfg", "OUTBOUND outbound\nMAXZONE 1\nASCFILE hold.txt\n");
  test::run_result run = test::run_pendrix(dir_.path, "--audit --dry-run pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2:500/100 outbound/01f40064.try: 2 failed calls, last: Connection refused\n");
}

}  // namespace
}  // namespace pendrix
