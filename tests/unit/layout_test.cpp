// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/layout.h"
#include "console/screen.h"
#include "base/banner.h"
#include "base/config.h"
#include "base/run_state.h"
#include "base/routes.h"
#include "support/grid_check.h"

namespace pendrix::test {
namespace {


// "Tue Jan 02 07:05:09 1996"
constexpr calendar_time start_time{9, 5, 7, 2, 0, 96, 2, 1, 0};
constexpr char start_text[] = "Tue Jan 02 07:05:09 1996";

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_config();
    main_aka = fido_addr{2, 500, 1, 0};
    route_count = 0;
    usage_wanted = false;
    now = start_time;
    progress.pending = 0;
    prepare_grid(untouched, false);
  }
  void TearDown() override { reset_config(); }

  static picture default_panel() {
    picture p = top_part(false, start_text);
    paint_panel_frame(p);
    paint(p, 13, 21, "2", 7);
    paint(p, 17, 22, "1024", 15);
    paint(p, 13, 23, "2:500/1.0", 7);
    paint(p, 49, 23, "Bytes", 14);
    paint(p, 37, 21, "TIC", 14);
    paint(p, 49, 21, "MAIL", 14);
    paint(p, 37, 23, "SEPAR:", 14);
    paint(p, 44, 23, " 5", 15);
    return p;
  }
};

TEST_F(Layout, TopPartOnColourAndMonochromeScreens) {
  for (bool mono : {false, true}) {
    prepare_grid(untouched, mono);
    draw_screen();
    EXPECT_EQ(grid_differences(top_part(mono, start_text)), "") << (mono ? "monochrome" : "colour");
  }
}

TEST_F(Layout, TitleFitsTheBar) {
  EXPECT_LE(std::strlen(expected_title), 80u);
  EXPECT_EQ(std::string(expected_title).substr(0, 13), "Pendrix 0.7 \xFA");
}

TEST_F(Layout, UsageLinesAndNothingElseBelowTheTop) {
  usage_wanted = true;
  draw_screen();
  picture want = top_part(false, start_text);
  paint(want, 5, 13, "USAGE:   pendrix [OPTION]... CONFIG", 14);
  paint(want, 5, 15, "         CONFIG: path of pendrix.cfg", 7);
  paint(want, 5, 17, "Example: pendrix /etc/ftn/pendrix.cfg", 7);
  paint(want, 5, 24, "Press any key to end.", 14);
  EXPECT_EQ(grid_differences(want), "");

  // The program run draws the usage once more before it waits.
  show_usage();
  EXPECT_EQ(grid_differences(want), "");
}

TEST_F(Layout, StatusPanelWithTheDefaultSettings) {
  draw_screen();
  draw_status_panel();
  EXPECT_EQ(grid_differences(default_panel()), "");
}

TEST_F(Layout, StatusPanelWithNetmailAndLimits) {
  settings.netmail_on = true;
  settings.netlimf = 10;
  settings.netlimd = 14;
  settings.netlimk = 1000000;  // more than five digits: its last five show
  settings.unit_letter = 'K';
  settings.ticfile = false;
  settings.mailfile = false;
  settings.domain = true;
  settings.separate = 0;
  settings.mainzone = 21;
  settings.maxzone = 4;
  route_count = 3;
  main_aka = fido_addr{21, 1234, 56, 7};
  draw_screen();
  draw_status_panel();

  picture want = top_part(false, start_text);
  paint_panel_frame(want);
  paint(want, 13, 21, "21", 7);
  paint(want, 17, 22, "   4", 15);
  paint(want, 13, 23, "21:1234/56.7", 7);
  paint(want, 49, 23, "KiloBytes", 14);
  paint(want, 37, 22, "BUNDLE", 14);
  paint(want, 49, 22, "DOMAIN", 14);
  paint(want, 61, 21, "NETMAIL", 14);
  paint(want, 69, 21, "   10", 15);
  paint(want, 75, 21, "File", 7);
  paint(want, 69, 22, "   14", 15);
  paint(want, 75, 22, "Days", 7);
  paint(want, 69, 23, "00000", 15);
  paint(want, 75, 23, "K", 7);
  EXPECT_EQ(grid_differences(want), "");
}

struct limit_case {
  const char* what;
  int16_t netlimf;
  int16_t netlimd;
  int32_t netlimk;
  char unit_letter;
  void (*expect)(picture&);
};

TEST_F(Layout, LimitsShowOnlyWhenSetAndOnlyWithNetmail) {
  const limit_case cases[] = {
      {"only the day limit", -1, 7, -1, 'B',
       [](picture& p) {
         paint(p, 69, 22, "    7", 15);
         paint(p, 75, 22, "Days", 7);
       }},
      {"a size limit of 0 is set", -1, -1, 0, 'M',
       [](picture& p) {
         paint(p, 69, 23, "    0", 15);
         paint(p, 75, 23, "M", 7);
       }},
      {"no limit at all", -1, -1, -1, 'B', [](picture&) {}},
  };
  for (const limit_case& c : cases) {
    reset_config();
    main_aka = fido_addr{2, 500, 1, 0};
    settings.netmail_on = true;
    settings.netlimf = c.netlimf;
    settings.netlimd = c.netlimd;
    settings.netlimk = c.netlimk;
    settings.unit_letter = c.unit_letter;
    prepare_grid(untouched, false);
    draw_screen();
    draw_status_panel();
    picture want = default_panel();
    paint(want, 49, 23, c.unit_letter == 'M' ? "MegaBytes" : "Bytes", 14);
    paint(want, 61, 21, "NETMAIL", 14);
    c.expect(want);
    EXPECT_EQ(grid_differences(want, 20, 24), "") << c.what;
  }

  // Limits without NETMAIL are not shown.
  reset_config();
  main_aka = fido_addr{2, 500, 1, 0};
  settings.netlimf = 3;
  prepare_grid(untouched, false);
  draw_screen();
  draw_status_panel();
  EXPECT_EQ(grid_differences(default_panel(), 20, 24), "");
}

TEST_F(Layout, UnitWordFollowsTheLetter) {
  const struct {
    char letter;
    const char* word;
  } cases[] = {{'B', "Bytes    "}, {'K', "KiloBytes"}, {'M', "MegaBytes"}, {'X', "         "},
               {'b', "         "}};
  for (const auto& c : cases) {
    settings.unit_letter = c.letter;
    prepare_grid(untouched, false);
    draw_screen();
    draw_status_panel();
    EXPECT_EQ(grid_text(49, 23, 9), c.word) << c.letter;
  }
}

// The progress fields, written over the default panel.
class Progress : public Layout {
 protected:
  void SetUp() override {
    Layout::SetUp();
    draw_screen();
    draw_status_panel();
    want = default_panel();
  }
  picture want;
};

TEST_F(Progress, PassClearsItsWindowAndShowsTheZone) {
  for (int row = 10; row <= 15; ++row) {
    paint(want, 0, row, std::string(80, '*'), 0x4E);
    put_text(0, row, std::string(80, '*').c_str(), 0x4E, 0);
  }
  progress_pass(3);
  format_progress();
  for (int row = 10; row <= 15; ++row) paint(want, 13, row, std::string(60, ' '), 7);
  paint(want, 15, 10, "         3", 15);
  EXPECT_EQ(grid_differences(want), "");

  progress_entered();
  format_progress();
  for (int row = 10; row <= 14; ++row) paint(want, 22, row, std::string(30, ' '), 7);
  EXPECT_EQ(grid_differences(want), "");
}

TEST_F(Progress, FlowFileAndItsDestination) {
  progress_flow_file("01f40064.hlo");
  progress_destination(fido_addr{2, 500, 100, 7});
  format_progress();
  paint(want, 15, 15, "01f40064.hlo", 7);
  paint(want, 15, 10, "         2", 15);
  paint(want, 15, 11, "       500", 15);
  paint(want, 15, 12, "       100", 15);
  paint(want, 15, 13, "         7", 15);
  EXPECT_EQ(grid_differences(want), "");
}

TEST_F(Progress, ListedFilesAndTheirCountAndSize) {
  progress_listed_path("/var/spool/ftn/out/file.pkt");
  progress_listed_file(1, 12345);
  format_progress();
  paint(want, 15, 16, std::string(60, ' '), 7);
  paint(want, 15, 16, "/var/spool/ftn/out/file.pkt", 7);
  paint(want, 15, 17, "         1", 15);
  paint(want, 15, 18, "     12345", 15);
  EXPECT_EQ(grid_differences(want), "");

  const struct {
    int64_t size;
    const char* shown;
  } sizes[] = {
      {0, "         0"},
      {4294967295, "4294967295"},
      {5000000000, "5000000000"},      // past 32 bits, still whole
      {12345678901, "2345678901"},     // wider than the field: its low digits
      {100000000000, "0000000000"},
  };
  for (const auto& s : sizes) {
    progress_listed_file(2, s.size);
    format_progress();
    EXPECT_EQ(grid_text(15, 18, 10), s.shown) << s.size;
  }
}

TEST_F(Progress, LongPathRunsOnAndTheNextBlanksOnlyItsField) {
  std::string path(70, 'p');  // columns 15 to 84: on to column 4 of row 17
  progress_listed_path(path.c_str());
  format_progress();
  paint(want, 15, 16, path.substr(0, 65), 7);
  paint(want, 0, 17, path.substr(65), 7);
  EXPECT_EQ(grid_differences(want), "");

  progress_listed_path("short");
  format_progress();
  paint(want, 15, 16, std::string(60, ' '), 7);
  paint(want, 15, 16, "short", 7);
  EXPECT_EQ(grid_differences(want), "");
  EXPECT_EQ(grid_text(75, 16, 5), "ppppp");
}

// One change of the progress record, as the walk and the reader make them.
struct progress_step {
  enum { pass, entered, flow_file, destination, path, file } what;
  std::string text;  // the name or the path
  int64_t number;    // the zone, the count or the size
};

void take_step(const progress_step& step) {
  switch (step.what) {
    case progress_step::pass: progress_pass(static_cast<int16_t>(step.number)); break;
    case progress_step::entered: progress_entered(); break;
    case progress_step::flow_file: progress_flow_file(step.text.c_str()); break;
    case progress_step::destination:
      progress_destination(fido_addr{2, static_cast<int16_t>(step.number), 100, 7});
      break;
    case progress_step::path: progress_listed_path(step.text.c_str()); break;
    case progress_step::file:
      progress_listed_file(static_cast<int32_t>(step.number), step.number * 1000);
      break;
  }
}

// The record formatted once after many changes leaves the cells that
// formatting it after each change leaves, even where a name or a path runs
// past its field and a later, shorter one leaves part of it standing.
TEST_F(Progress, FormattedLateTheGridHoldsWhatEveryChangeWouldHaveLeft) {
  using s = progress_step;
  const std::string long_name = std::string(70, 'n') + ".flo";     // past the pass's window
  const std::string huge_name = std::string(170, 'h') + ".hlo";    // over the path and the count
  const std::string long_path = "/" + std::string(100, 'p');        // over the count
  const std::string wide_path = "/" + std::string(250, 'w');        // over the count and the size
  const struct {
    const char* what;
    std::vector<progress_step> steps;
  } cases[] = {
      {"one zone, two flow files",
       {{s::pass, "", 2}, {s::entered, "", 0}, {s::flow_file, "0001f400.hlo", 0}, {s::destination, "", 500},
        {s::path, "/var/spool/a.pkt", 0}, {s::file, "", 1}, {s::path, "/b", 0}, {s::file, "", 2},
        {s::flow_file, "01.flo", 0}, {s::destination, "", 501}, {s::path, "/c.tic", 0}, {s::file, "", 1}}},
      {"names of falling length", {{s::flow_file, long_name, 0}, {s::flow_file, "0001f400.hlo", 0},
                                   {s::flow_file, "a.flo", 0}, {s::destination, "", 9}}},
      {"a long name, then the next pass",
       {{s::flow_file, long_name, 0}, {s::destination, "", 500}, {s::pass, "", 3}, {s::pass, "", 4},
        {s::entered, "", 0}}},
      {"a destination, then entered without a pass", {{s::destination, "", 500}, {s::entered, "", 0}}},
      {"paths of falling length",
       {{s::path, wide_path, 0}, {s::file, "", 1}, {s::path, long_path, 0}, {s::file, "", 2},
        {s::path, "/short", 0}, {s::file, "", 3}, {s::path, "/s", 0}}},
      {"a long path over the count, the count not yet written",
       {{s::path, "/a", 0}, {s::file, "", 1}, {s::path, long_path, 0}}},
      {"a name over the path and the count",
       {{s::path, wide_path, 0}, {s::file, "", 5}, {s::flow_file, huge_name, 0}, {s::destination, "", 1},
        {s::flow_file, "x.hlo", 0}, {s::pass, "", 5}}},
  };
  for (const auto& c : cases) {
    prepare_grid(untouched, false);
    draw_screen();
    draw_status_panel();
    for (const progress_step& step : c.steps) {
      take_step(step);
      format_progress();
    }
    const auto at_once = screen_grid;

    prepare_grid(untouched, false);
    draw_screen();
    draw_status_panel();
    for (const progress_step& step : c.steps) take_step(step);
    format_progress();
    bool same = true;
    for (size_t i = 0; i < screen_grid.size(); ++i) {
      same = same && screen_grid[i].ch == at_once[i].ch && screen_grid[i].attr == at_once[i].attr;
    }
    EXPECT_TRUE(same) << c.what;
  }
}

// Off a terminal no frame is ever due: the grid stays as it was until the
// phase ends.
TEST_F(Progress, OffATerminalFormattedAtThePhaseEndOnly) {
  const auto before = screen_grid;
  progress_flow_file("0001f400.hlo");
  progress_listed_path("/var/spool/a.pkt");
  progress_listed_file(1, 10);
  EXPECT_EQ(std::memcmp(before.data(), screen_grid.data(), sizeof before), 0);
  end_phase();
  EXPECT_EQ(grid_text(15, 15, 12), "0001f400.hlo");
  EXPECT_EQ(grid_text(15, 16, 16), "/var/spool/a.pkt");
  EXPECT_EQ(grid_text(15, 17, 10), "         1");
}

TEST_F(Progress, FileCreationErrorOverTheLowerSeparator) {
  show_file_creation_error();
  paint(want, 0, 24, "File Creation Error", 14);
  EXPECT_EQ(grid_differences(want), "");
}

TEST_F(Progress, BusyCountOnlyWhenASessionRuns) {
  show_busy_count(0);
  EXPECT_EQ(grid_differences(want), "");
  show_busy_count(12);
  paint(want, 1, 14, "Busy     :", 7);
  paint(want, 15, 14, "        12", 15);
  EXPECT_EQ(grid_differences(want), "");
}

TEST_F(Progress, NetmailPanelKeepsTheLastAddress) {
  show_netmail_label();
  show_netmail_address(fido_addr{2, 500, 100, 0});
  show_netmail_address(fido_addr{21234, 5, 1, 3});
  paint(want, 40, 10, "Netmail to :", 7);
  paint(want, 53, 10, "1234", 15);
  paint(want, 53, 11, "   5", 15);
  paint(want, 53, 12, "   1", 15);
  paint(want, 53, 13, "   3", 15);
  EXPECT_EQ(grid_differences(want), "");
}

}  // namespace
}  // namespace pendrix::test
