// SPDX-License-Identifier: GPL-2.0-or-later
// The lines that follow the report on the terminal: one per notice, with
// every limit it reaches and its unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/hold_report.h"
#include "output/poll_notice.h"
#include "output/run_text.h"
#include "scan/downlinks.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

// What print_run_text writes after the report's lines (the report is 80
// bytes a line in the file and one line each here).
std::string lines_after_report(bool dry_run) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  print_run_text(out, true, run_outcome{"p.cfg", dry_run, !dry_run, true});
  std::fclose(out);
  std::string all(text, size);
  std::free(text);
  size_t foot = all.rfind("\xE2\x94\x94");  // the frame's bottom left corner
  size_t end = all.find('\n', foot);
  return foot == std::string::npos || end == std::string::npos ? all : all.substr(end + 1);
}

downlink& add_row(fido_addr addr, int32_t files, int64_t bytes, int16_t days) {
  downlink& row = downlink_table[static_cast<size_t>(downlink_count++)];
  clear_downlink(row);
  row.address = addr;
  row.files = files;
  row.bytes = bytes;
  row.days = days;
  return row;
}

TEST(RunText, EveryLimitReachedWithItsUnit) {
  // A directory the notices could go to; a dry run makes nothing in it.
  temp_dir dir = make_temp_dir();
  const std::string netmail = "MAINAKA 2:500/1\nNETMAIL " + dir.path + "\n";
  const struct {
    const char* config;
    std::string want;
  } cases[] = {
      {"NETLIMF 3\nNETLIMD 7\nNETLIMK 20\nBMODE K\n",
       "would write the hold report hold.txt\n"
       "would write poll notice 2.msg to 2:500/100 (files 4 >= 3, days 9 >= 7, kilobytes 2500 >= 20)\n"
       "would write poll notice 3.msg to 2:500/100.2 (days 7 >= 7)\n"},
      {"NETLIMK 2\nBMODE M\n",
       "would write the hold report hold.txt\n"
       "would write poll notice 2.msg to 2:500/100 (megabytes 2 >= 2)\n"},
      {"NETLIMK 25000\nBMODE X\n",
       "would write the hold report hold.txt\n"
       "would write poll notice 2.msg to 2:500/100 (bytes 2500000 >= 25000)\n"},
  };
  for (const auto& c : cases) {
    configure("ASCFILE hold.txt\n" + netmail + c.config);
    add_row({2, 500, 100, 0}, 4, 2'500'000, 9);
    add_row({2, 500, 100, 2}, 1, 100, 7);
    add_row({2, 500, 101, 0}, 1, 100, 1);
    sum_downlinks();
    write_poll_notices(true);
    EXPECT_EQ(lines_after_report(true), c.want) << c.config;
  }
  remove_temp_dir(dir);
}

// A real run says where the report went and, after the notices, where they
// went; a sysop who ran it by hand knows where to look.
TEST(RunText, WhereTheReportAndTheNoticesWent) {
  temp_dir dir = make_temp_dir();
  configure("ASCFILE hold.txt\nMAINAKA 2:500/1\nNETMAIL " + dir.path + "\nNETLIMF 3\n");
  add_row({2, 500, 100, 0}, 4, 100, 1);
  add_row({2, 500, 101, 0}, 3, 100, 1);
  sum_downlinks();
  ASSERT_TRUE(write_poll_notices(false));
  EXPECT_EQ(lines_after_report(false), "hold report written to hold.txt\n"
                                       "poll notice 2.msg to 2:500/100 (files 4 >= 3)\n"
                                       "poll notice 3.msg to 2:500/101 (files 3 >= 3)\n"
                                       "poll notices written to " + dir.path + "\n");
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
