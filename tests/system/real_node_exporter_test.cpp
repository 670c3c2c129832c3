// SPDX-License-Identifier: GPL-2.0-or-later
// The metrics file as Prometheus gets it: Debian's prometheus-node-exporter
// reads the file the built program wrote through its textfile collector,
// on a loopback port of its own, and /metrics is fetched from it. It must
// report no scrape error for the file and give back the values written
// (checked by hand); a broken file beside it must make it report one, so
// that the check is one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/real_tools.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pendrix::test {
namespace {

// A port on the loopback address that was free a moment ago.
int free_port() {
  int port = -1;
  int s = listen_loopback(&port);
  if (s < 0) return -1;
  ::close(s);
  return port;
}

// The body of GET /metrics, or "" when nothing answers.
std::string fetch_metrics(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string all;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const char request[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(s, request, sizeof request - 1) == static_cast<ssize_t>(sizeof request - 1)) {
      char buf[8192];
      ssize_t n;
      while ((n = ::read(s, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(s);
  size_t body = all.find("\r\n\r\n");
  return all.rfind("HTTP/1.", 0) == 0 && all.find(" 200 ") != std::string::npos && body != std::string::npos
             ? all.substr(body + 4)
             : "";
}

// Samples by their name with labels as the exporter writes them.
std::map<std::string, double> samples(const std::string& body) {
  std::map<std::string, double> out;
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.rfind(' ');
    out[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return out;
}

struct exporter {
  pid_t pid = -1;
  int port = -1;
};

// Starts the exporter on the directory; its pid stays -1 when it would not
// answer.
exporter start_exporter(const std::string& exe, const std::string& dir, const std::string& log) {
  exporter e;
  for (int attempt = 0; attempt < 3 && e.pid < 0; ++attempt) {
    int port = free_port();
    std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
    std::string textfile = "--collector.textfile.directory=" + dir;
    std::vector<std::string> args = {exe, listen, "--collector.disable-defaults", "--collector.textfile", textfile};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return e;
    for (int i = 0; i < 200; ++i) {
      if (!fetch_metrics(port).empty()) {
        e.pid = pid;
        e.port = port;
        return e;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  return e;
}

TEST(RealNodeExporter, ReadsTheMetricsFileWithoutAScrapeError) {
  std::string exe = find_tool("prometheus-node-exporter");
  if (exe.empty()) GTEST_SKIP() << "prometheus-node-exporter (Debian package prometheus-node-exporter) is not installed";
  temp_dir dir = make_temp_dir();
  const std::string out = dir.path + "/out";
  const std::string textfiles = dir.path + "/textfile";
  write_file(out + "/a.pkt", std::string(100, 'a'));
  write_file(out + "/b.pkt", std::string(20, 'b'));
  set_mtime(out + "/a.pkt", 1795000000);
  set_mtime(out + "/b.pkt", 1796000000);
  write_file(out + "/01f40064.hlo", out + "/a.pkt\n" + out + "/gone.pkt\n");
  write_file(out + "/01f40064.pnt/00000003.clo", out + "/b.pkt\n");
  write_file(out + "/01f40065.bsy", "");
  write_file(out + "/01f40065.flo", "");
  write_file(dir.path + "/pendrix.cfg", "OUTBOUND " + out + "\nASCFILE hold.txt\nMAXZONE 3\nMETRICS " + textfiles +
                                            "/pendrix.prom\n");
  ::mkdir(textfiles.c_str(), 0755);
  run_result r = run_pendrix(dir.path, "pendrix.cfg");
  ASSERT_EQ(r.status, 0) << r.err;

  exporter e = start_exporter(exe, textfiles, dir.path + "/exporter.log");
  ASSERT_GT(e.pid, 0) << "the exporter did not answer: " << read_file(dir.path + "/exporter.log");
  std::string body = fetch_metrics(e.port);
  std::map<std::string, double> got = samples(body);
  EXPECT_EQ(got["node_textfile_scrape_error"], 0) << body;
  EXPECT_EQ(got.count("node_textfile_mtime_seconds{file=\"" + textfiles + "/pendrix.prom\"}") +
                got.count("node_textfile_mtime_seconds{file=\"pendrix.prom\"}"),
            1U)
      << body;
  // The values by hand: two files for the node (one gone), its oldest the
  // one of 1795000000; the point's one file; the busy node with nothing.
  const std::map<std::string, double> want = {
      {"pendrix_downlink_files{address=\"2:500/100\"}", 2},
      {"pendrix_downlink_files{address=\"2:500/100.3\"}", 1},
      {"pendrix_downlink_files{address=\"2:500/101\"}", 0},
      {"pendrix_downlink_bytes{address=\"2:500/100\"}", 100},
      {"pendrix_downlink_bytes{address=\"2:500/100.3\"}", 20},
      {"pendrix_downlink_missing_files{address=\"2:500/100\"}", 1},
      {"pendrix_downlink_oldest_file_timestamp_seconds{address=\"2:500/100\"}", 1795000000},
      {"pendrix_downlink_oldest_file_timestamp_seconds{address=\"2:500/100.3\"}", 1796000000},
      {"pendrix_downlink_busy{address=\"2:500/100\"}", 0},
      {"pendrix_downlink_busy{address=\"2:500/101\"}", 1},
      {"pendrix_last_run_success", 1},
      // The audit's: the file that is gone, nothing else.
      {"pendrix_findings{kind=\"missing\"}", 1},
      {"pendrix_findings{kind=\"orphan\"}", 0},
      {"pendrix_findings{kind=\"stale_busy\"}", 0},
  };
  for (const auto& [name, value] : want) {
    ASSERT_EQ(got.count(name), 1U) << name << "\n" << body;
    EXPECT_EQ(got[name], value) << name;
  }
  EXPECT_EQ(got.count("pendrix_downlink_oldest_file_timestamp_seconds{address=\"2:500/101\"}"), 0U);
  EXPECT_GT(got["pendrix_last_run_timestamp_seconds"], 1.7e9);

  // A file the format does not allow beside it: the collector says so.
  write_file(textfiles + "/broken.prom", "pendrix_downlink_files{address=\"2:500/100} 2\n");
  std::map<std::string, double> broken = samples(fetch_metrics(e.port));
  EXPECT_EQ(broken["node_textfile_scrape_error"], 1);

  ::kill(e.pid, SIGTERM);
  ::waitpid(e.pid, nullptr, 0);
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
