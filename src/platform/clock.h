// SPDX-License-Identifier: GPL-2.0-or-later
// The clock. Tests set the time through clock_override; the program never does.
#pragma once
#include <cstdint>
#include <ctime>

namespace pendrix::platform {

// Seconds since 1970. Reading the clock is also when a changed TZ is seen
// by local_time and local_day_start, which keep their answers per day.
int64_t current_time();
// localtime; false when t has no calendar date.
bool local_time(int64_t t, struct tm& out);
// The local date of t (month 1 to 12) as local_time gives it, for less: a
// scan asks for the date of every file it counts.
bool local_date(int64_t t, int& year, int& month, int& day);
// mktime of a local calendar record (tm_isdst as given).
int64_t make_time(struct tm& tm);
// Seconds since 1970 of day/month/year at 00:00:01 local time.
int64_t local_day_start(int year, int month, int day);

// ISO 8601 local time with its offset from UTC, "2026-12-24T05:00:36+01:00",
// into out (at least 26 bytes); false when t has no calendar date.
bool iso_local_time(int64_t t, char* out, int size);

// Test seam: every later current_time() gives t; clock_release() undoes it.
void clock_override(int64_t t);
void clock_release();

}  // namespace pendrix::platform
