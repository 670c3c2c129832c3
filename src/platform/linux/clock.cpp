// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/clock.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pendrix::platform {

namespace {
bool overridden;
int64_t fixed_time;

constexpr int64_t seconds_per_day = 86400;

// A scan asks for the local date of every listed file and for the start of
// that date. The C library's answers are dear: mktime looks the time zone
// up afresh at every call (with TZ unset it stats /etc/localtime each time,
// as many system calls as the scan's own), and localtime costs more than
// everything else done per file. A scan meets few distinct days, so both
// answers are kept per day, for as long as the time zone stays the same.

// The zone the kept answers belong to. It is looked at whenever the clock
// is read, which a run does at its start and the scan at every directory.
bool zone_known;         // the kept answers hold for zone_tz
bool zone_tz_set;        // TZ was set then, to zone_tz
char zone_tz[256];

// Starts of days, by the date itself, so that neighbouring days never
// share a slot.
struct day_start {
  int64_t date;  // year * 372 + (month - 1) * 31 + day - 1; -1 when empty
  int64_t start;
};
constexpr std::size_t day_start_count = 1024;
std::array<day_start, day_start_count> day_starts;

// Local days that the zone's offset does not change in: every second from
// `from` to `to` is the calendar record of `from` plus that many seconds.
// Filed under each of the two UTC days that it touches.
struct local_day {
  int64_t from;  // 00:00:00 local; from == to when empty
  int64_t to;    // the next day's 00:00:00
  struct tm first;
};
constexpr std::size_t local_day_count = 1024;
std::array<local_day, local_day_count> local_days;

int64_t day_number(int64_t t) { return t >= 0 ? t / seconds_per_day : -((-t - 1) / seconds_per_day) - 1; }

std::size_t local_day_slot(int64_t t) {
  return static_cast<std::size_t>(static_cast<uint64_t>(day_number(t)) % local_day_count);
}

int64_t date_key(int year, int month, int day) { return static_cast<int64_t>(year) * 372 + (month - 1) * 31 + day - 1; }

void forget_days() {
  for (day_start& d : day_starts) d.date = -1;
  for (local_day& d : local_days) d.from = d.to = 0;
}

void check_zone() {
  const char* tz = std::getenv("TZ");
  if (zone_known && (tz != nullptr) == zone_tz_set && (tz == nullptr || std::strcmp(tz, zone_tz) == 0)) {
    return;
  }
  // localtime follows a changed TZ only after tzset; mktime calls it itself.
  ::tzset();
  forget_days();
  // A TZ too long to compare with later is not kept to: nothing is cached.
  zone_known = tz == nullptr || std::strlen(tz) < sizeof zone_tz;
  zone_tz_set = tz != nullptr;
  if (zone_known) std::strcpy(zone_tz, tz != nullptr ? tz : "");
}

bool same_day(const struct tm& a, const struct tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_gmtoff == b.tm_gmtoff && a.tm_isdst == b.tm_isdst &&
         (a.tm_zone == b.tm_zone || (a.tm_zone != nullptr && b.tm_zone != nullptr && std::strcmp(a.tm_zone, b.tm_zone) == 0));
}

// Keeps the local day of t, if the zone's offset is the same at its first
// second, at t and at its last second: then (one change a day at most) it
// does not change within the day.
void keep_local_day(int64_t t, const struct tm& at) {
  if (at.tm_sec > 59) return;  // a leap second
  int64_t from = t - (at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec);
  int64_t to = from + seconds_per_day;
  struct tm first, last;
  time_t a = static_cast<time_t>(from);
  time_t b = static_cast<time_t>(to - 1);
  if (::localtime_r(&a, &first) == nullptr || ::localtime_r(&b, &last) == nullptr) return;
  if (!same_day(first, at) || !same_day(last, at)) return;
  if (first.tm_hour != 0 || first.tm_min != 0 || first.tm_sec != 0) return;
  if (last.tm_hour != 23 || last.tm_min != 59 || last.tm_sec != 59) return;
  local_day day{from, to, first};
  local_days[local_day_slot(from)] = day;
  local_days[local_day_slot(to - 1)] = day;
  // Its 00:00:01 is from + 1. That is what mktime gives too, unless a
  // change of the offset turns the clock back over that time from another
  // day, which takes a change within hours of the day (a day's length, at
  // the most, for the date line): with the same offset two days before and
  // after, there is none, and mktime, dear as it is, is not needed.
  struct tm before, after;
  time_t c = static_cast<time_t>(from - 2 * seconds_per_day);
  time_t d = static_cast<time_t>(to + 2 * seconds_per_day);
  if (first.tm_year + 1900 < 0 || ::localtime_r(&c, &before) == nullptr || ::localtime_r(&d, &after) == nullptr ||
      before.tm_gmtoff != first.tm_gmtoff || after.tm_gmtoff != first.tm_gmtoff) {
    return;
  }
  int64_t date = date_key(first.tm_year + 1900, first.tm_mon + 1, first.tm_mday);
  day_starts[static_cast<std::size_t>(date) % day_start_count] = day_start{date, from + 1};
}

int64_t make_day_start(int year, int month, int day) {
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
  return static_cast<int64_t>(::mktime(&tm));
}

}  // namespace

int64_t current_time() {
  check_zone();
  return overridden ? fixed_time : static_cast<int64_t>(::time(nullptr));
}

bool iso_local_time(int64_t t, char* out, int size) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  if (::localtime_r(&tt, &tm) == nullptr || tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 0) return false;
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  int written = std::snprintf(out, static_cast<size_t>(size), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                              tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, sign, offset / 3600, offset / 60 % 60);
  return written > 0 && written < size;
}

bool local_time(int64_t t, struct tm& out) {
  if (zone_known) {
    const local_day& day = local_days[local_day_slot(t)];
    if (day.from <= t && t < day.to) {
      int64_t seconds = t - day.from;
      out = day.first;
      out.tm_hour = static_cast<int>(seconds / 3600);
      out.tm_min = static_cast<int>(seconds / 60 % 60);
      out.tm_sec = static_cast<int>(seconds % 60);
      return true;
    }
  }
  time_t tt = static_cast<time_t>(t);
  if (::localtime_r(&tt, &out) == nullptr) return false;
  if (zone_known) keep_local_day(t, out);
  return true;
}

bool local_date(int64_t t, int& year, int& month, int& day) {
  struct tm at;
  const struct tm* date = &at;
  const local_day& kept = local_days[local_day_slot(t)];
  if (zone_known && kept.from <= t && t < kept.to) {
    date = &kept.first;
  } else if (!local_time(t, at)) {
    return false;
  }
  year = date->tm_year + 1900;
  month = date->tm_mon + 1;
  day = date->tm_mday;
  return true;
}

int64_t make_time(struct tm& tm) { return static_cast<int64_t>(::mktime(&tm)); }

int64_t local_day_start(int year, int month, int day) {
  bool calendar_date = year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
  if (!calendar_date || !zone_known) return make_day_start(year, month, day);
  int64_t date = date_key(year, month, day);
  day_start& slot = day_starts[static_cast<std::size_t>(date) % day_start_count];
  if (slot.date != date) slot = day_start{date, make_day_start(year, month, day)};
  return slot.start;
}

void clock_override(int64_t t) {
  overridden = true;
  fixed_time = t;
}

void clock_release() { overridden = false; }

}  // namespace pendrix::platform
