// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/plugin_line.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/problems.h"
#include "output/findings_text.h"
#include "output/plain_text.h"
#include "output/poll_limits.h"
#include "scan/downlinks.h"
#include "scan/findings.h"

namespace pendrix {

// Turns the run's figures into monitoring plugin output, a status line with performance data and
// then detail lines, and returns the status. Thresholds are ranges, taken from the defaults or
// from a NAME=RANGE list. print_plugin_output gathers the figures into one array, judges those
// that have a measure and keeps the gravest status; when the run noted a problem it prints only
// the UNKNOWN line. The names here, default_ranges and the measure numbers share one order, so
// they must change together.
const char* const plugin_measure_names[plugin_measure_count] = {"over", "oldest_days", "missing", "busy_stale"};

namespace {

// Each measure's default ranges, WARNING and CRITICAL.
constexpr const char* default_ranges[plugin_measure_count][2] = {{"0", "5"}, {"14", "30"}, {"0", "10"}, {"0", "1"}};

// The findings of mail that will never go out, and of flags left behind.
constexpr finding_kind never_sent_kinds[] = {finding_kind::listed_missing, finding_kind::listed_not_regular,
                                             finding_kind::listed_unreadable, finding_kind::orphan,
                                             finding_kind::tic_unlisted, finding_kind::tic_missing};
// Summed into busy_stale. A finding of a kind in neither list still gets its detail line but adds
// to neither figure.
constexpr finding_kind stale_flag_kinds[] = {finding_kind::stale_busy, finding_kind::stale_calling};

// The performance data, one row per figure in its order: the label, the
// unit, and the measure whose thresholds it carries (-1 for none).
struct perf_row {
  const char* label;
  const char* unit;
  int measure;
};
// A row's position is its index into the figures, so the rows must keep the order of the figure_
// constants.
constexpr perf_row perf_rows[plugin_figure_count] = {
    {"downlinks", "", -1},  {"over", "", measure_over},
    {"files", "", -1},      {"bytes", "B", -1},
    {"oldest_days", "", measure_oldest_days}, {"missing", "", measure_missing},
    {"busy_stale", "", measure_busy_stale},
};

// Indexed by the status number, so the order must match the plugin_ constants.
const char* const status_words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// A whole number text, or "~" for no bound where `tilde` allows it.
bool read_bound(const char* begin, const char* end, double& out) {
  if (begin == end) return false;
  char text[24];
  auto n = static_cast<size_t>(end - begin);
  // The bound is copied because it may end at a ":" rather than a NUL; one of 24 characters or
  // more is refused.
  if (n >= sizeof text) return false;
  std::memcpy(text, begin, n);
  text[n] = '\0';
  char* stop = nullptr;
  out = std::strtod(text, &stop);
  // strtod accepts more than is wanted here: the whole text must be used up, isfinite turns away
  // "inf" and "nan", and the searches for x turn away hexadecimal such as "0x10". Forms such as
  // "1.5" and "1e3" pass.
  return stop == text + n && std::isfinite(out) && std::strchr(text, 'x') == nullptr &&
         std::strchr(text, 'X') == nullptr;
}

// Drops the parser's verdict, so it suits the built-in texts only; one that did not parse would
// give an unset range, which never alerts.
plugin_range range_of(const char* text) {
  plugin_range r{};
  parse_range(text, r);
  return r;
}

// The gravest status that a value reaches against its two ranges.
int status_of(const plugin_thresholds& t, int measure, double value) {
  // CRITICAL is asked first, as a value outside both ranges must give the graver status.
  if (range_alerts(t.critical[measure], value)) return plugin_critical;
  if (range_alerts(t.warning[measure], value)) return plugin_warning;
  return plugin_ok;
}

void print_range(std::FILE* out, const plugin_range& r) {
  if (r.set) std::fputs(r.text, out);
}

// "label=value[unit];warn;crit;min", the ranges as they were given.
void print_perf(std::FILE* out, const char* label, int64_t value, const char* unit, const plugin_range* warning,
                const plugin_range* critical) {
  // A measure with thresholds comes out as " missing=3;0;10;0", a figure without them as "
  // bytes=2048B;;;0": empty fields keep their semicolons so that the minimum stays in its place.
  std::fprintf(out, " %s=%" PRId64 "%s;", label, value, unit);
  if (warning != nullptr) print_range(out, *warning);
  std::fputc(';', out);
  if (critical != nullptr) print_range(out, *critical);
  std::fputs(";0", out);
}

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

// A line for each destination that reaches a limit, then each finding as
// the audit gives it. A "|" in a later line would begin performance data
// there, so it is shown as "?".
void print_destinations(std::FILE* out) {
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[static_cast<size_t>(k)];
    if (!over_limit(row)) continue;
    char address[32];
    short_addr_text(row.address, address, sizeof address);
    char limits[160];
    limits_text(row, limits, sizeof limits);
    std::fprintf(out, "%s: %" PRId32 " file%s, %" PRId64 " bytes, oldest %d day%s; over a limit: %s\n", address,
                 row.files, plural(row.files), row.bytes, static_cast<int>(row.days), plural(row.days), limits);
  }
  for (int32_t i = 0; i < finding_count(); ++i) {
    char* text = nullptr;
    size_t size = 0;
    // The line is built in memory so that its "|" can be replaced before it goes out. Text and
    // size may be used only after the fclose, and the buffer is freed here.
    std::FILE* line = ::open_memstream(&text, &size);
    if (line == nullptr) break;
    print_finding_line(line, i);
    std::fclose(line);
    for (size_t j = 0; j < size; ++j) {
      if (text[j] == '|') text[j] = '?';
    }
    std::fwrite(text, 1, size, out);
    std::free(text);
  }
  if (findings_dropped() > 0) std::fprintf(out, "and %d more findings\n", static_cast<int>(findings_dropped()));
}

// What a status line may hold of a text: printable ASCII, no "|", which
// would begin the performance data.
void print_plain(std::FILE* out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    std::fputc(c < 0x20 || c >= 0x7F || c == '|' ? '?' : c, out);
  }
}

}  // namespace

// "10" means 0 to 10, "10:" 10 or more, "~:10" 10 or less, and a leading "@" turns the alert to
// the inside. `set` is raised last, so a text that is refused leaves a range that never alerts. An
// empty text succeeds with an unset range, which is how "missing=" switches a threshold off.
bool parse_range(const char* text, plugin_range& out) {
  out = plugin_range{};
  std::size_t length = std::strlen(text);
  if (length == 0) return true;
  // The text is kept as given, since the performance data repeats it, and so it must fit with its
  // NUL.
  if (length >= sizeof out.text) return false;
  std::memcpy(out.text, text, length + 1);
  const char* p = text;
  if (*p == '@') {
    out.inside = true;
    ++p;
  }
  const char* end = text + length;
  const char* colon = std::strchr(p, ':');
  if (colon == nullptr) {
    // "10": from 0 to 10.
    if (!read_bound(p, end, out.high)) return false;
    out.low = 0;
  } else {
    if (colon - p == 1 && *p == '~') {
      out.no_low = true;
    } else if (colon == p) {
      out.low = 0;
    } else if (!read_bound(p, colon, out.low)) {
      return false;
    }
    if (colon + 1 == end) {
      out.no_high = true;
    } else if (!read_bound(colon + 1, end, out.high)) {
      return false;
    }
  }
  // Refuses a range that is upside down, such as "10:5", which no value could lie within.
  if (!out.no_low && !out.no_high && out.low > out.high) return false;
  out.set = true;
  return true;
}

// Both ends belong to the range: "0" is quiet at 0 and alerts at 1, while "@5:8" alerts from 5
// through 8.
bool range_alerts(const plugin_range& r, double value) {
  if (!r.set) return false;
  bool above_low = r.no_low || value >= r.low;
  bool below_high = r.no_high || value <= r.high;
  bool within = above_low && below_high;
  return r.inside ? within : !within;
}

// For "over" the defaults "0" and "5" mean WARNING from 1 destination and CRITICAL from 6.
void default_thresholds(plugin_thresholds& t) {
  for (int m = 0; m < plugin_measure_count; ++m) {
    t.warning[m] = range_of(default_ranges[m][0]);
    t.critical[m] = range_of(default_ranges[m][1]);
  }
}

// Applies the items from left to right straight into `ranges`, so a later item for the same
// measure wins, and after a failure the earlier items have already taken effect. `why` is written
// only when the result is false.
bool parse_thresholds(const char* text, plugin_range* ranges, char* why, int size) {
  const char* p = text;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    // The search stops at the item's end, so in "over,missing=3" the "=" of the second item is not
    // taken for the first.
    const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    int item = static_cast<int>(end - p);
    if (equals == nullptr) {
      std::snprintf(why, static_cast<size_t>(size), "'%.*s' is not NAME=RANGE", item, p);
      return false;
    }
    int measure = -1;
    for (int m = 0; m < plugin_measure_count; ++m) {
      // Lengths are compared first, so that a mere beginning such as "miss" does not pass for
      // "missing".
      if (static_cast<std::size_t>(equals - p) == std::strlen(plugin_measure_names[m]) &&
          std::strncmp(p, plugin_measure_names[m], static_cast<std::size_t>(equals - p)) == 0) {
        measure = m;
      }
    }
    if (measure < 0) {
      std::snprintf(why, static_cast<size_t>(size), "unknown measure '%.*s' (over, oldest_days, missing, busy_stale)",
                    static_cast<int>(equals - p), p);
      return false;
    }
    char range[64];
    int n = static_cast<int>(end - equals - 1);
    if (n >= static_cast<int>(sizeof range) || n < 0) n = static_cast<int>(sizeof range) - 1;
    std::memcpy(range, equals + 1, static_cast<std::size_t>(n));
    range[n] = '\0';
    if (!parse_range(range, ranges[measure])) {
      std::snprintf(why, static_cast<size_t>(size), "'%s' is not a range (N, N:, ~:N, N:M, @N:M)", range);
      return false;
    }
    // After a trailing comma an empty item follows, which the next round refuses as not
    // NAME=RANGE.
    if (*end == '\0') return true;
    p = end + 1;
  }
}

plugin_figures gather_plugin_figures() {
  plugin_figures f{};
  // 0 is a valid row, so -1 stands for no destination with files waiting.
  f.oldest_row = -1;
  f.value[figure_downlinks] = downlink_count;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[static_cast<size_t>(k)];
    if (over_limit(row)) ++f.value[figure_over];
    f.value[figure_files] += row.files;
    f.value[figure_bytes] += row.bytes;
    // The test for -1 lets a first row with 0 days be taken; after that only a greater age
    // replaces it, so among equals the first row stays.
    if (row.files > 0 && (f.oldest_row < 0 || row.days > f.value[figure_oldest_days])) {
      f.oldest_row = k;
      f.value[figure_oldest_days] = row.days;
    }
  }
  for (finding_kind kind : never_sent_kinds) f.value[figure_missing] += finding_total(kind);
  for (finding_kind kind : stale_flag_kinds) f.value[figure_busy_stale] += finding_total(kind);
  return f;
}

// The reason goes through print_plain, so a line end or "|" in it cannot break the single status
// line.
int print_plugin_unknown(std::FILE* out, const char* why) {
  std::fputs("PENDRIX UNKNOWN - ", out);
  print_plain(out, why);
  std::fputc('\n', out);
  return plugin_unknown;
}

int print_plugin_output(std::FILE* out, const plugin_thresholds& t) {
  // A run that could not look at everything cannot say all is well, nor
  // give figures that may be short.
  if (problem_count() > 0) {
    char why[512];
    int more = problem_count() - 1;
    std::snprintf(why, sizeof why, "%s%s", problem_text(0), more > 0 ? " (and more problems)" : "");
    return print_plugin_unknown(out, why);
  }
  plugin_figures f = gather_plugin_figures();
  int status = plugin_ok;
  for (const perf_row& p : perf_rows) {
    if (p.measure < 0) continue;
    // The row's place in the array is the figure's index. The loop must go by reference, as the
    // address of a copy would give no such place.
    int s = status_of(t, p.measure, static_cast<double>(f.value[&p - perf_rows]));
    // Taking the greater number relies on the status constants rising from OK through WARNING to
    // CRITICAL.
    if (s > status) status = s;
  }
  int64_t over = f.value[figure_over];
  int64_t downlinks = f.value[figure_downlinks];
  std::fprintf(out, "PENDRIX %s - %" PRId64 " of %" PRId64 " downlink%s over a limit", status_words[status], over,
               downlinks, plural(downlinks));
  if (f.oldest_row >= 0) {
    char address[32];
    short_addr_text(downlink_table[static_cast<size_t>(f.oldest_row)].address, address, sizeof address);
    int64_t days = f.value[figure_oldest_days];
    std::fprintf(out, ", oldest %s %" PRId64 " day%s", address, days, plural(days));
  } else {
    std::fputs(", nothing waiting", out);
  }
  std::fputs(" |", out);
  for (const perf_row& p : perf_rows) {
    bool thresholded = p.measure >= 0;
    print_perf(out, p.label, f.value[&p - perf_rows], p.unit, thresholded ? &t.warning[p.measure] : nullptr,
               thresholded ? &t.critical[p.measure] : nullptr);
  }
  std::fputc('\n', out);
  // Comes after the line end, so that the status and its performance data stay together on the
  // first line.
  print_destinations(out);
  return status;
}

}  // namespace pendrix
