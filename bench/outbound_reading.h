// SPDX-License-Identifier: GPL-2.0-or-later
// What the floor and the limit both do, the least that a scan must read:
// the directory that holds the zone directories, each zone directory and
// each point directory once, and each flow file whole. Each line that
// counts is handed to `take` with its length, NUL-terminated in place.
#pragma once
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct outbound_counts {
  long flow_files = 0;
  long counted = 0;
};

inline bool ends_with(const char* name, const char* tail) {
  size_t n = std::strlen(name), t = std::strlen(tail);
  return n >= t && strcasecmp(name + n - t, tail) == 0;
}

inline int hex_zone(const char* digits) {
  int zone = 0;
  for (int i = 0; i < 3; ++i) {
    char c = digits[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return -1;
    zone = zone * 16 + v;
  }
  return zone;
}

template <typename Take>
void read_flow(int dir_fd, const char* name, std::vector<char>& text, outbound_counts& counts, Take& take) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ++counts.flow_files;
  size_t used = 0;
  for (;;) {
    if (text.size() < used + 65536) text.resize(used + 65536);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  // The buffer always has room past what was read for a last line's end.
  char* p = text.data();
  char* end = p + used;
  while (p < end) {
    char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    char* stop = lf != nullptr ? lf : end;
    char* next = lf != nullptr ? lf + 1 : end;
    if (stop > p && stop[-1] == '\r') --stop;
    if (stop > p && (*p == '^' || *p == '#')) ++p;
    if (stop > p && std::memchr(p, '~', static_cast<size_t>(stop - p)) == nullptr) {
      *stop = '\0';
      ++counts.counted;
      take(p, static_cast<size_t>(stop - p));
    }
    p = next;
  }
}

// Reads the flow files of one directory; with points, also every point
// directory in it.
template <typename Take>
void read_dir(const std::string& path, bool points, std::vector<char>& text, outbound_counts& counts, Take& take) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  std::vector<std::string> point_dirs;
  while (struct dirent* e = ::readdir(d)) {
    size_t n = std::strlen(e->d_name);
    if (n < 4 || e->d_name[n - 4] != '.') continue;
    if (e->d_type == DT_REG && ends_with(e->d_name, "lo")) read_flow(::dirfd(d), e->d_name, text, counts, take);
    if (points && e->d_type == DT_DIR && ends_with(e->d_name, ".pnt")) point_dirs.push_back(path + "/" + e->d_name);
  }
  ::closedir(d);
  for (const std::string& p : point_dirs) read_dir(p, false, text, counts, take);
}

// The main outbound, then the other zones' directories that one listing
// of its parent finds.
template <typename Take>
outbound_counts read_outbound(const std::string& outbound, bool domain, Take take) {
  outbound_counts counts;
  std::vector<char> text;
  size_t cut = outbound.rfind('/');
  std::string parent = cut == std::string::npos ? "." : outbound.substr(0, cut);
  std::string base = cut == std::string::npos ? outbound : outbound.substr(cut + 1);
  read_dir(outbound, true, text, counts, take);
  std::vector<std::string> zone_dirs;
  if (DIR* d = ::opendir(parent.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      size_t n = std::strlen(e->d_name);
      if (n < 5 || e->d_name[n - 4] != '.') continue;
      if (!domain && (n != base.size() + 4 || strncasecmp(e->d_name, base.c_str(), base.size()) != 0)) continue;
      int zone = hex_zone(e->d_name + n - 3);
      if (zone >= 1 && zone < 1024) zone_dirs.push_back(parent + "/" + e->d_name);
    }
    ::closedir(d);
  }
  for (const std::string& z : zone_dirs) read_dir(z, true, text, counts, take);
  return counts;
}

}  // namespace bench
