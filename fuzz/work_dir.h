// SPDX-License-Identifier: GPL-2.0-or-later
// The work directories of the fuzz targets that write files, and the
// writing of their files.
#pragma once
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"

namespace pendrix::fuzz {

// Makes a directory of the target's own under TMPDIR (or /tmp), which
// `remove` empties and removes when the program ends. A tmpfs such as
// /dev/shm keeps the runs fast.
inline void make_work_dir(char (&dir)[PATH_MAX], void (*remove)()) {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  require(std::strlen(base) + 32 < sizeof dir, "TMPDIR leaves room for a name");
  std::strcpy(dir, base);
  std::strcat(dir, "/pendrix-fuzz-XXXXXX");
  require(::mkdtemp(dir) != nullptr, "a work directory can be made");
  std::atexit(remove);
}

// Writes the bytes as the whole of the file, made or emptied; false when
// it cannot be opened (with `flags` added) or written.
inline bool write_bytes(const char* path, const void* data, size_t size, int flags = 0) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

// Removes every entry of a directory (files, and directories left empty),
// leaving the directory itself; names with a leading dot too.
inline void empty_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
  }
}

}  // namespace pendrix::fuzz
