// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/output_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "base/config.h"

namespace pendrix::test {

// The reset drops what an earlier test configured. The settings are loaded last because they come
// from the lines just read.
void load_config_text(const std::string& text) {
  reset_config();
  read_config_bytes(text.data(), static_cast<long>(text.size()));
  load_settings();
}

// Hidden names are included, and a directory that cannot be opened throws.
std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void with_file_size_limit(long bytes, const std::function<void()>& body) {
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Lowering the soft limit alone lets an ordinary user raise it again.
  small.rlim_cur = static_cast<rlim_t>(bytes);
  // Ignored before the limit drops, as the signal's default action would end the test process.
  // Both are restored once body returns, so it must not throw.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  body();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
}

}  // namespace pendrix::test
