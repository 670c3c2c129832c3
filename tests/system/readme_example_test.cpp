// SPDX-License-Identifier: GPL-2.0-or-later
// The README shows the example's hold report as the program writes it. The
// example is run here as the README's first set-up command runs it, and
// every line of the report, converted to UTF-8, must be the README's (the
// date line aside, which is the time of the run).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/cp437.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The lines of the README's block that follows the heading `heading`.
std::vector<std::string> readme_block(const std::string& heading) {
  std::istringstream in(read_file(std::string(PENDRIX_SOURCE_DIR) + "/README.md"));
  std::vector<std::string> block;
  std::string line;
  bool under = false;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == heading) under = true;
    if (!under) continue;
    if (!inside && line == "```text") {
      inside = true;
    } else if (inside && line == "```") {
      break;
    } else if (inside) {
      block.push_back(trim_right(line));
    }
  }
  return block;
}

TEST(ReadmeExample, TheReportIsTheOneTheReadmeShows) {
  if (pc_glyph(0xB3) == 0) GTEST_SKIP() << "the C library has no CP437 conversion";
  temp_dir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  std::filesystem::copy(std::string(PENDRIX_SOURCE_DIR) + "/examples", dir.path + "/examples",
                        std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(dir.path + "/build/example/netmail");
  run_result run = run_pendrix(dir.path + "/examples", "pendrix.cfg");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = read_file(dir.path + "/build/example/hold.txt");
  ASSERT_EQ(report.size() % 80, 0u);
  std::vector<std::string> lines;
  for (size_t at = 0; at < report.size(); at += 80) {
    ASSERT_EQ(report.substr(at + 78, 2), "\r\n");
    std::string text;
    for (size_t k = 0; k < 78; ++k) text += utf8_of(pc_glyph(static_cast<uint8_t>(report[at + k])));
    lines.push_back(trim_right(text));
  }
  std::vector<std::string> shown = readme_block("## The hold report");
  ASSERT_EQ(shown.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 7) continue;  // the date of the run
    EXPECT_EQ(lines[i], shown[i]) << "line " << i;
  }
  remove_temp_dir(dir);
}

// Every ```text block under a heading, up to the next heading.
std::vector<std::vector<std::string>> readme_blocks(const std::string& heading) {
  std::istringstream in(read_file(std::string(PENDRIX_SOURCE_DIR) + "/README.md"));
  std::vector<std::vector<std::string>> blocks;
  std::string line;
  bool under = false;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("#", 0) == 0) under = line == heading;
    if (!under) continue;
    if (!inside && line == "```text") {
      inside = true;
      blocks.emplace_back();
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// The list and the audit of the example outbound are what the README shows
// under the command it gives.
TEST(ReadmeExample, TheListAndTheAuditAreTheOnesTheReadmeShows) {
  temp_dir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  std::filesystem::copy(std::string(PENDRIX_SOURCE_DIR) + "/examples", dir.path + "/examples",
                        std::filesystem::copy_options::recursive);
  std::vector<std::vector<std::string>> blocks = readme_blocks("### What will never go out: the list, the audit");
  ASSERT_EQ(blocks.size(), 2u);
  const std::string prompt = "$ cd examples && ../build/pendrix ";
  for (const auto& block : blocks) {
    ASSERT_FALSE(block.empty());
    ASSERT_EQ(block[0].rfind(prompt, 0), 0u) << block[0];
    std::string shown;
    for (size_t i = 1; i < block.size(); ++i) shown += block[i] + "\n";
    run_result run = run_pendrix_with("env LC_ALL=C.UTF-8 ", dir.path + "/examples", block[0].substr(prompt.size()));
    EXPECT_EQ(run.out, shown) << block[0];
  }
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
