// SPDX-License-Identifier: GPL-2.0-or-later
// The flow-file reader's batches against one lookup per line
// (PENDRIX_SEQUENTIAL=1), in process: every field of every row of the
// table, the totals, the problems and where the progress record ends must
// be the same, on an outbound that fills batches, their text and the room
// for waiting tallies, with packets, control files, missing files, points,
// zones and bundle routes among the flow files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "console/layout.h"
#include "scan/downlinks.h"
#include "scan/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

const int64_t scan_now = test::utc_time(2024, 6, 15, 12, 0, 0);

std::string hex8(unsigned net, unsigned node) {
  char name[16];
  std::snprintf(name, sizeof name, "%04x%04x", net, node);
  return name;
}

std::string aged(const std::string& path, int size, int days) {
  test::write_file(path, std::string(static_cast<size_t>(size), 'x'));
  test::set_mtime(path, scan_now - days * 86'400LL - 7'200);
  return path;
}

void write_outbound(const std::string& root) {
  const std::string out = root + "/out";
  std::string files[40];
  for (int i = 0; i < 40; ++i) files[i] = aged(root + "/files/f" + std::to_string(i), i * 37 + 1, i * 9);
  aged(out + "/rel.pkt", 5, 1);
  // Flow files of every size, from nothing counted to more lines than a
  // batch holds; some lines long, some missing, some relative.
  const char flavours[] = "fhcdio";
  std::string longest = root + "/files/" + std::string(PATH_MAX - root.size() - 20, 'l');
  for (int f = 0; f < 600; ++f) {
    std::string text;
    int lines = f % 97 == 0 ? 900 : f % 5;
    for (int i = 0; i < lines; ++i) text += files[(f + i) % 40] + (i % 3 == 0 ? "\r\n" : "\n");
    if (f % 7 == 0) text += root + "/files/gone" + std::to_string(f) + "\nrel.pkt\n";
    if (f % 11 == 0) text += longest + "\n" + std::string(PATH_MAX + 10, 'o') + "\n";
    test::write_file(out + "/" + hex8(1 + static_cast<unsigned>(f) / 60, static_cast<unsigned>(f)) + "." +
                         flavours[f % 6] + "lo",
                     text);
    // Packets and control files among them.
    if (f % 13 == 0) aged(out + "/" + hex8(1 + static_cast<unsigned>(f) / 60, static_cast<unsigned>(f)) + ".cut", 60, f % 30);
    if (f % 17 == 0) test::write_file(out + "/" + hex8(1 + static_cast<unsigned>(f) / 60, static_cast<unsigned>(f)) + ".bsy", "");
    if (f % 19 == 0) {
      test::write_file(out + "/" + hex8(1 + static_cast<unsigned>(f) / 60, static_cast<unsigned>(f)) + ".try",
                       std::string("\x01\x00\x02\x00\x05", 5) + "oops!");
    }
  }
  aged(out + "/00050005.out", 70, 3);
  test::write_file(out + "/01f40064.pnt/00000007.clo", files[3] + "\n../rel.pkt\n" + root + "/files/gone\n");
  test::write_file(out + "/01f40064.pnt/00000008.hlo", files[4] + "\n");
  test::write_file(root + "/out.003/00c80015.flo", files[5] + "\n" + files[6] + "\n");
}

struct scan_state {
  std::string table;
  std::string problems;
  std::string progress_text;
};

std::string row_text(const downlink& r) {
  return test::addr_text(r.address) + " " + std::to_string(r.days) + " " + std::to_string(r.files) + " " +
         std::to_string(r.bytes) + " " + r.flags + " missing " + std::to_string(r.missing) + " packets " +
         std::to_string(r.packets) + "/" + std::to_string(r.packet_bytes) + " busy " + std::to_string(r.busy) +
         " calling " + std::to_string(r.calling) + " held " + std::to_string(r.held_until) + " try " + r.last_try +
         "\n";
}

scan_state scan(const std::string& root, bool sequential) {
  if (sequential) {
    ::setenv("PENDRIX_SEQUENTIAL", "1", 1);
  } else {
    ::unsetenv("PENDRIX_SEQUENTIAL");
  }
  test::configure("OUTBOUND " + root + "/out\nMAXZONE 4\nPACKETS yes\nBUNDLE 2:3/1 2:4/*\n");
  scan_state s;
  {
    test::cwd_guard back;
    EXPECT_EQ(::chdir(root.c_str()), 0);
    walk_outbound();
  }
  ::unsetenv("PENDRIX_SEQUENTIAL");
  for (int32_t i = 0; i < downlink_count; ++i) s.table += row_text(downlink_table[static_cast<size_t>(i)]);
  s.table += "total " + std::to_string(total_files) + " " + std::to_string(total_bytes) + "\n";
  for (int i = 0; i < problem_count(); ++i) s.problems += std::string(problem_text(i)) + "\n";
  s.progress_text = std::string(progress.flow_file.data()) + " | " + std::string(progress.path.data()) + " | " +
                    std::to_string(progress.number) + " " + std::to_string(progress.size) + " | " +
                    std::to_string(progress.zone) + ":" + std::to_string(progress.net) + "/" +
                    std::to_string(progress.node) + "." + std::to_string(progress.point);
  return s;
}

TEST(FlowBatches, TheTableIsTheSameAsWithOneLookupPerLine) {
  test::temp_dir dir = test::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  test::time_guard when("UTC", scan_now);
  write_outbound(dir.path);
  scan_state alone = scan(dir.path, true);
  scan_state pooled = scan(dir.path, false);
  EXPECT_EQ(pooled.table, alone.table);
  EXPECT_EQ(pooled.problems, alone.problems);
  EXPECT_EQ(pooled.progress_text, alone.progress_text);
  // The outbound is what it claims to be: missing files, packets and
  // control files counted, and many rows.
  EXPECT_NE(alone.table.find("missing 2"), std::string::npos);
  EXPECT_NE(alone.table.find("packets 1/60"), std::string::npos);
  EXPECT_NE(alone.table.find("busy 1"), std::string::npos);
  EXPECT_GT(downlink_count, 500);
  reset_config();
  build_routes();
  clear_problems();
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
