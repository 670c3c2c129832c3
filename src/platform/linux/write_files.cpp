// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/write_files.h"

#include "platform/files.h"
#include "platform/signals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrix::platform {

namespace {

bool copy_path(char* dst, const char* src, int size) {
  int n = static_cast<int>(std::strlen(src));
  if (n >= size) return false;
  std::memcpy(dst, src, static_cast<size_t>(n) + 1);
  return true;
}

// Writes everything; false with errno on a short or failed write.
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

// Follows symbolic links from `path` to the name that is finally written,
// so that a link keeps pointing at the report and the report itself is the
// file replaced. The target need not exist yet. Every component is
// resolved by the checked walk of files.h, which as root follows only the
// links of root and of the user running the program: a link that fails
// that rule is left in `out`, with *refused set.
bool resolve_target(const char* path, char* out, int size, bool* refused) {
  char link[PATH_MAX];
  if (resolve_checked(path, out, size, refused, link, sizeof link)) return true;
  int error = errno;
  if (*refused) copy_path(out, link, size);
  errno = error;
  return false;
}

// The directory part of a path into out ("." when it has none); false when
// it does not fit.
bool directory_of(const char* path, char* out, int size) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return copy_path(out, ".", size);
  int n = slash == path ? 1 : static_cast<int>(slash - path);
  if (n >= size) return false;
  std::memcpy(out, path, static_cast<size_t>(n));
  out[n] = '\0';
  return true;
}

// An unnamed file in `dir`, of `mode` less the umask; -1 with errno, which
// is EOPNOTSUPP where the file system (or the kernel) has no unnamed files.
int open_unnamed(const char* dir, mode_t mode) {
  int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

// Gives an unnamed file a name, which must not exist yet. Older kernels let
// only a privileged process link the descriptor itself (ENOENT for the
// others); the link of /proc that names the open file does the same for
// everyone.
bool link_unnamed(int fd, const char* path) {
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT) return false;
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

// Creates `path` exclusively with the signals held until the clean-up
// knows it, so that no signal can leave it behind; -1 with errno.
int create_guarded(const char* path, mode_t mode) {
  signal_hold hold;
  hold_signals(hold);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  int error = errno;
  if (fd >= 0) set_cleanup_path(path);
  release_signals(hold);
  errno = error;
  return fd;
}

// Removes a named file that is not to stay, and clears the clean-up.
void drop_named(const char* path) {
  ::unlink(path);
  set_cleanup_path(nullptr);
}

// A temporary name beside the target, "<target>.XXXXXX" with six random
// letters and digits.
void temp_name(const char* target, char* out) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter;
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 1103515245u + 12345u;
    }
  }
  size_t n = std::strlen(target);
  std::memcpy(out, target, n);
  out[n] = '.';
  for (int i = 0; i < 6; ++i) out[n + 1 + i] = letters[bytes[i] % (sizeof letters - 1)];
  out[n + 7] = '\0';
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

// What the target was before: whether it existed, and its status then.
struct old_target {
  bool existed;
  struct stat st;
};

// Everything that can be told against replacing `path` before anything is
// written: f.target is then the name that is finally written, and *mode
// the permission bits the new file gets.
bool check_target(replace_file& f, const char* path, mode_t* mode, old_target& old) {
  f.fd = -1;
  f.error = 0;
  f.unnamed = false;
  f.link_refused = false;
  f.buffered = 0;
  f.target[0] = '\0';
  f.temp[0] = '\0';
  if (path[0] == '\0') {
    errno = ENOENT;
    fail(f, errno);
    return false;
  }
  if (!resolve_target(path, f.target, sizeof f.target, &f.link_refused)) {
    fail(f, errno);
    return false;
  }
  *mode = new_file_mode();
  old.existed = ::stat(f.target, &old.st) == 0;
  if (old.existed) {
    if (S_ISDIR(old.st.st_mode)) {
      errno = EISDIR;
      fail(f, errno);
      return false;
    }
    // A rename would put a plain file in the place of a FIFO, a device or a
    // socket (of /dev/null itself, when the program runs as root), so only
    // a regular file is ever replaced.
    if (!S_ISREG(old.st.st_mode)) {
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
    // A file with more than one name is not the report alone: its owner
    // and mode say nothing of the report's (a link planted at its name to
    // another user's set-uid program would give the report that file's
    // owner and bits), so the new report gets those of any new file.
    if (old.st.st_nlink == 1) *mode = old.st.st_mode & 07777;
    // Root never makes a set-id file from another file's bits: a report
    // has no use for them, and they are not root's to hand on.
    if (::geteuid() == 0) *mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  return true;
}

}  // namespace

bool replace_begin(replace_file& f, const char* path) {
  mode_t mode = 0;
  old_target old;
  if (!check_target(f, path, &mode, old)) return false;
  char dir[PATH_MAX];
  if (!directory_of(f.target, dir, sizeof dir)) {
    fail(f, ENAMETOOLONG);
    return false;
  }
  // Private until its mode is set below.
  f.fd = open_unnamed(dir, 0600);
  f.unnamed = f.fd >= 0;
  if (f.fd < 0 && errno == EOPNOTSUPP) {
    temp_name(f.target, f.temp);
    for (int tries = 0; tries < 100; ++tries) {
      f.fd = create_guarded(f.temp, 0600);
      if (f.fd >= 0 || errno != EEXIST) break;
      temp_name(f.target, f.temp);
    }
  }
  if (f.fd < 0) {
    fail(f, errno);
    f.temp[0] = '\0';
    return false;
  }
  // Root's new file would be root's; the report stays its owner's, so that
  // whoever read it before still can, unless the file had other names too
  // (see check_target). The owner goes first, as a change of owner clears
  // mode bits that fchmod then sets.
  bool owner_failed = old.existed && old.st.st_nlink == 1 && ::geteuid() == 0 &&
                      ::fchown(f.fd, old.st.st_uid, old.st.st_gid) != 0;
  if (owner_failed || ::fchmod(f.fd, mode) != 0) {
    int error = errno;
    replace_abort(f);
    errno = error;
    fail(f, error);
    return false;
  }
  return true;
}

bool replace_mode(replace_file& f, mode_t mode) {
  if (f.error == 0 && f.fd >= 0 && ::fchmod(f.fd, mode) != 0) fail(f, errno);
  return f.error == 0;
}

int replace_check(const char* path, const char** refused_link) {
  static replace_file probe;
  mode_t mode = 0;
  old_target old;
  bool fine = check_target(probe, path, &mode, old);
  *refused_link = probe.link_refused ? probe.target : nullptr;
  if (!fine) return probe.error;
  // The new file is made beside the one it replaces.
  char dir[PATH_MAX];
  if (!directory_of(probe.target, dir, sizeof dir)) return ENAMETOOLONG;
  return ::access(dir, W_OK | X_OK) == 0 ? 0 : errno;
}

namespace {

// Sends what replace_write has gathered.
void flush(replace_file& f) {
  if (f.error == 0 && f.fd >= 0 && f.buffered > 0 && !write_all(f.fd, f.buffer, f.buffered)) fail(f, errno);
  f.buffered = 0;
}

// Links the complete unnamed file to a temporary name, which the clean-up
// knows from the moment it exists.
void link_temp(replace_file& f) {
  signal_hold hold;
  hold_signals(hold);
  for (int tries = 0; tries < 100; ++tries) {
    temp_name(f.target, f.temp);
    if (link_unnamed(f.fd, f.temp)) {
      set_cleanup_path(f.temp);
      release_signals(hold);
      return;
    }
    if (errno != EEXIST) break;
  }
  fail(f, errno);
  f.temp[0] = '\0';
  release_signals(hold);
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
  if (f.error == 0 && f.unnamed) link_temp(f);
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
  set_cleanup_path(nullptr);
  f.temp[0] = '\0';
  return true;
}

void replace_abort(replace_file& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  if (f.temp[0] != '\0') drop_named(f.temp);
  f.temp[0] = '\0';
}

namespace {

// Writes the data whole under a temporary name beside the final one; the
// stem in f.temp gets its six random characters.
bool write_temp(new_file& f, const void* data, long size) {
  char stem[sizeof f.temp];
  copy_path(stem, f.temp, sizeof stem);
  for (int tries = 0; tries < 100; ++tries) {
    temp_name(stem, f.temp);
    f.fd = create_guarded(f.temp, 0666);
    if (f.fd >= 0 || errno != EEXIST) break;
  }
  if (f.fd < 0) {
    copy_path(f.temp, stem, sizeof f.temp);
    return false;
  }
  bool done = write_all(f.fd, data, size) && ::fsync(f.fd) == 0;
  int error = errno;
  if (::close(f.fd) != 0 && done) {
    done = false;
    error = errno;
  }
  f.fd = -1;
  if (!done) {
    drop_named(f.temp);
    copy_path(f.temp, stem, sizeof f.temp);
    errno = error;
    return false;
  }
  f.written = true;
  return true;
}

// Gives the whole temporary file its final name, which must not exist:
// a hard link where the file system has them, else a rename that replaces
// nothing. EEXIST leaves the temporary file for another name.
bool name_temp(new_file& f) {
  if (::link(f.temp, f.path) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    if (::renameat2(AT_FDCWD, f.temp, AT_FDCWD, f.path, RENAME_NOREPLACE) != 0) return false;
  } else {
    ::unlink(f.temp);
  }
  f.written = false;
  f.temp[0] = '\0';
  set_cleanup_path(nullptr);
  return true;
}

}  // namespace

bool new_begin(new_file& f, const char* dir) {
  f.path[0] = '\0';
  f.written = false;
  f.temp[0] = '\0';
  // The temporary name's stem, for a file system with no unnamed files.
  if (std::snprintf(f.temp, sizeof f.temp - 8, "%s/.pendrix-new", dir) >= static_cast<int>(sizeof f.temp) - 8) {
    errno = ENAMETOOLONG;
    return false;
  }
  // A notice gets the mode of any new file of the program, as it did when
  // it was created under its name.
  f.fd = open_unnamed(dir, 0666);
  f.unnamed = f.fd >= 0;
  return f.unnamed || errno == EOPNOTSUPP;
}

bool new_commit(new_file& f, const char* path, const void* data, long size) {
  if (!copy_path(f.path, path, sizeof f.path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (f.unnamed) {
    if (!f.written) {
      if (!write_all(f.fd, data, size) || ::fsync(f.fd) != 0) return false;
      f.written = true;
    }
    if (!link_unnamed(f.fd, f.path)) return false;
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) == 0) return true;
    int error = errno;
    ::unlink(f.path);
    errno = error;
    return false;
  }
  if (!f.written && !write_temp(f, data, size)) return false;
  return name_temp(f);
}

void new_abort(new_file& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  if (!f.unnamed && f.written) drop_named(f.temp);
  f.written = false;
  f.temp[0] = '\0';
}

bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// A user's login name, or the number when the user has none.
void user_name(uid_t uid, char* out, int size) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    std::snprintf(out, static_cast<size_t>(size), "%s", found->pw_name);
  } else {
    std::snprintf(out, static_cast<size_t>(size), "%u", static_cast<unsigned>(uid));
  }
}

}  // namespace

bool denied_reason(const char* path, char* out, int size) {
  out[0] = '\0';
  char target[PATH_MAX];
  bool refused = false;
  if (!resolve_target(path, target, sizeof target, &refused)) return false;
  // The file itself when it is there and may not be written, else the
  // directory that would take the new one.
  char place[PATH_MAX];
  struct stat st;
  if (::stat(target, &st) == 0 && ::access(target, W_OK) != 0) {
    std::snprintf(place, sizeof place, "%s", target);
  } else if (!directory_of(target, place, sizeof place) || ::access(place, W_OK | X_OK) == 0 ||
             ::stat(place, &st) != 0) {
    return false;
  }
  char owner[64];
  char runner[64];
  user_name(st.st_uid, owner, sizeof owner);
  user_name(::geteuid(), runner, sizeof runner);
  std::snprintf(out, static_cast<size_t>(size), "'%s' belongs to %s (%04o); pendrix runs as %s", place, owner,
                static_cast<unsigned>(st.st_mode & 07777), runner);
  return true;
}

}  // namespace pendrix::platform
