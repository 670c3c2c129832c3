// SPDX-License-Identifier: GPL-2.0-or-later
// The monitoring plugin's output: one status line with performance data,
// as the Nagios plugin API has it, then a line for each destination that
// needs looking at; and its exit status.
//
//   PENDRIX WARNING - 2 of 41 downlinks over a limit, oldest 2:5020/1042 36 days | downlinks=41;;;0 ...
#pragma once
#include <cstdint>
#include <cstdio>
#include "base/addr.h"

namespace pendrix {

enum plugin_status { plugin_ok = 0, plugin_warning = 1, plugin_critical = 2, plugin_unknown = 3 };

// A threshold range of the plugin guidelines: "10" alerts outside 0..10,
// "10:" below 10, "~:10" above 10, "10:20" outside 10..20, "@10:20" inside
// it (ends included). Empty: no threshold.
struct plugin_range {
  bool set;
  bool inside;   // "@"
  bool no_low;   // "~"
  bool no_high;  // nothing after ":"
  double low;
  double high;
  char text[24];  // as given, for the performance data
};
bool parse_range(const char* text, plugin_range& out);
bool range_alerts(const plugin_range& range, double value);

// The measures that take thresholds, by their names in the performance
// data. A kind of finding that a monitor should see is one more here, with
// its defaults and its row of the performance data.
enum plugin_measure { measure_over, measure_oldest_days, measure_missing, measure_busy_stale, plugin_measure_count };
extern const char* const plugin_measure_names[plugin_measure_count];

struct plugin_thresholds {
  plugin_range warning[plugin_measure_count];
  plugin_range critical[plugin_measure_count];
};
// WARNING: one destination over a limit, a file older than 14 days, one
// finding of mail that will never go out, one stale busy flag; CRITICAL: 6
// destinations over a limit, a file older than 30 days, 11 such findings,
// 2 stale flags.
void default_thresholds(plugin_thresholds& t);
// "over=2,oldest_days=10:" into the ranges it names, the others kept; a
// name with nothing after "=" clears its threshold. False with why[size]
// on an unknown name or a range that cannot be read.
bool parse_thresholds(const char* text, plugin_range* ranges, char* why, int size);

// The figures of the performance data, in its order.
enum plugin_figure { figure_downlinks, figure_over, figure_files, figure_bytes, figure_oldest_days,
                     figure_missing, figure_busy_stale, plugin_figure_count };
struct plugin_figures {
  int64_t value[plugin_figure_count];
  int32_t oldest_row;  // the row with the oldest file, -1 when nothing waits
};
// From the downlink table: destinations, those that reach a limit, files
// and bytes waiting, the oldest age; from the findings: those of mail that
// will never go out (a listed file missing or no file, a TIC without its
// file, an orphan bundle) and the busy and calling flags left too long.
plugin_figures gather_plugin_figures();

// Prints the plugin's output for the run that has been made and returns
// its status: UNKNOWN when the run had a problem, else the gravest
// threshold that a figure passes.
int print_plugin_output(std::FILE* out, const plugin_thresholds& thresholds);
// The one line of a plugin that could not look at all; returns UNKNOWN.
int print_plugin_unknown(std::FILE* out, const char* why);

}  // namespace pendrix
