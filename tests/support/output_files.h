// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the output-file tests: the configuration from text, the names
// in a directory, and writes under a file size limit.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace pendrix::test {

// reset_config, then the text read as a configuration file and its settings
// loaded.
void load_config_text(const std::string& text);
// The names in a directory, sorted.
std::vector<std::string> dir_names(const std::string& dir);
// Runs `body` with the file size limit at `bytes` and SIGXFSZ ignored, so
// that writes beyond it fail with EFBIG as on a full disk; both are put back.
void with_file_size_limit(long bytes, const std::function<void()>& body);

}  // namespace pendrix::test
