// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/poll_limits.h"

#include <cinttypes>
#include <cstdio>

#include "base/config.h"

namespace pendrix {

// Tests a downlink's waiting files, days and bytes against the configured limits; -1 turns a limit
// off, and equalling one counts as reaching it. The text is built from the same three tests, so it
// is empty exactly when the row is not over.
int64_t in_units(int64_t bytes) {
  // A unit is never 0 as the configuration sets it; the guard keeps a
  // division by zero out of reach of anything that sets it directly.
  return settings.byte_unit != 0 ? bytes / settings.byte_unit : bytes;
}

bool files_reached(const downlink& row) { return settings.netlimf != -1 && row.files >= settings.netlimf; }

bool days_reached(const downlink& row) { return settings.netlimd != -1 && row.days >= settings.netlimd; }

bool bytes_reached(const downlink& row) {
  // Division drops the remainder first: with unit 1000000 and limit 2, 1999999 bytes count as 1
  // and stay below.
  return settings.netlimk != -1 && in_units(row.bytes) >= settings.netlimk;
}

bool over_limit(const downlink& row) { return files_reached(row) || days_reached(row) || bytes_reached(row); }

namespace {

const char* unit_words() {
  switch (settings.byte_unit) {
    case 1000:
      return "kilobytes";
    case 1000000:
      return "megabytes";
    default:
      return "bytes";
  }
}

}  // namespace

void limits_text(const downlink& row, char* out, int size) {
  int used = 0;
  // snprintf returns the untruncated length, so the position is capped: size 20, used 15 and n 9
  // give 19, which keeps size - used at least 1 for later calls.
  auto add = [&](int n) { used = n < 0 ? used : (used + n < size ? used + n : size - 1); };
  out[0] = '\0';
  const char* comma = "";
  if (files_reached(row)) {
    add(std::snprintf(out + used, static_cast<size_t>(size - used), "files %" PRId32 " >= %d", row.files,
                      static_cast<int>(settings.netlimf)));
    comma = ", ";
  }
  if (days_reached(row)) {
    add(std::snprintf(out + used, static_cast<size_t>(size - used), "%sdays %d >= %d", comma,
                      static_cast<int>(row.days), static_cast<int>(settings.netlimd)));
    comma = ", ";
  }
  if (bytes_reached(row)) {
    add(std::snprintf(out + used, static_cast<size_t>(size - used), "%s%s %" PRId64 " >= %" PRId32, comma,
                      unit_words(), in_units(row.bytes), settings.netlimk));
  }
}

}  // namespace pendrix
