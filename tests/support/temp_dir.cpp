// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pendrix::test {

temp_dir make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pendrix-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs the string's own buffer. On failure the path
  // is empty, which callers can test. An empty TMPDIR counts as unset.
  char* made = ::mkdtemp(tmpl.data());
  return temp_dir{made != nullptr ? std::string(made) : std::string()};
}

void remove_temp_dir(const temp_dir& dir) {
  // An empty path comes from a make_temp_dir that failed, and there is nothing to remove.
  if (dir.path.empty()) return;
  std::error_code ec;
  // Directories a test made unreadable must be opened again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           dir.path, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before the iterator steps into the directory on its next increment. Links
    // are left out because chmod follows them and would alter a target that may lie outside the
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(dir.path, ec);
}

std::string write_file(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A missing file reads as an empty string, so a test that must tell the two apart also needs
// exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void set_mtime(const std::string& path, long long t) {
  struct timeval tv[2];
  tv[0].tv_sec = static_cast<time_t>(t);
  tv[0].tv_usec = 0;
  // utimes sets both times, so the access time changes to the same whole second.
  tv[1] = tv[0];
  ::utimes(path.c_str(), tv);
}

run_result run_pendrix(const std::string& dir, const std::string& args) {
  return run_pendrix_with("", dir, args);
}

std::string as_nobody(std::string* why) {
  if (::geteuid() != 0) {
    *why = "not run as root, so there is no second user to run the program as";
    return std::string();
  }
  // Looked up in fixed places, not in PATH. The command ends in a blank because run_pendrix_with
  // puts it directly before the quoted binary.
  for (const char* dir : {"/usr/bin/", "/bin/"}) {
    std::string tool = std::string(dir) + "setpriv";
    if (::access(tool.c_str(), X_OK) == 0) return tool + " --reuid=65534 --regid=65534 --clear-groups ";
  }
  *why = "setpriv (Debian package util-linux) is not installed";
  return std::string();
}

run_result run_pendrix_with(const std::string& prefix, const std::string& dir, const std::string& args) {
  // The captured output lies in a directory of its own, so it does not show up when a test lists
  // `dir`.
  temp_dir out_dir = make_temp_dir();
  std::string out_path = out_dir.path + "/out";
  std::string err_path = out_dir.path + "/err";
  // The shell opens the output files before it starts the prefix command, so they can be written
  // even when that command changes the user. `args` is unquoted and splits into words, while `dir`
  // must not contain a single quote.
  std::string cmd = "cd '" + dir + "' && " + prefix + "'" PENDRIX_BINARY "' " + args + " </dev/null >'" + out_path +
                    "' 2>'" + err_path + "'";
  int raw = std::system(cmd.c_str());
  // The status stays -1 when the shell itself was ended by a signal. Both files are read before
  // their directory goes.
  run_result r{-1, read_file(out_path), read_file(err_path)};
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  remove_temp_dir(out_dir);
  return r;
}

}  // namespace pendrix::test
