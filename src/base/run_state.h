// SPDX-License-Identifier: GPL-2.0-or-later
// What every part of a run reads of it: when it started and whether it only
// shows the usage.
#pragma once
#include <cstdint>
#include <ctime>

namespace pendrix {

// Broken-down local time, as make-time normalised it.
struct calendar_time {
  int16_t seconds, minutes, hours, day, month, year, weekday, yearday, dst;
};
extern calendar_time now;   // the run's start, read once by read_clock
extern int64_t now_seconds; // the same moment in seconds since 1970
extern bool usage_wanted;   // the run shows the usage instead of scanning

void read_clock();
// The calendar record of a broken-down time.
calendar_time calendar_from_tm(const struct tm& tm);
// The three-letter English name of a month (0 to 11; "Jan" for any other).
const char* month_name(int month);
// The 24-character text form, "Tue Jan 02 07:05:09 1996", into out[25].
void date_text(const calendar_time& t, char* out);

}  // namespace pendrix
