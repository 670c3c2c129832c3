// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace pendrix::platform {
namespace {

// Copies of the grid to the terminal, one call after another on one clock:
// the first always, then at most one a refresh interval, and a forced one
// (the end of a phase) whenever it is asked for, which restarts the interval.
TEST(TerminalRefresh, AboutTwentyFiveASecondAndAtTheEndOfEachPhase) {
  constexpr int64_t ms = 1'000'000;
  ASSERT_EQ(refresh_interval_ns, 40 * ms);
  const struct {
    int64_t at_ms;
    bool force;
    bool shown;
  } calls[] = {
      {1000, false, true},   // the first change is shown at once
      {1001, false, false},  {1039, false, false},
      {1040, false, true},   // a whole interval since the last copy
      {1041, false, false},
      {1050, true, true},    // the end of a phase
      {1051, true, true},    // another one right after it
      {1060, false, false},  // the interval runs from the forced copy
      {1090, false, false},
      {1091, false, true},
      {5000, false, true},   // a long quiet time
      {5000, false, false},
  };
  refresh_clock clock{};
  for (const auto& c : calls) {
    EXPECT_EQ(refresh_due(clock, c.at_ms * ms, c.force), c.shown) << "at " << c.at_ms << " ms";
  }
}

}  // namespace
}  // namespace pendrix::platform
