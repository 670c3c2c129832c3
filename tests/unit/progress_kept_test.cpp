// Off a terminal a run keeps no progress fields; told to keep them, every
// progress write lands in the grid again.
#include <gtest/gtest.h>

#include "console/layout.h"
#include "console/screen.h"
#include "support/grid_check.h"

namespace pendrix::test {
namespace {

void every_progress_write() {
  progress_pass(3);
  progress_entered();
  progress_flow_file("01f40064.hlo");
  progress_destination(fido_addr{2, 500, 100, 7});
  progress_listed_path("/var/spool/ftn/out/file.pkt");
  progress_listed_file(1, 12345);
}

TEST(ProgressKept, NotKeptLeavesTheGridAsItWasAndKeptWritesItAgain) {
  prepare_grid(untouched, false);
  keep_progress(false);
  every_progress_write();
  EXPECT_EQ(grid_differences(filled(untouched)), "");
  keep_progress(true);
  every_progress_write();
  EXPECT_EQ(grid_text(15, 16, 27), "/var/spool/ftn/out/file.pkt");
  EXPECT_EQ(grid_text(15, 17, 10), "         1");
  EXPECT_NE(grid_text(15, 10, 10), "##########");
}

}  // namespace
}  // namespace pendrix::test
