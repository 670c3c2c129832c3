// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/run_lock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace pendrix::platform {

namespace {

// How often a waiting run tries again.
constexpr long retry_nanoseconds = 50L * 1000 * 1000;

int64_t monotonic_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The lock file, opened for reading only, which flock needs no more than:
// a run of another user (root by hand, ftn from the timer) can open the
// same file. One that this run makes is readable by all whatever the
// umask. No link is followed and a FIFO is not waited for.
int open_lock_file(const char* path) {
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path, flags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);
  } else if (errno == EEXIST) {
    fd = ::open(path, flags);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

int take_run_lock(run_lock& lock, const char* path, int wait_seconds) {
  // Run as root, the lock file is made where the report goes, and so only
  // through links the report itself may be written through: a link of
  // another user on the way would let root make a file in any directory.
  char resolved[PATH_MAX];
  if (::geteuid() == 0) {
    bool refused = false;
    if (!resolve_checked(path, resolved, sizeof resolved, &refused, nullptr, 0)) return errno;
    path = resolved;
  }
  lock.fd = open_lock_file(path);
  if (lock.fd < 0) return errno;
  int64_t deadline = monotonic_ms() + static_cast<int64_t>(wait_seconds) * 1000;
  for (;;) {
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return 0;
    int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || monotonic_ms() >= deadline) {
      release_run_lock(lock);
      return error;
    }
    struct timespec pause {0, retry_nanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

void release_run_lock(run_lock& lock) {
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = -1;
}

}  // namespace pendrix::platform
