// SPDX-License-Identifier: GPL-2.0-or-later
// Times commands: each benchmark is run a number of times, the benchmarks
// taking turns round by round so that a change in the machine's load falls
// on all of them alike. A benchmark is one command or several run one after
// the other (";;" between them); benchmarks are separated by "::". With
// --pty first, a benchmark's commands get an 80 x 25 pseudo-terminal as
// stdin, stdout and stderr, whose output is read and thrown away as it
// comes; otherwise all three are /dev/null. Words NAME=VALUE before a
// command are set in its environment. With --prepare, a shell command runs
// before every timed run of every benchmark, outside the time (the cold
// runs remount the file system with it).
//
//   pendrix_time_runs [--runs N] [--prepare SHELL-CMD] -- [--pty] [NAME=VALUE...] CMD ARG...
//                     [;; CMD ARG...] [:: ...]
//
// Prints one line per benchmark, in their order:
//   median_ms M min_ms A max_ms B peak_rss_kib R
// where R is the largest peak resident memory of any of its commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct benchmark {
  bool pty = false;
  std::vector<std::vector<char*>> commands{1};
  std::vector<double> times;
  long peak_kib = 0;
};

double now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs one command to its end; its peak resident memory in KiB.
long run_one(const std::vector<char*>& argv, bool pty) {
  pid_t pid;
  int master = -1;
  if (pty) {
    struct winsize size = {25, 80, 0, 0};
    pid = ::forkpty(&master, nullptr, nullptr, &size);
  } else {
    pid = ::fork();
  }
  if (pid < 0) {
    std::perror("pendrix_time_runs: fork");
    std::exit(1);
  }
  if (pid == 0) {
    if (!pty) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    size_t first = 0;
    while (argv[first] != nullptr && std::strchr(argv[first], '=') != nullptr) ::putenv(argv[first++]);
    if (argv[first] == nullptr) ::_exit(127);
    ::execvp(argv[first], argv.data() + first);
    ::_exit(127);
  }
  if (pty) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO: the terminal's last user has gone
    }
    ::close(master);
  }
  int status;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) < 0) {
    std::perror("pendrix_time_runs: wait");
    std::exit(1);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    std::fprintf(stderr, "pendrix_time_runs: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  return usage.ru_maxrss;
}

int usage() {
  std::fprintf(stderr,
               "usage: pendrix_time_runs [--runs N] [--prepare SHELL-CMD] -- [--pty] [NAME=VALUE...] CMD ARG...\n"
               "                         [';;' CMD ARG...] ['::' ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const char* prepare = nullptr;
  int i = 1;
  while (i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-' && argv[i][2] != '\0') {
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--prepare") == 0) {
      prepare = argv[i + 1];
    } else {
      return usage();
    }
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || runs < 1) return usage();
  std::vector<benchmark> benches(1);
  for (++i; i < argc; ++i) {
    benchmark& b = benches.back();
    if (std::strcmp(argv[i], "::") == 0) {
      benches.emplace_back();
    } else if (std::strcmp(argv[i], ";;") == 0) {
      b.commands.emplace_back();
    } else if (std::strcmp(argv[i], "--pty") == 0 && b.commands.size() == 1 && b.commands[0].empty()) {
      b.pty = true;
    } else {
      b.commands.back().push_back(argv[i]);
    }
  }
  for (benchmark& b : benches) {
    for (auto& c : b.commands) {
      if (c.empty()) return usage();
      c.push_back(nullptr);
    }
  }

  for (int r = 0; r < runs; ++r) {
    for (benchmark& b : benches) {
      if (prepare != nullptr && std::system(prepare) != 0) {
        std::fprintf(stderr, "pendrix_time_runs: the preparing command failed: %s\n", prepare);
        return 1;
      }
      double start = now_ms();
      for (const auto& c : b.commands) b.peak_kib = std::max(b.peak_kib, run_one(c, b.pty));
      b.times.push_back(now_ms() - start);
    }
  }
  for (benchmark& b : benches) {
    std::vector<double>& t = b.times;
    std::sort(t.begin(), t.end());
    size_t n = t.size();
    double median = n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    std::printf("median_ms %.2f min_ms %.2f max_ms %.2f peak_rss_kib %ld\n", median, t.front(), t.back(),
                b.peak_kib);
  }
  return 0;
}
