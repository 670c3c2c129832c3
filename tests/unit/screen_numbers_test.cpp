// SPDX-License-Identifier: GPL-2.0-or-later
// Numbers are stored on the screen by a path of their own; every width and
// every kind of value must give the cells and the scratch text that
// format_number and put_text give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/screen.h"
#include "base/text.h"
#include "support/grid_check.h"

namespace pendrix::test {
namespace {

TEST(ScreenNumbers, SameCellsAndScratchAsFormattingAndPuttingTheText) {
  const uint32_t values[] = {0, 7, 9, 10, 99, 100, 101, 999, 1000, 65535, 123456, 9999999, 4294967295u};
  for (uint32_t value : values) {
    for (int width : {-1, 0, 1, 2, 3, 5, 10, 16, 17, 30}) {
      format_number(value, width, 10);
      const std::string want = scratch.data();
      for (bool wide : {false, true}) {
        if (!wide && value > 65535) continue;
        prepare_grid(untouched, false);
        if (wide) {
          put_long(3, 7, value, width);
        } else {
          put_number(3, 7, static_cast<uint16_t>(value), width);
        }
        EXPECT_EQ(std::string(scratch.data()), want) << value << " in " << width;
        EXPECT_EQ(grid_text(3, 7, static_cast<int>(want.size())), want) << value << " in " << width;
        EXPECT_EQ(grid_text(3 + static_cast<int>(want.size()), 7, 1), "#") << value << " in " << width;
        EXPECT_EQ(screen_grid[7 * grid_cols + 3].attr, 15);
      }
    }
  }
}

}  // namespace
}  // namespace pendrix::test
