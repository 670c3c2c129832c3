// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/run_state.h"

#include <cstdio>

#include "platform/clock.h"

namespace pendrix {

// Reads the clock into two shared globals, whole seconds and broken-down local time, and formats
// such a time as text. read_clock has to run before either global is used, since both start at
// zero. date_text works on whatever record it is given and takes the month's name from month_name.
calendar_time now;
int64_t now_seconds;
bool usage_wanted;

calendar_time calendar_from_tm(const struct tm& tm) {
  return calendar_time{static_cast<int16_t>(tm.tm_sec),  static_cast<int16_t>(tm.tm_min),
                       static_cast<int16_t>(tm.tm_hour), static_cast<int16_t>(tm.tm_mday),
                       static_cast<int16_t>(tm.tm_mon),  static_cast<int16_t>(tm.tm_year),
                       static_cast<int16_t>(tm.tm_wday), static_cast<int16_t>(tm.tm_yday),
                       static_cast<int16_t>(tm.tm_isdst)};
}

void read_clock() {
  struct tm tm;
  now_seconds = platform::current_time();
  platform::local_time(now_seconds, tm);
  // With -1, make-time works out for itself whether daylight saving holds. It may adjust the
  // fields, so they are copied into now only afterwards.
  tm.tm_isdst = -1;
  platform::make_time(tm);
  now = calendar_from_tm(tm);
}

const char* month_name(int month) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return months[month >= 0 && month < 12 ? month : 0];
}

void date_text(const calendar_time& t, char* out) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // A weekday outside 0 to 6 falls back to Sunday, which keeps the index inside days.
  int wday = t.weekday >= 0 && t.weekday < 7 ? t.weekday : 0;
  // Every field is cut to its width, so the text is always 24 characters.
  std::snprintf(out, 25, "%s %s %02u %02u:%02u:%02u %4u", days[wday], month_name(t.month),
                static_cast<unsigned>(t.day) % 100, static_cast<unsigned>(t.hours) % 100,
                static_cast<unsigned>(t.minutes) % 100, static_cast<unsigned>(t.seconds) % 100,
                static_cast<unsigned>(t.year + 1900) % 10000);
}

}  // namespace pendrix
