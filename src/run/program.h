// The program's driver and its notion of the current date and time.
#pragma once
#include <array>
#include <cstdint>

namespace pendrix {

// Broken-down local time of the run's start, as make-time normalised it.
struct calendar_time {
  int16_t seconds, minutes, hours, day, month, year, weekday, yearday, dst;
};
extern calendar_time now;
extern bool usage_wanted;

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

void read_clock();
// The 24-character text form, "Tue Jan 02 07:05:09 1996", into out[25].
void date_text(const calendar_time& t, char* out);
// The whole run; returns the exit status.
int run_program(int argc, char** argv);

}  // namespace pendrix
