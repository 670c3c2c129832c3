// SPDX-License-Identifier: GPL-2.0-or-later
// The scan's work done in the fastest way found, as a mark for the program
// to be held against: the listings and flow files of the floor, and each
// listed file that counts stat'ed by name in a directory opened once
// (O_PATH) for the whole run. With more than one thread the lookups go in
// chunks to the other threads while this one goes on reading, and it joins
// them when all is read; with one, each is looked up as it is read. No
// table, no dates, no output files.
//
//   pendrix_limit OUTBOUND [--domain] [--threads N]   (default: one per CPU)
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "outbound_reading.h"

namespace {

constexpr int chunk_paths = 512;
constexpr int chunk_text = 64 * 1024;

struct chunk {
  int count = 0;
  int used = 0;
  int dir_fd[chunk_paths];
  int name_at[chunk_paths];
  char text[chunk_text];
};

std::atomic<unsigned long long> bytes{0};
std::atomic<long> found{0};
int threads = 1;

// Chunks handed to the lookers, and whether the reading is over.
std::mutex queue_lock;
std::condition_variable queue_wake;
std::deque<std::unique_ptr<chunk>> queue;
bool reading_done = false;
std::unique_ptr<chunk> filling;

// Directories opened once each, the one used last tried first.
std::vector<std::pair<std::string, int>> dirs;
size_t last_dir = 0;

int dir_fd_of(const char* dir, size_t length) {
  if (last_dir < dirs.size() && dirs[last_dir].first.size() == length &&
      std::memcmp(dirs[last_dir].first.data(), dir, length) == 0) {
    return dirs[last_dir].second;
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (dirs[i].first.size() == length && std::memcmp(dirs[i].first.data(), dir, length) == 0) {
      last_dir = i;
      return dirs[i].second;
    }
  }
  std::string name(dir, length);
  int fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  dirs.emplace_back(name, fd);
  last_dir = dirs.size() - 1;
  return fd;
}

void look_up(int dir_fd, const char* name, unsigned long long& sum, long& hits) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
    sum += static_cast<unsigned long long>(st.st_size);
    ++hits;
  }
}

void look_up_chunk(const chunk& c) {
  unsigned long long sum = 0;
  long hits = 0;
  for (int i = 0; i < c.count; ++i) look_up(c.dir_fd[i], c.text + c.name_at[i], sum, hits);
  bytes += sum;
  found += hits;
}

void looker() {
  for (;;) {
    std::unique_ptr<chunk> c;
    {
      std::unique_lock<std::mutex> hold(queue_lock);
      queue_wake.wait(hold, [] { return !queue.empty() || reading_done; });
      if (queue.empty()) return;
      c = std::move(queue.front());
      queue.pop_front();
    }
    look_up_chunk(*c);
  }
}

void hand_over() {
  if (filling == nullptr || filling->count == 0) return;
  {
    std::lock_guard<std::mutex> hold(queue_lock);
    queue.push_back(std::move(filling));
  }
  queue_wake.notify_one();
  filling = nullptr;
}

// One listed path, its own length given: looked up at once on one thread,
// else put in the chunk being filled.
void take_path(const char* path, size_t length) {
  const char* slash = static_cast<const char*>(memrchr(path, '/', length));
  int dir_fd = AT_FDCWD;
  const char* name = path;
  size_t name_length = length;
  if (slash != nullptr) {
    dir_fd = dir_fd_of(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    name = slash + 1;
    name_length = length - static_cast<size_t>(name - path);
  }
  if (threads <= 1) {
    unsigned long long sum = 0;
    long hits = 0;
    look_up(dir_fd, name, sum, hits);
    bytes += sum;
    found += hits;
    return;
  }
  if (filling == nullptr) filling = std::make_unique<chunk>();
  if (filling->count == chunk_paths || filling->used + static_cast<int>(name_length) + 1 > chunk_text) {
    hand_over();
    filling = std::make_unique<chunk>();
  }
  chunk& c = *filling;
  c.dir_fd[c.count] = dir_fd;
  c.name_at[c.count] = c.used;
  std::memcpy(c.text + c.used, name, name_length);
  c.text[c.used + static_cast<int>(name_length)] = '\0';
  c.used += static_cast<int>(name_length) + 1;
  ++c.count;
}

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool domain = false;
  const char* outbound_arg = nullptr;
  threads = usable_cpus();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--domain") == 0) {
      domain = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (outbound_arg == nullptr && argv[i][0] != '-') {
      outbound_arg = argv[i];
    } else {
      outbound_arg = nullptr;
      break;
    }
  }
  if (outbound_arg == nullptr || threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: pendrix_limit OUTBOUND [--domain] [--threads N]\n");
    return 2;
  }
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(looker);
  bench::outbound_counts counts = bench::read_outbound(outbound_arg, domain, take_path);
  hand_over();
  {
    std::lock_guard<std::mutex> hold(queue_lock);
    reading_done = true;
  }
  queue_wake.notify_all();
  if (threads > 1) looker();
  for (std::thread& t : pool) t.join();
  std::printf("flow_files %ld counted %ld found %ld bytes %llu\n", counts.flow_files, counts.counted, found.load(),
              bytes.load());
  return 0;
}
