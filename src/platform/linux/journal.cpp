// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/journal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrix::platform {

namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it gives
// the service. A child whose stderr was redirected elsewhere inherits the
// variable, so it counts only while stderr is still that stream.
bool journal_now() {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  uintmax_t device = 0;
  uintmax_t inode = 0;
  char rest = 0;
  if (std::sscanf(value, "%ju:%ju%c", &device, &inode, &rest) != 2) return false;
  struct stat st;
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<uintmax_t>(st.st_dev) == device && static_cast<uintmax_t>(st.st_ino) == inode;
}

}  // namespace

bool stderr_is_journal() {
  static const bool journal = journal_now();
  return journal;
}

}  // namespace pendrix::platform
