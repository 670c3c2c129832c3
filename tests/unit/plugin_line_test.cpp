// SPDX-License-Identifier: GPL-2.0-or-later
// The monitoring plugin's output and exit status for tables of outbounds:
// the lines written out by hand, and the performance data parsed back and
// judged again by the plugin guidelines' rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/problems.h"
#include "output/plugin_line.h"
#include "scan/downlinks.h"
#include "scan/findings.h"
#include "support/output_files.h"

namespace pendrix {
namespace {

// One row as a case states it. `days` is the age of the oldest file, and `missing` is used twice:
// as the row's own field and as the number of findings fill_table adds for it.
struct table_row {
  fido_addr addr;
  int32_t files;
  int64_t bytes;
  int16_t days;
  int32_t missing;
};

// The rows, and for each file of a row's `missing` the audit's finding of
// it, as the scan of a monitor's run makes them.
void fill_table(const std::vector<table_row>& rows) {
  // The downlink table and the findings are global and outlive a case, so both are emptied first.
  // Otherwise the rows of the case before would be counted again.
  reset_downlinks();
  reset_findings();
  for (const table_row& r : rows) {
    // The findings are named gone0, gone1 and so on. The case with eleven expects gone10 after
    // gone9, so the order asked of sort_findings for them is not that of plain text.
    for (int32_t i = 0; i < r.missing; ++i) {
      add_finding(finding_kind::listed_missing, source_kind::flow_file, &r.addr, ("out/gone" + std::to_string(i)).c_str(),
                  "listed in out/a.hlo, is missing: it will never be sent");
    }
    // Taking the slot raises downlink_count. The slot is cleared before the fields are set, so
    // that what fill_table does not set keeps nothing from an earlier use.
    downlink& d = downlink_table[static_cast<size_t>(downlink_count++)];
    clear_downlink(d);
    d.address = r.addr;
    d.files = r.files;
    d.bytes = r.bytes;
    d.days = r.days;
    d.missing = r.missing;
  }
  // The totals need all rows and the sort needs all findings, so both wait until the loop is done.
  // A test that adds a finding afterwards must sort again.
  sum_downlinks();
  sort_findings();
}

struct plugin_run {
  int status;
  std::string out;
};

// Runs the output into memory. The buffer and size of open_memstream can be relied on only after a
// flush or close, so the stream is closed before the string is built; the buffer then belongs to
// the caller and has to be freed.
plugin_run run_plugin(const plugin_thresholds& t) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  int status = print_plugin_output(out, t);
  std::fclose(out);
  plugin_run r{status, std::string(text, size)};
  std::free(text);
  return r;
}

// One item of the performance data: label=value[unit];warn;crit;min.
struct perf_item {
  // The value is a number, but the ranges stay text: an empty one means that no range was given,
  // and forms such as "@2:4" or "~:3" are not single numbers.
  double value;
  std::string unit;
  std::string warn;
  std::string crit;
  std::string min;
};

// The performance data of the first line, by label; empty when it has none.
std::map<std::string, perf_item> parse_perfdata(const std::string& out) {
  // Splits at blanks, then at "=", then at ";". "over=2;0;5;0" becomes the label "over" with value
  // 2, no unit, warn "0", crit "5" and min "0".
  std::map<std::string, perf_item> items;
  // Only the first line is read, since the lines after it describe downlinks and findings. Without
  // a line end, find gives npos and substr takes the whole text.
  std::string first = out.substr(0, out.find('\n'));
  size_t bar = first.find(" | ");
  if (bar == std::string::npos) return items;
  std::istringstream in(first.substr(bar + 3));
  std::string token;
  while (in >> token) {
    size_t eq = token.find('=');
    std::string label = token.substr(0, eq);
    std::vector<std::string> fields;
    std::istringstream parts(token.substr(eq + 1));
    // getline keeps the empty fields between semicolons, so "3;;;0" gives "3", "", "" and "0", but
    // it yields nothing after a final semicolon. Padding to four keeps the fixed indexes below
    // within the list.
    std::string field;
    while (std::getline(parts, field, ';')) fields.push_back(field);
    while (fields.size() < 4) fields.emplace_back();
    perf_item item;
    // stod reports how many characters it used, and the rest is the unit: "1010B" gives 1010 with
    // `used` 4, leaving "B".
    size_t used = 0;
    item.value = std::stod(fields[0], &used);
    item.unit = fields[0].substr(used);
    item.warn = fields[1];
    item.crit = fields[2];
    item.min = fields[3];
    items[label] = item;
  }
  return items;
}

// The guidelines' rule, written apart from the program's: whether a value
// raises an alert against a range ("" never does).
bool alerts(const std::string& range, double v) {
  // An empty range has to be caught first, because range[0] and stod below need text to work on.
  if (range.empty()) return false;
  bool inside = range[0] == '@';
  std::string r = inside ? range.substr(1) : range;
  size_t colon = r.find(':');
  // A bare N means 0 to N, so the lower end starts at 0: for "5", both -1 and 6 raise an alert.
  // 1e300 stands in for no upper limit, as in "10:".
  double low = 0;
  double high = 1e300;
  if (colon == std::string::npos) {
    high = std::stod(r);
  } else {
    std::string a = r.substr(0, colon);
    std::string b = r.substr(colon + 1);
    // "~" removes the lower limit, while nothing before the colon, as in ":5", leaves it at 0.
    low = a == "~" ? -1e300 : a.empty() ? 0 : std::stod(a);
    if (!b.empty()) high = std::stod(b);
  }
  // Both ends belong to the range, so 30 against "30" raises nothing and 31 does. A leading "@"
  // turns the result round: "@2:4" alerts at 2, 3 and 4 and is quiet at 1.
  bool within = v >= low && v <= high;
  return inside ? within : !within;
}

// Takes the worst status over all items, 2 for critical and 1 for warning. Using max keeps a later
// warning from lowering a critical one, whatever order the map gives the labels in.
int status_from_perfdata(const std::map<std::string, perf_item>& items) {
  int status = 0;
  for (const auto& [label, item] : items) {
    if (alerts(item.crit, item.value)) status = std::max(status, 2);
    if (alerts(item.warn, item.value)) status = std::max(status, 1);
  }
  return status;
}

// Starts from the defaults and lets the caller's text replace only the measures it names; a null
// pointer leaves that whole side at its defaults. With "oldest_days=,over=@2:4" the age loses its
// warning, but `missing` still warns above 0.
plugin_thresholds thresholds(const char* warning, const char* critical) {
  plugin_thresholds t;
  default_thresholds(t);
  char why[160];
  if (warning != nullptr) {
    EXPECT_TRUE(parse_thresholds(warning, t.warning, why, sizeof why)) << why;
  }
  if (critical != nullptr) {
    EXPECT_TRUE(parse_thresholds(critical, t.critical, why, sizeof why)) << why;
  }
  return t;
}

// A null `warning` or `critical` means the defaults. `status` is 0 for OK, 1 for WARNING and 2 for
// CRITICAL, and `out` is the complete text expected, line ends included.
struct plugin_case {
  const char* what;
  const char* config;
  std::vector<table_row> rows;
  const char* warning;
  const char* critical;
  int status;
  const char* out;
};

TEST(PluginLine, OutboundsGiveTheirLinePerformanceDataAndStatus) {
  // With the default ranges, 30 days is past the warning range 14 but still inside the critical
  // range 30, hence WARNING; 31 is CRITICAL. In the last case 20 days raises nothing, as its
  // warning is cleared and 20 is within 30, and one downlink over a limit lies outside "@2:4" and
  // inside "~:3". The status 2 comes from `missing` alone: 0 is below the lower end of "1:".
  const plugin_case cases[] = {
      {"nothing over a limit, nothing old: OK",
       "NETMAIL nm\nNETLIMF 10\n",
       {{{2, 500, 100, 0}, 3, 1000, 2, 0}, {{2, 500, 101, 0}, 1, 10, 5, 0}},
       nullptr,
       nullptr,
       0,
       "PENDRIX OK - 0 of 2 downlinks over a limit, oldest 2:500/101 5 days | downlinks=2;;;0 over=0;0;5;0 "
       "files=4;;;0 bytes=1010B;;;0 oldest_days=5;14;30;0 missing=0;0;10;0 busy_stale=0;0;1;0\n"},
      {"an empty outbound: OK, nothing waiting",
       "",
       {},
       nullptr,
       nullptr,
       0,
       "PENDRIX OK - 0 of 0 downlinks over a limit, nothing waiting | downlinks=0;;;0 over=0;0;5;0 "
       "files=0;;;0 bytes=0B;;;0 oldest_days=0;14;30;0 missing=0;0;10;0 busy_stale=0;0;1;0\n"},
      {"two of three over NETLIMF: WARNING, a line for each",
       "NETMAIL nm\nNETLIMF 3\n",
       {{{2, 5020, 77, 0}, 3, 2000, 1, 0},
        {{2, 5020, 1042, 0}, 12, 734003200, 9, 0},
        {{2, 5020, 1042, 1}, 1, 5, 0, 0}},
       nullptr,
       nullptr,
       1,
       "PENDRIX WARNING - 2 of 3 downlinks over a limit, oldest 2:5020/1042 9 days | downlinks=3;;;0 "
       "over=2;0;5;0 files=16;;;0 bytes=734005205B;;;0 oldest_days=9;14;30;0 missing=0;0;10;0 busy_stale=0;0;1;0\n"
       "2:5020/77: 3 files, 2000 bytes, oldest 1 day; over a limit: files 3 >= 3\n"
       "2:5020/1042: 12 files, 734003200 bytes, oldest 9 days; over a limit: files 12 >= 3\n"},
      {"one downlink whose oldest file is 30 days old: WARNING, not yet CRITICAL",
       "",
       {{{1, 100, 200, 0}, 1, 1, 30, 0}},
       nullptr,
       nullptr,
       1,
       "PENDRIX WARNING - 0 of 1 downlink over a limit, oldest 1:100/200 30 days | downlinks=1;;;0 "
       "over=0;0;5;0 files=1;;;0 bytes=1B;;;0 oldest_days=30;14;30;0 missing=0;0;10;0 busy_stale=0;0;1;0\n"},
      {"31 days: CRITICAL",
       "",
       {{{1, 100, 200, 0}, 1, 1, 31, 0}},
       nullptr,
       nullptr,
       2,
       "PENDRIX CRITICAL - 0 of 1 downlink over a limit, oldest 1:100/200 31 days | downlinks=1;;;0 "
       "over=0;0;5;0 files=1;;;0 bytes=1B;;;0 oldest_days=31;14;30;0 missing=0;0;10;0 busy_stale=0;0;1;0\n"},
      {"eleven listed files missing: CRITICAL, and the line says which",
       "",
       {{{2, 500, 100, 0}, 11, 0, 0, 11}, {{2, 500, 102, 0}, 2, 40, 3, 0}},
       nullptr,
       nullptr,
       2,
       "PENDRIX CRITICAL - 0 of 2 downlinks over a limit, oldest 2:500/102 3 days | downlinks=2;;;0 "
       "over=0;0;5;0 files=13;;;0 bytes=40B;;;0 oldest_days=3;14;30;0 missing=11;0;10;0 busy_stale=0;0;1;0\n"
       "2:500/100 out/gone0: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone1: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone2: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone3: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone4: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone5: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone6: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone7: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone8: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone9: listed in out/a.hlo, is missing: it will never be sent\n"
       "2:500/100 out/gone10: listed in out/a.hlo, is missing: it will never be sent\n"},
      {"six over a limit: CRITICAL",
       "NETMAIL nm\nNETLIMD 1\n",
       {{{2, 1, 1, 0}, 1, 1, 1, 0},
        {{2, 1, 2, 0}, 1, 1, 1, 0},
        {{2, 1, 3, 0}, 1, 1, 1, 0},
        {{2, 1, 4, 0}, 1, 1, 1, 0},
        {{2, 1, 5, 0}, 1, 1, 1, 0},
        {{2, 1, 6, 0}, 1, 1, 2, 1}},
       nullptr,
       nullptr,
       2,
       "PENDRIX CRITICAL - 6 of 6 downlinks over a limit, oldest 2:1/6 2 days | downlinks=6;;;0 over=6;0;5;0 "
       "files=6;;;0 bytes=6B;;;0 oldest_days=2;14;30;0 missing=1;0;10;0 busy_stale=0;0;1;0\n"
       "2:1/1: 1 file, 1 bytes, oldest 1 day; over a limit: days 1 >= 1\n"
       "2:1/2: 1 file, 1 bytes, oldest 1 day; over a limit: days 1 >= 1\n"
       "2:1/3: 1 file, 1 bytes, oldest 1 day; over a limit: days 1 >= 1\n"
       "2:1/4: 1 file, 1 bytes, oldest 1 day; over a limit: days 1 >= 1\n"
       "2:1/5: 1 file, 1 bytes, oldest 1 day; over a limit: days 1 >= 1\n"
       "2:1/6: 1 file, 1 bytes, oldest 2 days; over a limit: days 2 >= 1\n"
       "2:1/6 out/gone0: listed in out/a.hlo, is missing: it will never be sent\n"},
      {"thresholds of the caller: the age's warning cleared, an inside range and one from below",
       "NETMAIL nm\nNETLIMF 3\n",
       {{{2, 500, 100, 0}, 3, 9, 20, 0}},
       "oldest_days=,over=@2:4",
       "over=~:3,missing=1:",
       2,
       "PENDRIX CRITICAL - 1 of 1 downlink over a limit, oldest 2:500/100 20 days | downlinks=1;;;0 "
       "over=1;@2:4;~:3;0 files=3;;;0 bytes=9B;;;0 oldest_days=20;;30;0 missing=0;0;1:;0 busy_stale=0;0;1;0\n"
       "2:500/100: 3 files, 9 bytes, oldest 20 days; over a limit: files 3 >= 3\n"},
  };
  for (const plugin_case& c : cases) {
    // The limits that decide which downlinks are over come from this text, so it is loaded before
    // the output is made. Problems are cleared after the load, because one left in the list would
    // turn the result into UNKNOWN.
    test::load_config_text(c.config);
    clear_problems();
    fill_table(c.rows);
    plugin_run r = run_plugin(thresholds(c.warning, c.critical));
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;

    // The performance data read back: the figures of the table, the unit
    // of the bytes, a minimum of 0 everywhere, and the status it implies.
    std::map<std::string, perf_item> perf = parse_perfdata(r.out);
    // This has to stop the test when it fails: the lookups below use operator[], which would
    // quietly add an empty item for a label that is not there.
    ASSERT_EQ(perf.size(), 7U) << c.what;
    // The figures are added up again from the case's rows, not read from the program's totals, so
    // a wrong sum shows. `oldest` starts at 0, which is also what an empty table must report.
    int64_t files = 0, bytes = 0, missing = 0, oldest = 0;
    for (const table_row& row : c.rows) {
      files += row.files;
      bytes += row.bytes;
      missing += row.missing;
      oldest = std::max<int64_t>(oldest, row.days);
    }
    EXPECT_EQ(perf["downlinks"].value, static_cast<double>(c.rows.size())) << c.what;
    EXPECT_EQ(perf["files"].value, static_cast<double>(files)) << c.what;
    EXPECT_EQ(perf["bytes"].value, static_cast<double>(bytes)) << c.what;
    EXPECT_EQ(perf["bytes"].unit, "B") << c.what;
    EXPECT_EQ(perf["missing"].value, static_cast<double>(missing)) << c.what;
    EXPECT_EQ(perf["oldest_days"].value, static_cast<double>(oldest)) << c.what;
    for (const auto& [label, item] : perf) EXPECT_EQ(item.min, "0") << c.what << ": " << label;
    // The status is worked out from the printed ranges by the rules in this test, so a range
    // printed differently from the one applied can be noticed even when the exit status is right.
    EXPECT_EQ(status_from_perfdata(perf), c.status) << c.what;
  }
}

// A busy flag left too long is a WARNING, two are CRITICAL; an orphan
// bundle that names no destination is mail that will never go out too.
TEST(PluginLine, StaleFlagsAndOrphansCountFromTheFindings) {
  // With no limits set and a file 0 days old, the table raises nothing by itself, and the status
  // of both runs follows from the findings alone.
  test::load_config_text("");
  clear_problems();
  fill_table({{{2, 500, 100, 0}, 1, 10, 0, 0}});
  const fido_addr node{2, 500, 100, 0};
  add_finding(finding_kind::stale_busy, source_kind::flow_file, &node, "out/01f40064.bsy",
              "busy since 2026-12-20 10:00: a mailer that died leaves it, and the node is not called");
  // fill_table sorted before this finding was added, so the sort is repeated. One stale flag is
  // above the warning range 0 but within the critical range 1, which gives WARNING.
  sort_findings();
  plugin_thresholds t = thresholds(nullptr, nullptr);
  plugin_run one = run_plugin(t);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out,
            "PENDRIX WARNING - 0 of 1 downlink over a limit, oldest 2:500/100 0 days | downlinks=1;;;0 over=0;0;5;0 "
            "files=1;;;0 bytes=10B;;;0 oldest_days=0;14;30;0 missing=0;0;10;0 busy_stale=1;0;1;0\n"
            "2:500/100 out/01f40064.bsy: busy since 2026-12-20 10:00: a mailer that died leaves it, and the node is "
            "not called\n");
  // A stale call flag counts in the same measure as a stale busy flag. The table and the first
  // finding are kept, so busy_stale reaches 2, past the critical range 1.
  add_finding(finding_kind::stale_calling, source_kind::flow_file, &node, "out/01f40064.csy", "calling since then");
  // Without an address the line begins with "-" and is expected ahead of those with one. The row's
  // own `missing` is 0, so the printed missing=1 comes from this finding. The "|" in the name must
  // come out as "?", or it could be taken for the start of performance data.
  add_finding(finding_kind::orphan, source_kind::flow_file, nullptr, "out/0000fffd.we0|x",
              "1187 bytes that no flow file lists: nothing will send them");
  sort_findings();
  plugin_run two = run_plugin(t);
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.out,
            "PENDRIX CRITICAL - 0 of 1 downlink over a limit, oldest 2:500/100 0 days | downlinks=1;;;0 over=0;0;5;0 "
            "files=1;;;0 bytes=10B;;;0 oldest_days=0;14;30;0 missing=1;0;10;0 busy_stale=2;0;1;0\n"
            "- out/0000fffd.we0?x: 1187 bytes that no flow file lists: nothing will send them\n"
            "2:500/100 out/01f40064.bsy: busy since 2026-12-20 10:00: a mailer that died leaves it, and the node is "
            "not called\n"
            "2:500/100 out/01f40064.csy: calling since then\n");
}

TEST(PluginLine, AnyProblemOfTheRunIsUnknownWithoutFigures) {
  test::load_config_text("NETMAIL nm\nNETLIMF 1\n");
  // Three files against NETLIMF 1 and an age of 40 days would be CRITICAL by the defaults. A noted
  // problem must override that: status 3, one line, and no figures from a run that may be
  // incomplete.
  fill_table({{{2, 500, 100, 0}, 3, 9, 40, 0}});
  plugin_thresholds t = thresholds(nullptr, nullptr);
  clear_problems();
  note_problem("pendrix.cfg:1: OUTBOUND 'outb': Permission denied");
  plugin_run one = run_plugin(t);
  EXPECT_EQ(one.out, "PENDRIX UNKNOWN - pendrix.cfg:1: OUTBOUND 'outb': Permission denied\n");
  EXPECT_EQ(one.status, 3);
  // Only the first problem is quoted; a second one adds the remark that there are more, and the
  // output stays a single line.
  note_problem("cannot write the hold report 'hold.txt': No space left on device");
  plugin_run two = run_plugin(t);
  EXPECT_EQ(two.out,
            "PENDRIX UNKNOWN - pendrix.cfg:1: OUTBOUND 'outb': Permission denied (and more problems)\n");
  EXPECT_EQ(two.status, 3);
  // Emptied so that the text given to print_plugin_unknown below stands alone and later tests
  // start without problems.
  clear_problems();
  // A "|" would begin performance data, a line end a second line.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  EXPECT_EQ(print_plugin_unknown(out, "cannot open 'a|b\nc'"), 3);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size), "PENDRIX UNKNOWN - cannot open 'a?b?c'\n");
  std::free(text);
}

TEST(PluginLine, RangesReadAsThePluginGuidelinesSay) {
  struct range_case {
    const char* text;
    std::vector<std::pair<double, bool>> values;  // value, raises an alert
  };
  // Most ranges are tried at an end and just beyond it, which pins down that the ends are inside:
  // "10:20" is quiet at 10 and 20 and alerts at 9 and 21. The empty text is a valid range that
  // never alerts.
  const range_case cases[] = {
      {"10", {{-1, true}, {0, false}, {10, false}, {11, true}}},
      {"10:", {{9, true}, {10, false}, {1e9, false}}},
      {"~:10", {{-1e9, false}, {10, false}, {11, true}}},
      {"10:20", {{9, true}, {10, false}, {20, false}, {21, true}}},
      {"@10:20", {{9, false}, {10, true}, {20, true}, {21, false}}},
      {":5", {{-1, true}, {0, false}, {5, false}, {6, true}}},
      {"2.5", {{2, false}, {3, true}}},
      {"", {{-1e9, false}, {1e9, false}}},
  };
  for (const range_case& c : cases) {
    plugin_range r;
    ASSERT_TRUE(parse_range(c.text, r)) << c.text;
    for (const auto& [value, alert] : c.values) EXPECT_EQ(range_alerts(r, value), alert) << c.text << " " << value;
  }
  // Among the refused texts are a lower end above the upper, a second colon or "@", and a trailing
  // blank. "0x10" and "inf" are forms the C library's number reading accepts, and "1e999"
  // overflows a double, so a parser that just handed the text on could let them through.
  for (const char* bad : {"x", "20:10", "1:2:3", "@", "~", "0x10", "inf", "1e999", "10 ", "@@1"}) {
    plugin_range r;
    EXPECT_FALSE(parse_range(bad, r)) << bad;
  }
  plugin_thresholds t;
  default_thresholds(t);
  char why[160];
  // One bad item fails the whole list, even after a good one. The message names the four measures
  // that take a range; downlinks, files and bytes are printed without any.
  EXPECT_FALSE(parse_thresholds("over=1,days=2", t.warning, why, sizeof why));
  EXPECT_STREQ(why, "unknown measure 'days' (over, oldest_days, missing, busy_stale)");
  EXPECT_FALSE(parse_thresholds("over", t.warning, why, sizeof why));
  EXPECT_STREQ(why, "'over' is not NAME=RANGE");
  // Each end is a valid number here, but 5 is above 1. The message quotes just the range, without
  // the name of the measure.
  EXPECT_FALSE(parse_thresholds("missing=5:1", t.warning, why, sizeof why));
  EXPECT_STREQ(why, "'5:1' is not a range (N, N:, ~:N, N:M, @N:M)");
}

}  // namespace
}  // namespace pendrix
