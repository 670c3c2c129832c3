#include "platform/clock.h"

#include <ctime>

namespace pendrix::platform {

namespace {
bool overridden;
int64_t fixed_time;
}  // namespace

int64_t current_time() { return overridden ? fixed_time : static_cast<int64_t>(::time(nullptr)); }

void local_time(int64_t t, struct tm& out) {
  time_t tt = static_cast<time_t>(t);
  ::localtime_r(&tt, &out);
}

int64_t make_time(struct tm& tm) { return static_cast<int64_t>(::mktime(&tm)); }

int64_t local_day_start(int year, int month, int day) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 1;
  // Let the C library decide whether summer time was in force that day,
  // so that ages do not shift by a day across a change.
  tm.tm_isdst = -1;
  return make_time(tm);
}

void clock_override(int64_t t) {
  overridden = true;
  fixed_time = t;
}

void clock_release() { overridden = false; }

}  // namespace pendrix::platform
