// SPDX-License-Identifier: GPL-2.0-or-later
// The least work that any tool must do to total an outbound: list the
// directory that holds the zone directories, list each zone directory and
// each point directory once, read each flow file, and stat each listed file
// that counts. Nothing else: no dates turned into days, no table, no output
// files. The benchmark measures the program against this.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

long flow_files = 0;
long counted = 0;
unsigned long long bytes = 0;
std::vector<char> text;

bool ends_with(const char* name, const char* tail) {
  size_t n = std::strlen(name), t = std::strlen(tail);
  return n >= t && strcasecmp(name + n - t, tail) == 0;
}

int hex_zone(const char* digits) {
  int zone = 0;
  for (int i = 0; i < 3; ++i) {
    char c = digits[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return -1;
    zone = zone * 16 + v;
  }
  return zone;
}

void read_flow(int dir_fd, const char* name) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ++flow_files;
  size_t used = 0;
  for (;;) {
    if (text.size() < used + 65536) text.resize(used + 65536);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  char* p = text.data();
  char* end = p + used;
  while (p < end) {
    char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    char* stop = lf != nullptr ? lf : end;
    char* next = lf != nullptr ? lf + 1 : end;
    if (stop > p && stop[-1] == '\r') --stop;
    if (stop > p && (*p == '^' || *p == '#')) ++p;
    if (stop > p && std::memchr(p, '~', static_cast<size_t>(stop - p)) == nullptr) {
      if (stop == end) {
        // The last line has no end to cut: give it a terminator of its own.
        std::string last(p, stop);
        struct stat st;
        ++counted;
        if (::stat(last.c_str(), &st) == 0) bytes += static_cast<unsigned long long>(st.st_size);
      } else {
        *stop = '\0';
        struct stat st;
        ++counted;
        if (::stat(p, &st) == 0) bytes += static_cast<unsigned long long>(st.st_size);
      }
    }
    p = next;
  }
}

// Reads the flow files of one directory; with points, also every point
// directory in it.
void read_dir(const std::string& path, bool points) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  std::vector<std::string> point_dirs;
  while (struct dirent* e = ::readdir(d)) {
    size_t n = std::strlen(e->d_name);
    if (n < 4 || e->d_name[n - 4] != '.') continue;
    if (e->d_type == DT_REG && ends_with(e->d_name, "lo")) read_flow(::dirfd(d), e->d_name);
    if (points && e->d_type == DT_DIR && ends_with(e->d_name, ".pnt")) point_dirs.push_back(path + "/" + e->d_name);
  }
  ::closedir(d);
  for (const std::string& p : point_dirs) read_dir(p, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--domain") != 0)) {
    std::fprintf(stderr, "usage: pendrix_floor OUTBOUND [--domain]\n");
    return 2;
  }
  const bool domain = argc == 3;
  std::string outbound = argv[1];
  size_t cut = outbound.rfind('/');
  std::string parent = cut == std::string::npos ? "." : outbound.substr(0, cut);
  std::string base = cut == std::string::npos ? outbound : outbound.substr(cut + 1);
  read_dir(outbound, true);
  // One listing of the parent finds the other zones' directories.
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
  for (const std::string& z : zone_dirs) read_dir(z, true);
  std::printf("flow_files %ld counted %ld bytes %llu\n", flow_files, counted, bytes);
  return 0;
}
