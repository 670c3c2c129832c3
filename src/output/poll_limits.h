// SPDX-License-Identifier: GPL-2.0-or-later
// The limits that earn a downlink its "N" flag and a poll notice: files
// waiting, the age of the oldest, and bytes in the configured unit.
#pragma once
#include <cstdint>
#include "base/downlink.h"

namespace pendrix {

bool files_reached(const downlink& row);
bool days_reached(const downlink& row);
bool bytes_reached(const downlink& row);
// Any one of the three.
bool over_limit(const downlink& row);
// Bytes in the configured unit, as the report shows them.
int64_t in_units(int64_t bytes);
// "files 12 >= 10, days 9 >= 7": each limit the row reaches, with its
// value, into out (cut where it does not fit).
void limits_text(const downlink& row, char* out, int size);

}  // namespace pendrix
