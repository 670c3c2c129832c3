// SPDX-License-Identifier: GPL-2.0-or-later
// NOTICEDAYS and the state file across runs on a faked clock: a notice
// written, held back while its destination's quiet days last, written again
// when they are over; what the terminal text and the JSON say of one held
// back; a corrupt state file and one that cannot be written.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/problems.h"
#include "output/json_report.h"
#include "output/notice_state.h"
#include "output/poll_notice.h"
#include "output/run_text.h"
#include "platform/clock.h"
#include "scan/downlinks.h"
#include "support/output_files.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

constexpr int64_t day = 86400;
// 1 December 2026, 12:00:00 UTC.
const int64_t t0 = utc_time(2026, 12, 1, 12, 0, 0);

struct state_fixture {
  temp_dir dir;
  std::string netmail;
  std::string state;
};

state_fixture make_fixture() {
  state_fixture f{make_temp_dir(), "", ""};
  f.netmail = f.dir.path + "/netmail";
  f.state = f.dir.path + "/hold.txt.state";
  write_file(f.netmail + "/1.msg", "x");
  return f;
}

void configure_notices(const state_fixture& f, const std::string& state_path) {
  load_config_text("MAINAKA 2:500/1\nNETMAIL " + f.netmail + "\nNETLIMF 1\nNOTICEDAYS 7\nSTATEFILE " + state_path +
                   "\n");
}

// The table of one run: each address with one file waiting, so each is
// over NETLIMF 1.
void fill(const std::vector<fido_addr>& over) {
  reset_downlinks();
  for (const fido_addr& a : over) {
    downlink& row = downlink_table[static_cast<size_t>(downlink_count++)];
    clear_downlink(row);
    row.address = a;
    row.files = 1;
    row.bytes = 10;
  }
  sum_downlinks();
}

// One run's notices at time `at`: what became of each row's notice, as
// "address state number" words.
std::string notices_at(int64_t at, bool dry_run = false) {
  platform::clock_override(at);
  clear_problems();
  write_poll_notices(dry_run);
  std::string what;
  for (int32_t i = 0; i < notice_count(); ++i) {
    const notice_record& n = notice_at(i);
    static const char* const states[] = {"written", "dry-run", "failed", "held"};
    what += addr_text(downlink_table[static_cast<size_t>(n.row)].address) + " " +
            states[static_cast<int>(n.state)] + " " + std::to_string(n.number) + "\n";
  }
  return what;
}

std::string state_line(const char* address, int64_t sent, const char* local) {
  return std::string(address) + " " + std::to_string(sent) + " " + local + "\n";
}

const std::string state_head =
    "# pendrix: the last poll notice to each destination, for NOTICEDAYS\n"
    "# address, seconds since 1970, local time (only for the reader)\n";

const fido_addr node_a{2, 500, 100, 0};
const fido_addr point_b{2, 500, 101, 2};
const fido_addr node_c{2, 500, 102, 0};

TEST(NoticeState, NoticesAreHeldBackForNoticedaysAcrossRuns) {
  time_guard utc("UTC");
  state_fixture f = make_fixture();
  configure_notices(f, f.state);

  // No state file: nothing was sent, both get one, and the file is made.
  fill({node_a, point_b});
  EXPECT_EQ(notices_at(t0), "2:500/100.0 written 2\n2:500/101.2 written 3\n");
  EXPECT_EQ(problem_count(), 0);
  EXPECT_EQ(read_file(f.state), state_head + state_line("2:500/100", t0, "2026-12-01T12:00:00+00:00") +
                                    state_line("2:500/101.2", t0, "2026-12-01T12:00:00+00:00"));

  // Three days on: both are held back, a new one gets its notice.
  fill({node_a, point_b, node_c});
  EXPECT_EQ(notices_at(t0 + 3 * day), "2:500/100.0 held -1\n2:500/101.2 held -1\n2:500/102.0 written 4\n");
  EXPECT_EQ(notice_at(0).last_sent, t0);
  EXPECT_EQ(read_file(f.state), state_head + state_line("2:500/100", t0, "2026-12-01T12:00:00+00:00") +
                                    state_line("2:500/101.2", t0, "2026-12-01T12:00:00+00:00") +
                                    state_line("2:500/102", t0 + 3 * day, "2026-12-04T12:00:00+00:00"));

  // What the terminal and the JSON say of a notice held back.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  print_run_text(out, true, run_outcome{"p.cfg", false, true, true});
  std::fclose(out);
  std::string shown(text, size);
  std::free(text);
  EXPECT_NE(shown.find("no poll notice to 2:500/100: the last went out 2026-12-01T12:00:00+00:00, less than "
                       "NOTICEDAYS 7 days ago (files 1 >= 1)\n"
                       "no poll notice to 2:500/101.2: the last went out 2026-12-01T12:00:00+00:00, less than "
                       "NOTICEDAYS 7 days ago (files 1 >= 1)\n"
                       "poll notice 4.msg to 2:500/102 (files 1 >= 1)\n"),
            std::string::npos)
      << shown;
  text = nullptr;
  out = ::open_memstream(&text, &size);
  print_json_report(out, run_outcome{"p.cfg", false, true, true});
  std::fclose(out);
  nlohmann::json doc = nlohmann::json::parse(std::string(text, size));
  std::free(text);
  EXPECT_EQ(doc["notices"][0], (nlohmann::json{{"file", nullptr},
                                               {"path", nullptr},
                                               {"written", false},
                                               {"held_back", true},
                                               {"last_sent", "2026-12-01T12:00:00+00:00"},
                                               {"to", "2:500/100"}}));
  EXPECT_EQ(doc["notices"][2]["written"], true);

  // One second short of seven days they are still held; at seven days
  // they are due again.
  EXPECT_EQ(notices_at(t0 + 7 * day - 1), "2:500/100.0 held -1\n2:500/101.2 held -1\n2:500/102.0 held -1\n");
  EXPECT_EQ(notices_at(t0 + 7 * day), "2:500/100.0 written 5\n2:500/101.2 written 6\n2:500/102.0 held -1\n");

  // A dry run holds back the same and leaves the file as it is.
  std::string before = read_file(f.state);
  EXPECT_EQ(notices_at(t0 + 7 * day + 1, true),
            "2:500/100.0 held -1\n2:500/101.2 held -1\n2:500/102.0 held -1\n");
  EXPECT_EQ(read_file(f.state), before);

  // Destinations whose quiet days are over leave the file.
  fill({node_a});
  EXPECT_EQ(notices_at(t0 + 20 * day), "2:500/100.0 written 7\n");
  EXPECT_EQ(read_file(f.state), state_head + state_line("2:500/100", t0 + 20 * day, "2026-12-21T12:00:00+00:00"));
  EXPECT_EQ(dir_names(f.dir.path), (std::vector<std::string>{"hold.txt.state", "netmail"}));
  remove_temp_dir(f.dir);
}

TEST(NoticeState, AStateFileThatCannotBeReadWritesNoNotice) {
  time_guard utc("UTC");
  const struct {
    const char* what;
    const char* text;  // null: a directory in its place
    const char* why;
  } cases[] = {
      {"a time that is no number", "2:500/100 12x\n", ":1: not a line of \"address seconds\""},
      {"an address cut short, after a comment and an empty line", "# mine\n\n2:500 1798000000\n",
       ":3: not a line of \"address seconds\""},
      {"no time at all", "2:500/100\n", ":1: not a line of \"address seconds\""},
      {"a directory", nullptr, ": not a regular file"},
  };
  for (const auto& c : cases) {
    state_fixture f = make_fixture();
    configure_notices(f, f.state);
    if (c.text != nullptr) {
      write_file(f.state, c.text);
    } else {
      ::mkdir(f.state.c_str(), 0755);
    }
    fill({node_a});
    EXPECT_EQ(notices_at(t0), "2:500/100.0 failed -1\n") << c.what;
    ASSERT_EQ(problems_kept(), 1) << c.what;
    std::string tail = c.text != nullptr ? " (a destination and when it last got a poll notice)" : "";
    EXPECT_EQ(std::string(problem_text(0)),
              "STATEFILE '" + f.state + "'" + c.why + tail + ", so no poll notice is written")
        << c.what;
    EXPECT_EQ(dir_names(f.netmail), std::vector<std::string>{"1.msg"}) << c.what;
    if (c.text != nullptr) {
      EXPECT_EQ(read_file(f.state), c.text) << c.what;
    }
    remove_temp_dir(f.dir);
  }
}

// Run as root, a state file that is another user's link is not read: its
// times would show in the JSON and decide the notices.
TEST(NoticeState, AnotherUsersLinkIsNotReadAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: only root follows links of other users at all";
  time_guard utc("UTC");
  state_fixture f = make_fixture();
  write_file(f.dir.path + "/elsewhere", "2:500/100 1796000000\n");
  ASSERT_EQ(::symlink("elsewhere", f.state.c_str()), 0);
  ASSERT_EQ(::lchown(f.state.c_str(), 65534, 65534), 0);
  configure_notices(f, f.state);
  fill({node_a});
  EXPECT_EQ(notices_at(t0), "2:500/100.0 failed -1\n");
  ASSERT_EQ(problems_kept(), 1);
  EXPECT_EQ(std::string(problem_text(0)), "STATEFILE: '" + f.state +
                                              "' is a symbolic link of another user than root or the one running "
                                              "the program, so no poll notice is written");
  remove_temp_dir(f.dir);
}

TEST(NoticeState, AStateFileThatCannotBeWrittenIsToldAndTheNoticeStillGoes) {
  time_guard utc("UTC");
  state_fixture f = make_fixture();
  const std::string lost = f.dir.path + "/gone/hold.txt.state";
  configure_notices(f, lost);
  fill({node_a});
  platform::clock_override(t0);
  clear_problems();
  EXPECT_FALSE(write_poll_notices(false));
  ASSERT_EQ(problems_kept(), 1);
  EXPECT_EQ(std::string(problem_text(0)), "cannot write the state file '" + lost +
                                              "': No such file or directory, so the next run sends these "
                                              "notices again");
  EXPECT_EQ(dir_names(f.netmail), (std::vector<std::string>{"1.msg", "2.msg"}));

  // One whose write fails half way keeps the file of the run before whole:
  // a file size limit that the notices stay below, the state file, with
  // forty destinations still in their quiet days, not.
  configure_notices(f, f.state);
  std::string before = state_head + state_line("2:500/100", t0, "2026-12-01T12:00:00+00:00");
  for (int node = 1; node <= 40; ++node) {
    before += state_line(("1:100/" + std::to_string(node)).c_str(), t0 + 5 * day, "2026-12-06T12:00:00+00:00");
  }
  write_file(f.state, before);
  fill({node_a, node_c});
  platform::clock_override(t0 + 8 * day);
  clear_problems();
  ASSERT_GT(before.size(), 1500U);
  with_file_size_limit(1000, [] { EXPECT_FALSE(write_poll_notices(false)); });
  ASSERT_EQ(problems_kept(), 1);
  EXPECT_EQ(std::string(problem_text(0)), "cannot write the state file '" + f.state +
                                              "': File too large, so the next run sends these notices again");
  EXPECT_EQ(read_file(f.state), before);
  EXPECT_EQ(dir_names(f.dir.path), (std::vector<std::string>{"hold.txt.state", "netmail"}));
  EXPECT_EQ(dir_names(f.netmail), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  remove_temp_dir(f.dir);
}

TEST(NoticeState, NoticedaysZeroKeepsNoStateFile) {
  time_guard utc("UTC");
  state_fixture f = make_fixture();
  load_config_text("MAINAKA 2:500/1\nNETMAIL " + f.netmail + "\nNETLIMF 1\nSTATEFILE " + f.state + "\n");
  fill({node_a});
  EXPECT_EQ(notices_at(t0), "2:500/100.0 written 2\n");
  EXPECT_EQ(notices_at(t0 + 1), "2:500/100.0 written 3\n");
  EXPECT_FALSE(exists(f.state));
  remove_temp_dir(f.dir);
}

}  // namespace
}  // namespace pendrix::test
