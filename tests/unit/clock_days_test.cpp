// SPDX-License-Identifier: GPL-2.0-or-later
// The clock keeps local dates and day starts per day; what it gives must be
// what the C library gives, in every kind of zone, and follow a changed TZ.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "platform/clock.h"
#include "support/scan_fixture.h"

namespace pendrix {
namespace {

bool zone_file_present(const std::string& tz) {
  if (tz.find('/') == std::string::npos) return true;  // a rule written out
  struct stat st;
  return ::stat(("/usr/share/zoneinfo/" + tz).c_str(), &st) == 0;
}

int64_t reference_day_start(const struct tm& at) {
  struct tm day{};
  day.tm_year = at.tm_year;
  day.tm_mon = at.tm_mon;
  day.tm_mday = at.tm_mday;
  day.tm_sec = 1;
  day.tm_isdst = -1;
  return static_cast<int64_t>(::mktime(&day));
}

// Walks two years in uneven steps (so that every hour of the day is met)
// and compares each answer (record, date, day start) with localtime and
// mktime asked afresh.
void expect_as_the_library(const std::string& tz, int64_t from) {
  SCOPED_TRACE(tz);
  int mismatches = 0;
  for (int64_t t = from; t < from + 2 * 366 * 86400LL && mismatches < 5; t += 3 * 3600 + 17 * 60 + 13) {
    // Twice: once to fill what is kept, once to read it back.
    for (int pass = 0; pass < 2; ++pass) {
      struct tm got{};
      struct tm want{};
      time_t tt = static_cast<time_t>(t);
      ASSERT_NE(::localtime_r(&tt, &want), nullptr);
      ASSERT_TRUE(platform::local_time(t, got));
      bool same = got.tm_year == want.tm_year && got.tm_mon == want.tm_mon && got.tm_mday == want.tm_mday &&
                  got.tm_hour == want.tm_hour && got.tm_min == want.tm_min && got.tm_sec == want.tm_sec &&
                  got.tm_wday == want.tm_wday && got.tm_yday == want.tm_yday && got.tm_isdst == want.tm_isdst &&
                  got.tm_gmtoff == want.tm_gmtoff;
      int year = 0, month = 0, day = 0;
      ASSERT_TRUE(platform::local_date(t, year, month, day));
      same = same && year == want.tm_year + 1900 && month == want.tm_mon + 1 && day == want.tm_mday;
      int64_t start = platform::local_day_start(want.tm_year + 1900, want.tm_mon + 1, want.tm_mday);
      if (!same || start != reference_day_start(want)) {
        ++mismatches;
        ADD_FAILURE() << "at " << t << ": " << got.tm_year + 1900 << "-" << got.tm_mon + 1 << "-" << got.tm_mday
                      << " " << got.tm_hour << ":" << got.tm_min << ":" << got.tm_sec << " against "
                      << want.tm_year + 1900 << "-" << want.tm_mon + 1 << "-" << want.tm_mday << " "
                      << want.tm_hour << ":" << want.tm_min << ":" << want.tm_sec << ", day start " << start
                      << " against " << reference_day_start(want);
      }
    }
  }
}

TEST(ClockDays, LocalDatesAndDayStartsAreTheLibrarysInEveryKindOfZone) {
  struct zone_case {
    const char* tz;
    int year;  // the two years walked start here
  };
  const zone_case zones[] = {
      {"UTC", 2024},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2023},
      {"Europe/Berlin", 2023},
      {"America/Havana", 2012},       // summer time starts at midnight
      {"America/Sao_Paulo", 2017},    // so it did here, forward and back
      {"Australia/Lord_Howe", 2023},  // half an hour of summer time
      {"Asia/Kathmandu", 1985},       // +5:30, then +5:45
      {"Pacific/Apia", 2011},         // 30 December 2011 never was
      {"America/St_Johns", 2010},
  };
  int walked = 0;
  for (const zone_case& z : zones) {
    if (!zone_file_present(z.tz)) continue;
    test::time_guard zone(z.tz);
    platform::current_time();
    expect_as_the_library(z.tz, test::utc_time(z.year, 1, 1, 0, 0, 0));
    ++walked;
  }
  if (walked < 3) GTEST_SKIP() << "the zone files of tzdata are not installed";
}

TEST(ClockDays, AChangedZoneIsFollowedFromTheNextReadingOfTheClock) {
  const int64_t t = test::utc_time(2024, 6, 15, 22, 30, 0);
  struct tm at{};
  {
    test::time_guard zone("UTC");
    platform::current_time();
    ASSERT_TRUE(platform::local_time(t, at));
    EXPECT_EQ(at.tm_mday, 15);
    EXPECT_EQ(platform::local_day_start(2024, 6, 16), test::utc_time(2024, 6, 16, 0, 0, 1));
  }
  test::time_guard zone("JST-9");
  platform::current_time();
  ASSERT_TRUE(platform::local_time(t, at));
  EXPECT_EQ(at.tm_mday, 16);
  EXPECT_EQ(at.tm_hour, 7);
  EXPECT_EQ(platform::local_day_start(2024, 6, 16), test::utc_time(2024, 6, 15, 15, 0, 1));
}

}  // namespace
}  // namespace pendrix
