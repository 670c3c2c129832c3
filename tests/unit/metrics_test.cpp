// SPDX-License-Identifier: GPL-2.0-or-later
// The metrics file against text written out by hand, its label escapes,
// and the file itself: replaced whole, mode 0644 whatever the umask.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "base/problems.h"
#include "output/metrics.h"
#include "scan/downlinks.h"
#include "scan/findings.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// Receives the text that build_metrics hands out and appends it to the std::string that travels
// through the untyped context pointer. The size given with each call decides how much is taken, so
// the text needs no terminating null, and pieces join up in the order they come. The test that
// uses it then compares the whole string with expected_metrics, the same text that the file
// written by write_metrics must hold.
void collect(const char* text, long size, void* context) {
  static_cast<std::string*>(context)->append(text, static_cast<size_t>(size));
}

// A node over NETLIMF with a missing file, held and in a session; a point
// whose every listed file is gone, so it has no oldest file.
void two_rows() {
  // The limit of 3 lies between the two rows: the node's 4 files reach it and the point's 2 do
  // not, which gives the over_limit samples 1 and 0. Changing either count or the limit means
  // changing expected_metrics too.
  test::load_config_text("NETMAIL nm\nNETLIMF 3\n");
  reset_downlinks();
  // The table and its count are global and both metrics tests fill them, so the rows start over
  // here. Each row is taken by raising the count and cleared before its fields are set.
  downlink& node = downlink_table[static_cast<size_t>(downlink_count++)];
  clear_downlink(node);
  node.address = fido_addr{2, 5020, 77, 0};
  node.files = 4;
  node.bytes = 734003200;
  node.days = 36;
  node.missing = 1;
  node.busy = true;
  // Later than the run start of 1798249417 that the tests pass in.
  node.held_until = 1798300000;
  node.has_oldest = true;
  node.oldest_mtime = 1795000000;
  downlink& point = downlink_table[static_cast<size_t>(downlink_count++)];
  // The fields not set below keep their cleared values: bytes and busy show up as 0 samples, while
  // the oldest file and the hold time get no sample at all for this address.
  clear_downlink(point);
  point.address = fido_addr{2, 5020, 77, 3};
  point.files = 2;
  point.missing = 2;
  // Comes after both rows are filled and counted, since it works on the table as it stands.
  sum_downlinks();
  // The audit's findings of them: the node's missing file, its stale busy
  // flag and three failed calls told by its .try.
  reset_findings();
  add_finding(finding_kind::listed_missing, source_kind::flow_file, &node.address, "out/gone.pkt", "missing");
  add_finding(finding_kind::stale_busy, source_kind::flow_file, &node.address, "out/13a0004d.bsy", "busy");
  add_finding(finding_kind::failed_calls, source_kind::flow_file, &node.address, "out/13a0004d.try", "3 calls");
  // The count of calls is given apart from the finding above. In the expected text the downlink's
  // failed_calls sample is 3, the calls, while the findings sample of that kind is 1, the one
  // finding.
  note_failed_calls(node.address, 3);
}

// Compared byte for byte, so the order of families, of rows within a family and of finding kinds
// is fixed as well. A destination without an oldest file, a hold or failed calls has its line left
// out, but a finding kind with no findings is still written as 0. The last two samples come from
// the arguments of the call: the start time 1798249417 and false for success, written as 0.
const char expected_metrics[] =
    "# HELP pendrix_downlink_files Files waiting for the destination.\n"
    "# TYPE pendrix_downlink_files gauge\n"
    "pendrix_downlink_files{address=\"2:5020/77\"} 4\n"
    "pendrix_downlink_files{address=\"2:5020/77.3\"} 2\n"
    "# HELP pendrix_downlink_bytes Bytes of the files waiting for the destination.\n"
    "# TYPE pendrix_downlink_bytes gauge\n"
    "pendrix_downlink_bytes{address=\"2:5020/77\"} 734003200\n"
    "pendrix_downlink_bytes{address=\"2:5020/77.3\"} 0\n"
    "# HELP pendrix_downlink_oldest_file_timestamp_seconds Modification time of the oldest file waiting for "
    "the destination, in seconds since 1970.\n"
    "# TYPE pendrix_downlink_oldest_file_timestamp_seconds gauge\n"
    "pendrix_downlink_oldest_file_timestamp_seconds{address=\"2:5020/77\"} 1795000000\n"
    "# HELP pendrix_downlink_missing_files Files that flow files list for the destination but that are not "
    "there.\n"
    "# TYPE pendrix_downlink_missing_files gauge\n"
    "pendrix_downlink_missing_files{address=\"2:5020/77\"} 1\n"
    "pendrix_downlink_missing_files{address=\"2:5020/77.3\"} 2\n"
    "# HELP pendrix_downlink_busy 1 while the mailer has a session with the destination (.bsy).\n"
    "# TYPE pendrix_downlink_busy gauge\n"
    "pendrix_downlink_busy{address=\"2:5020/77\"} 1\n"
    "pendrix_downlink_busy{address=\"2:5020/77.3\"} 0\n"
    "# HELP pendrix_downlink_held_until_timestamp_seconds Time until which the mailer holds calls to the "
    "destination (.hld), in seconds since 1970.\n"
    "# TYPE pendrix_downlink_held_until_timestamp_seconds gauge\n"
    "pendrix_downlink_held_until_timestamp_seconds{address=\"2:5020/77\"} 1798300000\n"
    "# HELP pendrix_downlink_over_limit 1 when the destination reaches a limit of NETLIMF, NETLIMD or "
    "NETLIMK.\n"
    "# TYPE pendrix_downlink_over_limit gauge\n"
    "pendrix_downlink_over_limit{address=\"2:5020/77\"} 1\n"
    "pendrix_downlink_over_limit{address=\"2:5020/77.3\"} 0\n"
    "# HELP pendrix_downlink_failed_calls Failed calls to the destination that the mailer counts (.try of "
    "binkd, .sts of ifcico).\n"
    "# TYPE pendrix_downlink_failed_calls gauge\n"
    "pendrix_downlink_failed_calls{address=\"2:5020/77\"} 3\n"
    "# HELP pendrix_findings Findings of the audit by kind: what will never go out, what holds a link.\n"
    "# TYPE pendrix_findings gauge\n"
    "pendrix_findings{kind=\"missing\"} 1\n"
    "pendrix_findings{kind=\"not_regular\"} 0\n"
    "pendrix_findings{kind=\"cannot_look_up\"} 0\n"
    "pendrix_findings{kind=\"orphan\"} 0\n"
    "pendrix_findings{kind=\"tic_file_not_listed\"} 0\n"
    "pendrix_findings{kind=\"tic_file_missing\"} 0\n"
    "pendrix_findings{kind=\"stale_busy\"} 1\n"
    "pendrix_findings{kind=\"stale_calling\"} 0\n"
    "pendrix_findings{kind=\"hold_passed\"} 0\n"
    "pendrix_findings{kind=\"failed_calls\"} 1\n"
    "pendrix_findings{kind=\"not_packed\"} 0\n"
    "pendrix_findings{kind=\"file_request\"} 0\n"
    "pendrix_findings{kind=\"box_name\"} 0\n"
    "# HELP pendrix_last_run_timestamp_seconds When the run that wrote this file started, in seconds since "
    "1970.\n"
    "# TYPE pendrix_last_run_timestamp_seconds gauge\n"
    "pendrix_last_run_timestamp_seconds 1798249417\n"
    "# HELP pendrix_last_run_success 1 when the run had no problem, 0 when it told of one.\n"
    "# TYPE pendrix_last_run_success gauge\n"
    "pendrix_last_run_success 0\n";

TEST(Metrics, TheFileHoldsEveryFamilyWithItsHelpTypeAndSamples) {
  two_rows();
  std::string text;
  build_metrics(false, 1798249417, collect, &text);
  EXPECT_EQ(text, expected_metrics);
}

TEST(Metrics, LabelValuesAreEscapedAsTheFormatSays) {
  const std::pair<const char*, const char*> cases[] = {
      {"2:500/100.3", "2:500/100.3"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"", ""},
  };
  for (const auto& [value, escaped] : cases) {
    char out[64];
    EXPECT_TRUE(escape_label(value, out, sizeof out)) << value;
    EXPECT_STREQ(out, escaped) << value;
  }
  // Each quote becomes two characters, so three need six and a terminating null. Four bytes hold
  // one escaped pair and the null; a second pair would need five. The result stops after the first
  // pair, with no lone backslash at its end, and the call returns false.
  char small[4];
  EXPECT_FALSE(escape_label("\"\"\"", small, sizeof small));
  EXPECT_STREQ(small, "\\\"");
}

TEST(Metrics, TheFileIsReplacedWholeAndReadableByTheCollector) {
  test::temp_dir dir = test::make_temp_dir();
  const std::string path = dir.path + "/pendrix.prom";
  test::write_file(path, "old metrics\n");
  ::chmod(path.c_str(), 0600);
  two_rows();
  clear_problems();
  // With this mask a file created with 0644 would end up 0600, so the mode check below fails if
  // the writer relies on creation alone. The old mask is put back before any check runs, because
  // it holds for the whole process.
  mode_t old_mask = ::umask(077);
  bool written = write_metrics(path.c_str(), false, 1798249417);
  ::umask(old_mask);
  EXPECT_TRUE(written);
  EXPECT_EQ(problem_count(), 0);
  EXPECT_EQ(test::read_file(path), expected_metrics);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0644U);
  // The target is the only name left, so a temporary file that stayed behind would show here.
  EXPECT_EQ(test::dir_names(dir.path), std::vector<std::string>{"pendrix.prom"});

  // A write that fails half way (a file size limit, as a full disk): told,
  // and the file of the run before stays whole.
  test::with_file_size_limit(100, [&] { EXPECT_FALSE(write_metrics(path.c_str(), true, 1)); });
  ASSERT_EQ(problems_kept(), 1);
  EXPECT_EQ(std::string(problem_text(0)), "cannot write the metrics file '" + path + "': File too large");
  // The failed write was given success true and start time 1, so its text differs from the earlier
  // one, and a replaced or cut file could not pass for the old.
  EXPECT_EQ(test::read_file(path), expected_metrics);
  EXPECT_EQ(test::dir_names(dir.path), std::vector<std::string>{"pendrix.prom"});
  // Emptied so that the next failure is again the only problem kept, at index 0.
  clear_problems();

  // A directory that is not there: told, and nothing is left behind.
  const std::string lost = dir.path + "/none/pendrix.prom";
  EXPECT_FALSE(write_metrics(lost.c_str(), true, 1));
  ASSERT_EQ(problems_kept(), 1);
  EXPECT_EQ(std::string(problem_text(0)),
            "cannot write the metrics file '" + lost + "': No such file or directory");
  clear_problems();
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
