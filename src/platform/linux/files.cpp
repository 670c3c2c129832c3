// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/files.h"

#include "platform/clock.h"

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrix::platform {

namespace {

// Reads up to `size` bytes, less only at the end of the file or on an error.
long read_up_to(int fd, char* buf, long size) {
  long got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, static_cast<size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

long read_file(const char* path, char* buf, long size, bool* truncated) {
  *truncated = false;
  // Opened to wait for data: the path may be a pipe the caller named
  // (a process substitution, /dev/stdin), whose writer may be slow.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  long got = read_up_to(fd, buf, size);
  if (got == size) {
    char extra;
    if (::read(fd, &extra, 1) == 1) *truncated = true;
  }
  ::close(fd);
  return got;
}

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Every entry of every directory of a scan passes here, so the matching is
// done by hand rather than by fnmatch, which costs many times more and in a
// UTF-8 locale reads names as multibyte text. The patterns are DOS ones: "*"
// and "?" (one byte), everything else literal, letters a to z in either case;
// as with fnmatch's FNM_PERIOD, a leading "." is matched only by a "." in the
// pattern.
bool name_matches(const char* pattern, const char* name) {
  if (name[0] == '.' && pattern[0] != '.') return false;
  if (pattern[0] == '*' && pattern[1] == '\0') return true;
  // "*" and a tail without another "*", as "*.?LO": only the name's end
  // can match the tail, so it is compared there and nowhere else.
  if (pattern[0] == '*' && std::strchr(pattern + 1, '*') == nullptr) {
    size_t tail = std::strlen(pattern + 1);
    size_t length = std::strlen(name);
    if (length < tail) return false;
    const char* p = pattern + 1;
    for (const char* n = name + length - tail; *p != '\0'; ++p, ++n) {
      if (*p != '?' && fold(*p) != fold(*n)) return false;
    }
    return true;
  }
  const char* star = nullptr;  // the pattern after the last "*" met
  const char* retry = nullptr;  // where that "*" would take one byte more
  while (*name != '\0') {
    if (*pattern == '*') {
      star = ++pattern;
      retry = name;
    } else if (*pattern != '\0' && (*pattern == '?' || fold(*pattern) == fold(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star;
      name = ++retry;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

namespace {

// The search keeps the system's DIR behind a type of its own, so that no
// caller sees <dirent.h>; the pointer is only ever cast back here.
DIR* dir_of(const dir_search& s) { return reinterpret_cast<DIR*>(s.dir); }

// Copies a name into a field of `size` bytes, cut to fit, always ended.
void copy_name(char* out, size_t size, const char* name) {
  size_t n = std::strlen(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// Fills the entry's kind; false when the mask excludes it.
bool classify(dir_search& s, const struct dirent* e, dir_entry& out) {
  unsigned attr = 0;
  if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
    struct stat st;
    if (::fstatat(s.dir_fd, e->d_name, &st, 0) != 0) {
      // A dangling link or an entry that vanished: nothing to read there.
      if (s.mask == mask_files) return false;
      attr = attr_other;
    } else {
      attr = S_ISDIR(st.st_mode) ? attr_directory : S_ISREG(st.st_mode) ? 0 : attr_other;
    }
  } else {
    attr = e->d_type == DT_DIR ? attr_directory : e->d_type == DT_REG ? 0 : attr_other;
  }
  if (s.mask == mask_files && attr != 0) return false;
  out.attr = attr;
  out.plain = e->d_type == DT_REG;
  out.ino = static_cast<uint64_t>(e->d_ino);
  copy_name(out.name, sizeof out.name, e->d_name);
  return true;
}

}  // namespace

bool find_first(dir_search& s, const char* dir, const char* pattern, unsigned mask, dir_entry& out) {
  DIR* opened = ::opendir(dir[0] == '\0' ? "." : dir);
  s.dir = reinterpret_cast<dir_stream*>(opened);
  s.error = opened == nullptr ? errno : 0;
  s.opened = opened != nullptr;
  if (opened == nullptr) return false;
  s.dir_fd = ::dirfd(opened);
  struct stat st;
  s.dev = ::fstat(s.dir_fd, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
  s.mask = mask;
  copy_name(s.pattern, sizeof s.pattern, pattern);
  return find_next(s, out);
}

bool find_next(dir_search& s, dir_entry& out) {
  if (s.dir == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir_of(s));
    if (e == nullptr) {
      // The end and a failed read both give null; only errno tells them
      // apart, and a failure is no end: what was not read is not empty.
      s.error = errno;
      break;
    }
    if (!name_matches(s.pattern, e->d_name)) continue;
    if (classify(s, e, out)) return true;
  }
  find_close(s);
  return false;
}

void find_close(dir_search& s) {
  if (s.dir != nullptr) ::closedir(dir_of(s));
  s.dir = nullptr;
  s.dir_fd = -1;
}

namespace {

// What a stat that has just returned `result` tells; errno is still its.
bool take_stat(int result, const struct stat& st, file_info& out) {
  out = file_info{};
  if (result != 0) {
    out.error = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  out.regular = true;
  out.dev = static_cast<uint64_t>(st.st_dev);
  out.ino = static_cast<uint64_t>(st.st_ino);
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtime = st.st_mtime;
  return true;
}

}  // namespace

bool stat_undated(const char* path, file_info& out) {
  struct stat st;
  int result = ::stat(path, &st);
  return take_stat(result, st, out);
}

bool stat_undated_at(int dir_fd, const char* name, file_info& out) {
  struct stat st;
  int result = ::fstatat(dir_fd, name, &st, 0);
  return take_stat(result, st, out);
}

void date_file(file_info& info) {
  info.dated = local_date(info.mtime, info.year, info.month, info.day);
  if (!info.dated) info.year = info.month = info.day = 0;
}

bool stat_file(const char* path, file_info& out) {
  if (!stat_undated(path, out)) return false;
  date_file(out);
  return true;
}

namespace {

// The links a path may pass through before it counts as a loop, as the
// kernel's own limit for path lookups.
constexpr int link_hops_max = 40;

bool run_as_root() { return ::geteuid() == 0; }

// Appends "/name" (or "name" to an empty relative path) to a path text.
bool append_component(char* out, int size, const char* name, int length) {
  int used = static_cast<int>(std::strlen(out));
  bool slash = used > 0 && out[used - 1] != '/';
  if (used + (slash ? 1 : 0) + length + 1 > size) return false;
  if (slash) out[used++] = '/';
  std::memcpy(out + used, name, static_cast<size_t>(length));
  out[used + length] = '\0';
  return true;
}

// The walk of resolve_checked and open_checked. With `flags` >= 0 the last
// component is opened with them and its descriptor returned; else 0 and
// the resolved path in `out`.
int walk_checked(const char* path, int flags, char* out, int size, bool* refused, char* refused_link,
                 int link_size) {
  *refused = false;
  // What is left to resolve: the path, then the text of each link met put
  // in front of what followed it.
  static thread_local char rest[2 * PATH_MAX + 2];
  static thread_local char next[2 * PATH_MAX + 2];
  if (std::strlen(path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(rest, path);
  out[0] = '\0';
  if (path[0] == '/') std::strcpy(out, "/");
  int dir = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int hops = 0;
  const char* at = rest;
  for (;;) {
    while (*at == '/') ++at;
    const char* end = std::strchr(at, '/');
    int length = end != nullptr ? static_cast<int>(end - at) : static_cast<int>(std::strlen(at));
    const char* after = at + length;
    while (*after == '/') ++after;
    bool last = *after == '\0';
    char name[NAME_MAX + 1];
    if (length == 0) {
      // Nothing (more) to resolve: the path names a directory itself.
      std::strcpy(name, ".");
      length = 1;
    } else if (length > NAME_MAX) {
      ::close(dir);
      errno = ENAMETOOLONG;
      return -1;
    } else {
      std::memcpy(name, at, static_cast<size_t>(length));
      name[length] = '\0';
    }
    int fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 && errno == ENOENT && last && flags < 0) {
      // The last component need not exist: it is the name to be made.
      ::close(dir);
      return append_component(out, size, name, length) ? 0 : (errno = ENAMETOOLONG, -1);
    }
    if (fd < 0 || ::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) {
      int error = errno;
      if (fd >= 0) ::close(fd);
      ::close(dir);
      errno = error;
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      if (run_as_root() && st.st_uid != 0 && st.st_uid != ::getuid()) {
        *refused = true;
        if (refused_link != nullptr && link_size > 0) {
          refused_link[0] = '\0';
          if (static_cast<int>(std::strlen(out)) < link_size) std::strcpy(refused_link, out);
          append_component(refused_link, link_size, name, length);
        }
        ::close(fd);
        ::close(dir);
        errno = EACCES;
        return -1;
      }
      char text[PATH_MAX];
      ssize_t n = ++hops > link_hops_max ? -1 : ::readlinkat(fd, "", text, sizeof text - 1);
      ::close(fd);
      if (n <= 0) {
        ::close(dir);
        errno = hops > link_hops_max ? ELOOP : n == 0 ? ENOENT : errno;
        return -1;
      }
      text[n] = '\0';
      size_t tail = std::strlen(after);
      size_t total = static_cast<size_t>(n) + (tail > 0 ? 1 + tail : 0);
      if (total + 1 > sizeof next) {
        ::close(dir);
        errno = ENAMETOOLONG;
        return -1;
      }
      // The link's text, then what came after the link.
      std::memcpy(next, text, static_cast<size_t>(n));
      if (tail > 0) {
        next[n] = '/';
        std::memcpy(next + n + 1, after, tail);
      }
      next[total] = '\0';
      std::memcpy(rest, next, total + 1);
      at = rest;
      if (text[0] == '/') {
        // An absolute link starts again from the root.
        ::close(dir);
        dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -1;
        std::strcpy(out, "/");
      }
      continue;
    }
    if (!append_component(out, size, name, length)) {
      ::close(fd);
      ::close(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    if (last) {
      ::close(fd);
      int result = 0;
      if (flags >= 0) {
        // Opened from its directory's descriptor with O_NOFOLLOW: a link
        // put in its place since gives ELOOP, never its target.
        result = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
      }
      int error = errno;
      ::close(dir);
      errno = error;
      return result;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      ::close(dir);
      errno = ENOTDIR;
      return -1;
    }
    ::close(dir);
    dir = fd;
    at = after;
  }
}

}  // namespace

bool resolve_checked(const char* path, char* out, int size, bool* refused, char* refused_link, int link_size) {
  return walk_checked(path, -1, out, size, refused, refused_link, link_size) == 0;
}

bool link_refused(const char* path) {
  if (!run_as_root()) return false;
  char resolved[PATH_MAX];
  bool refused = false;
  return !resolve_checked(path, resolved, sizeof resolved, &refused, nullptr, 0) && refused;
}

int open_checked(const char* path, int flags, bool* refused) {
  char resolved[PATH_MAX];
  return walk_checked(path, flags, resolved, sizeof resolved, refused, nullptr, 0);
}

long read_head(const char* path, char* buf, long size, int64_t* mtime, bool* refused) {
  *refused = false;
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = run_as_root() ? open_checked(path, flags, refused) : ::open(path, flags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *mtime = st.st_mtime;
  long got = read_up_to(fd, buf, size);
  ::close(fd);
  return got;
}

bool reader_open(line_reader& r, const char* path, bool plain) {
  // Non-blocking, so that a FIFO named like a flow file cannot stall the
  // scan; a flow file that is not a regular file is not read at all.
  // As root an entry that may be a link (the listing did not say it is a
  // regular file) is opened by the checked walk, which follows only links
  // of root or of the user running the program.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  r.refused = false;
  if (plain) {
    r.fd = ::open(path, flags | O_NOFOLLOW);
  } else if (run_as_root()) {
    r.fd = open_checked(path, flags, &r.refused);
  } else {
    r.fd = ::open(path, flags);
  }
  r.start = r.end = 0;
  r.eof = false;
  if (r.fd < 0) return false;
  // What the listing saw as a regular file and is no link now can since
  // have become only a directory or a FIFO (a device takes privileges to
  // make): neither can be read for long, a read of either ends at once.
  // Every other flow file is checked, at the cost of one stat each.
  if (plain) return true;
  struct stat st;
  if (::fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(r.fd);
    r.fd = -1;
    errno = 0;
    return false;
  }
  return true;
}

namespace {

bool refill(line_reader& r) {
  if (r.eof) return false;
  for (;;) {
    ssize_t n = ::read(r.fd, r.buf, sizeof r.buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.eof = true;
      return false;
    }
    r.start = 0;
    r.end = static_cast<int>(n);
    return true;
  }
}

}  // namespace

bool reader_line(line_reader& r, char* out, int cap, int* length, bool* overlong, char tail[2],
                 bool* tilde) {
  // Nearly every line lies whole in the buffer and fits: it is copied at
  // once. The loop below takes the rest, a piece at a time.
  const char* whole = r.buf + r.start;
  const char* lf = r.start < r.end
                       ? static_cast<const char*>(std::memchr(whole, '\n', static_cast<size_t>(r.end - r.start)))
                       : nullptr;
  if (lf != nullptr) {
    int n = static_cast<int>(lf - whole);
    r.start += n + 1;
    if (n > 0 && whole[n - 1] == '\r') --n;
    if (n <= cap - 1) {
      std::memcpy(out, whole, static_cast<size_t>(n));
      out[n] = '\0';
      *length = n;
      *overlong = false;
      *tilde = false;
      tail[0] = n >= 2 ? out[n - 2] : '\0';
      tail[1] = n >= 1 ? out[n - 1] : '\0';
      return true;
    }
    r.start -= static_cast<int>(lf - whole) + 1;
  }
  int kept = 0;
  long total = 0;
  bool any = false;
  bool ended = false;
  // The last three characters of the whole line: two for the caller and
  // one more, since a CR before the LF is taken off at the end.
  char last[3] = {'\0', '\0', '\0'};
  *tilde = false;
  for (;;) {
    if (r.start >= r.end && !refill(r)) break;
    any = true;
    const char* from = r.buf + r.start;
    int avail = r.end - r.start;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(avail)));
    int take = lf != nullptr ? static_cast<int>(lf - from) : avail;
    int room = cap - 1 - kept;
    int copy = take < room ? take : room;
    if (copy > 0) {
      std::memcpy(out + kept, from, static_cast<size_t>(copy));
      kept += copy;
    }
    if (take > copy && std::memchr(from + copy, '~', static_cast<size_t>(take - copy)) != nullptr) {
      *tilde = true;
    }
    for (int i = take > 3 ? take - 3 : 0; i < take; ++i) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = from[i];
    }
    total += take;
    r.start += take;
    if (lf != nullptr) {
      ++r.start;
      ended = true;
      break;
    }
  }
  if (!any) return false;
  // A CR just before the LF belongs to the line end.
  if (ended && total > 0 && last[2] == '\r') {
    --total;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = '\0';
    if (kept > total) kept = static_cast<int>(total);
  }
  *overlong = total > kept;
  tail[0] = last[1];
  tail[1] = last[2];
  out[kept] = '\0';
  *length = kept;
  return true;
}

void reader_close(line_reader& r) {
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
}

bool save_dir(saved_dir& d) {
  // O_PATH, so that a directory we may enter but not list can be kept and
  // gone back to as well.
  d.fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return d.fd >= 0;
}

bool restore_dir(const saved_dir& d) { return d.fd >= 0 && ::fchdir(d.fd) == 0; }

void release_dir(saved_dir& d) {
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
}

bool change_dir(const char* path) { return ::chdir(path) == 0; }

int directory_error(const char* path, int wanted) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  int mode = X_OK | ((wanted & dir_list) != 0 ? R_OK : 0) | ((wanted & dir_write) != 0 ? W_OK : 0);
  // The effective ids decide, as they do for the opens that follow.
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace pendrix::platform
