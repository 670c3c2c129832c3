// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/output_path.h"

#include <cstring>

#include "base/config.h"
#include "base/problems.h"
#include "platform/write_files.h"

namespace pendrix {

// Checks a path before anything is written and notes one problem, for the first obstacle it meets:
// an empty name, then the configuration file, then whatever replace_check reports.
bool check_output_path(const char* what, const char* path, const char* then) {
  if (path[0] == '\0') {
    note_problem("cannot write the %s: no file is named%s", what, then);
    return false;
  }
  if (config_file()[0] != '\0' && platform::same_file(path, config_file())) {
    note_problem("cannot write the %s '%s': it is the configuration file%s", what, path, then);
    return false;
  }
  const char* refused_link = nullptr;
  int error = platform::replace_check(path, &refused_link);
  // Looked at before the error code, so that the message names the link that was refused, which
  // need not be the path given.
  if (refused_link != nullptr) {
    note_problem("cannot write the %s: '%s' is a symbolic link of another user than root or the one running the "
                 "program%s",
                 what, refused_link, then);
    return false;
  }
  if (error != 0) {
    note_problem("cannot write the %s '%s': %s%s", what, path, std::strerror(error), then);
    return false;
  }
  return true;
}

}  // namespace pendrix
