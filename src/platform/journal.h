// SPDX-License-Identifier: GPL-2.0-or-later
// Whether stderr goes to the systemd journal, which reads a priority from
// the start of each line (sd-daemon(3)).
#pragma once

namespace pendrix::platform {

// True when JOURNAL_STREAM names the device and inode that stderr is
// open on; decided at the first call and kept.
bool stderr_is_journal();

}  // namespace pendrix::platform
