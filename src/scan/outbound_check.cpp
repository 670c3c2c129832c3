// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/outbound_check.h"

#include <cstring>

#include "base/config.h"
#include "base/config_problems.h"
#include "base/problems.h"
#include "platform/files.h"

namespace pendrix {

// Tells whether the configured outbound directory can be listed; every false return has first
// noted exactly one problem.
bool check_outbound() {
  const char* outbound = settings.outbound.data();
  if (outbound[0] == '\0') {
    // Both cases leave the setting empty; only the lookup tells a missing line from one without a
    // value.
    if (config_find("OUTBOUND") < 0) {
      note_problem("%sno OUTBOUND line, so no outbound is read", setting_place("OUTBOUND"));
    } else {
      note_problem("%sOUTBOUND names no directory, so no outbound is read", setting_place("OUTBOUND"));
    }
    return false;
  }
  // Zero means usable; anything else is an errno value, which strerror words below.
  int error = platform::directory_error(outbound, platform::dir_list);
  if (error == 0) return true;
  note_problem("%sOUTBOUND '%s': %s", setting_place("OUTBOUND"), outbound, std::strerror(error));
  return false;
}

}  // namespace pendrix
