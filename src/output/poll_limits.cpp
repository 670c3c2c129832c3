// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/poll_limits.h"

#include "base/config.h"

namespace pendrix {

int64_t in_units(int64_t bytes) {
  // A unit is never 0 as the configuration sets it; the guard keeps a
  // division by zero out of reach of anything that sets it directly.
  return settings.byte_unit != 0 ? bytes / settings.byte_unit : bytes;
}

bool files_reached(const downlink& row) { return settings.netlimf != -1 && row.files >= settings.netlimf; }

bool days_reached(const downlink& row) { return settings.netlimd != -1 && row.days >= settings.netlimd; }

bool bytes_reached(const downlink& row) {
  return settings.netlimk != -1 && in_units(row.bytes) >= settings.netlimk;
}

bool over_limit(const downlink& row) { return files_reached(row) || days_reached(row) || bytes_reached(row); }

}  // namespace pendrix
