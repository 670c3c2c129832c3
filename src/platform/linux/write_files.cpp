#include "platform/write_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrix::platform {

namespace {

// The links a path may pass through before it counts as a loop, as the
// kernel's own limit for path lookups.
constexpr int link_hops_max = 40;

bool copy_path(char* dst, const char* src, int size) {
  int n = static_cast<int>(std::strlen(src));
  if (n >= size) return false;
  std::memcpy(dst, src, static_cast<size_t>(n) + 1);
  return true;
}

// Follows symbolic links from `path` to the name that is finally written,
// so that a link keeps pointing at the report and the report itself is the
// file replaced. The target need not exist yet.
bool resolve_target(const char* path, char* out, int size) {
  if (!copy_path(out, path, size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  char link[PATH_MAX];
  for (int hop = 0; hop < link_hops_max; ++hop) {
    ssize_t n = ::readlink(out, link, sizeof link - 1);
    if (n < 0) {
      // Not a link (EINVAL) or not there (ENOENT): this is the name itself.
      if (errno == EINVAL || errno == ENOENT) return true;
      return false;
    }
    link[n] = '\0';
    if (link[0] == '/') {
      if (!copy_path(out, link, size)) {
        errno = ENAMETOOLONG;
        return false;
      }
      continue;
    }
    // A relative link is read from the directory that holds the link.
    char* slash = std::strrchr(out, '/');
    int keep = slash != nullptr ? static_cast<int>(slash - out) + 1 : 0;
    if (keep + n >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(out + keep, link, static_cast<size_t>(n) + 1);
  }
  errno = ELOOP;
  return false;
}

// The mode a newly created file gets from this process: 0666 less the umask.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void fail(replace_file& f, int error) {
  if (f.error == 0) f.error = error;
}

// Everything that can be told against replacing `path` before anything is
// written: f.target is then the name that is finally written, and *mode
// the permission bits the new file gets.
bool check_target(replace_file& f, const char* path, mode_t* mode) {
  f.fd = -1;
  f.error = 0;
  f.buffered = 0;
  f.target[0] = '\0';
  f.temp[0] = '\0';
  if (path[0] == '\0') {
    errno = ENOENT;
    fail(f, errno);
    return false;
  }
  if (!resolve_target(path, f.target, sizeof f.target)) {
    fail(f, errno);
    return false;
  }
  *mode = new_file_mode();
  struct stat st;
  if (::stat(f.target, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail(f, errno);
      return false;
    }
    // A rename would put a plain file in the place of a FIFO, a device or a
    // socket (of /dev/null itself, when the program runs as root), so only
    // a regular file is ever replaced.
    if (!S_ISREG(st.st_mode)) {
      errno = ENOTSUP;
      fail(f, errno);
      return false;
    }
    // A file that we may not write is not ours to replace, even where the
    // directory would let a rename do it.
    if (::access(f.target, W_OK) != 0) {
      fail(f, errno);
      return false;
    }
    *mode = st.st_mode & 07777;
  }
  return true;
}

}  // namespace

bool replace_begin(replace_file& f, const char* path) {
  mode_t mode = 0;
  if (!check_target(f, path, &mode)) return false;
  std::memcpy(f.temp, f.target, std::strlen(f.target));
  std::memcpy(f.temp + std::strlen(f.target), ".XXXXXX", 8);
  f.fd = ::mkostemp(f.temp, O_CLOEXEC);
  if (f.fd < 0) {
    fail(f, errno);
    f.temp[0] = '\0';
    return false;
  }
  if (::fchmod(f.fd, mode) != 0) {
    int error = errno;
    replace_abort(f);
    errno = error;
    fail(f, error);
    return false;
  }
  return true;
}

int replace_check(const char* path) {
  static replace_file probe;
  mode_t mode = 0;
  if (!check_target(probe, path, &mode)) return probe.error;
  // The new file is made beside the one it replaces.
  char* slash = std::strrchr(probe.target, '/');
  if (slash == probe.target) {
    slash[1] = '\0';
  } else if (slash != nullptr) {
    *slash = '\0';
  } else {
    std::memcpy(probe.target, ".", 2);
  }
  return ::access(probe.target, W_OK | X_OK) == 0 ? 0 : errno;
}

namespace {

// Sends what replace_write has gathered.
void flush(replace_file& f) {
  if (f.error == 0 && f.fd >= 0 && f.buffered > 0 && !write_all(f.fd, f.buffer, f.buffered)) fail(f, errno);
  f.buffered = 0;
}

}  // namespace

void replace_write(replace_file& f, const void* data, long size) {
  if (f.error != 0 || f.fd < 0) return;
  if (size > static_cast<long>(sizeof f.buffer) - f.buffered) {
    flush(f);
    if (size >= static_cast<long>(sizeof f.buffer)) {
      if (!write_all(f.fd, data, size)) fail(f, errno);
      return;
    }
  }
  std::memcpy(f.buffer + f.buffered, data, static_cast<size_t>(size));
  f.buffered += static_cast<int>(size);
}

bool replace_commit(replace_file& f) {
  flush(f);
  if (f.fd < 0 && f.error == 0) fail(f, EBADF);
  if (f.error == 0 && ::fsync(f.fd) != 0) fail(f, errno);
  if (f.fd >= 0) {
    // Some file systems tell of a failed write only when the file is closed.
    if (::close(f.fd) != 0) fail(f, errno);
    f.fd = -1;
  }
  if (f.error == 0 && ::rename(f.temp, f.target) != 0) fail(f, errno);
  if (f.error != 0) {
    replace_abort(f);
    errno = f.error;
    return false;
  }
  f.temp[0] = '\0';
  return true;
}

void replace_abort(replace_file& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  if (f.temp[0] != '\0') ::unlink(f.temp);
  f.temp[0] = '\0';
}

int create_new(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool write_all(int fd, const void* data, long size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

bool close_file(int fd) { return ::close(fd) == 0; }

void remove_file(const char* path) { ::unlink(path); }

}  // namespace pendrix::platform
