// SPDX-License-Identifier: GPL-2.0-or-later
// A temporary directory for one test, removed with everything in it.
#pragma once
#include <string>

namespace pendrix::test {

struct temp_dir {
  std::string path;
};

temp_dir make_temp_dir();
void remove_temp_dir(const temp_dir& dir);
// Writes bytes to dir/name (creating parent directories); returns the path.
std::string write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Sets a file's modification time.
void set_mtime(const std::string& path, long long t);

// Runs the built binary with arguments in `dir`, stdin from /dev/null and
// stdout and stderr captured; returns the exit status (128 + n for signal n).
struct run_result {
  int status;
  std::string out;
  std::string err;
};
run_result run_pendrix(const std::string& dir, const std::string& args);
// The same, with `prefix` (a command such as setpriv) before the binary.
run_result run_pendrix_with(const std::string& prefix, const std::string& dir, const std::string& args);
// The command that runs a program as the user nobody, for tests run by
// root in which permissions must hold; empty, with *why, when there is
// none (not root, or no setpriv).
std::string as_nobody(std::string* why);

}  // namespace pendrix::test
