// SPDX-License-Identifier: GPL-2.0-or-later
// One run at a time: an exclusive lock on a file that stays (flock), held
// until the process ends.
#pragma once

namespace pendrix::platform {

struct run_lock {
  int fd;  // -1 when none is held
};

// Takes the lock on `path`, made (mode 0644) when it is not there, waiting
// up to `wait_seconds` for another process to let go. 0 when it is held;
// EWOULDBLOCK when another holds it still; another errno when the file
// cannot be opened or locked (a symbolic link is not followed: ELOOP).
int take_run_lock(run_lock& lock, const char* path, int wait_seconds);
void release_run_lock(run_lock& lock);

}  // namespace pendrix::platform
