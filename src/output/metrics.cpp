// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/metrics.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/problems.h"
#include "output/output_path.h"
#include "output/plain_text.h"
#include "output/poll_limits.h"
#include "platform/write_files.h"
#include "scan/downlinks.h"
#include "scan/findings.h"

namespace pendrix {

namespace {

// Renders the run's state as gauge families and hands the text to a callback, one formatted piece
// at a time. build_metrics reads the downlink table, the failed-call notes and the finding totals
// as they stand, so these must be filled before. downlink_family takes a small accessor for its
// figure, which may decline a row so that no sample appears for it. write_metrics runs the same
// builder with a sink that appends to a replacement file, and commits that file only after the
// last piece.
struct emitter {
  metrics_sink sink;
  void* context;
};

// The attribute has the compiler check each format against its arguments.
void emit(const emitter& e, const char* format, ...) __attribute__((format(printf, 2, 3)));
void emit(const emitter& e, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had. A piece of 600 characters gives n
  // = 600 while the buffer holds 511, so without this the sink would read past the array.
  if (n >= static_cast<int>(sizeof line)) n = static_cast<int>(sizeof line) - 1;
  e.sink(line, n, e.context);
}

void family(const emitter& e, const char* name, const char* help) {
  emit(e, "# HELP %s %s\n# TYPE %s gauge\n", name, help, name);
}

// One family with a sample for each row that has a value for it.
using row_value = bool (*)(const downlink& row, int64_t& value);

void downlink_family(const emitter& e, const char* name, const char* help, row_value value_of) {
  family(e, name, help);
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[static_cast<size_t>(k)];
    int64_t value = 0;
    // A declined row is left out rather than written as 0, which in a timestamp family would read
    // as 1970.
    if (!value_of(row, value)) continue;
    char address[32];
    char label[64];
    short_addr_text(row.address, address, sizeof address);
    // An address of at most 31 characters grows to 62 at worst, so it fits in 64 bytes and the
    // result needs no check.
    escape_label(address, label, sizeof label);
    emit(e, "%s{address=\"%s\"} %" PRId64 "\n", name, label, value);
  }
}

bool files_of(const downlink& row, int64_t& v) {
  v = row.files;
  return true;
}
bool bytes_of(const downlink& row, int64_t& v) {
  v = row.bytes;
  return true;
}
bool oldest_of(const downlink& row, int64_t& v) {
  v = row.oldest_mtime;
  return row.has_oldest;
}
bool missing_of(const downlink& row, int64_t& v) {
  v = row.missing;
  return true;
}
bool busy_of(const downlink& row, int64_t& v) {
  v = row.busy ? 1 : 0;
  return true;
}
// A held_until of 0 stands for no hold, and such a row gives no sample.
bool held_of(const downlink& row, int64_t& v) {
  v = row.held_until;
  return row.held_until != 0;
}
// Asks the same over_limit as the plugin's status line, so both outputs judge a destination alike.
bool over_of(const downlink& row, int64_t& v) {
  v = over_limit(row) ? 1 : 0;
  return true;
}

struct file_target {
  platform::replace_file* file;
};

// `context` must be the file_target from write_metrics. A sink cannot report a failure, so
// write_metrics goes by the result of replace_commit.
void to_file(const char* text, long size, void* context) {
  platform::replace_write(*static_cast<file_target*>(context)->file, text, size);
}

}  // namespace

// Copies one piece per character, one or two bytes long, either whole or not at all, so a cut
// never leaves half an escape. `size` must be at least 1, as the NUL is written even when nothing
// fits.
bool escape_label(const char* value, char* out, int size) {
  int used = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    const char* piece = nullptr;
    char one[2] = {*p, '\0'};
    if (*p == '\\') piece = "\\\\";
    else if (*p == '"') piece = "\\\"";
    else if (*p == '\n') piece = "\\n";
    else piece = one;
    int n = static_cast<int>(std::strlen(piece));
    // The >= keeps a byte for the NUL: with size 4 and two bytes used, a two-byte escape gives 4
    // >= 4 and is refused.
    if (used + n >= size) {
      out[used] = '\0';
      return false;
    }
    std::memcpy(out + used, piece, static_cast<size_t>(n));
    used += n;
  }
  out[used] = '\0';
  return true;
}

// The format wants the samples of a family together, so the table is walked once for each family
// rather than once for all.
void build_metrics(bool success, int64_t run_time, metrics_sink sink, void* context) {
  emitter e{sink, context};
  downlink_family(e, "pendrix_downlink_files", "Files waiting for the destination.", files_of);
  downlink_family(e, "pendrix_downlink_bytes", "Bytes of the files waiting for the destination.", bytes_of);
  downlink_family(e, "pendrix_downlink_oldest_file_timestamp_seconds",
                  "Modification time of the oldest file waiting for the destination, in seconds since 1970.",
                  oldest_of);
  downlink_family(e, "pendrix_downlink_missing_files",
                  "Files that flow files list for the destination but that are not there.", missing_of);
  downlink_family(e, "pendrix_downlink_busy", "1 while the mailer has a session with the destination (.bsy).",
                  busy_of);
  downlink_family(e, "pendrix_downlink_held_until_timestamp_seconds",
                  "Time until which the mailer holds calls to the destination (.hld), in seconds since 1970.",
                  held_of);
  downlink_family(e, "pendrix_downlink_over_limit",
                  "1 when the destination reaches a limit of NETLIMF, NETLIMD or NETLIMK.", over_of);
  family(e, "pendrix_downlink_failed_calls",
         "Failed calls to the destination that the mailer counts (.try of binkd, .sts of ifcico).");
  // These counts come from their own list, not from the downlink table, so downlink_family cannot
  // serve here.
  for (int32_t i = 0; i < failed_calls_count(); ++i) {
    const failed_calls_note& n = failed_calls_at(i);
    char address[32];
    char label[64];
    short_addr_text(n.destination, address, sizeof address);
    escape_label(address, label, sizeof label);
    emit(e, "pendrix_downlink_failed_calls{address=\"%s\"} %d\n", label, static_cast<int>(n.calls));
  }
  family(e, "pendrix_findings", "Findings of the audit by kind: what will never go out, what holds a link.");
  // A kind with a total of 0 gets its sample too, so a series does not vanish when its last
  // finding is cleared.
  for (int k = 0; k < finding_kind_count; ++k) {
    auto kind = static_cast<finding_kind>(k);
    char label[64];
    escape_label(finding_kind_name(kind), label, sizeof label);
    emit(e, "pendrix_findings{kind=\"%s\"} %d\n", label, static_cast<int>(finding_total(kind)));
  }
  family(e, "pendrix_last_run_timestamp_seconds", "When the run that wrote this file started, in seconds since 1970.");
  emit(e, "pendrix_last_run_timestamp_seconds %" PRId64 "\n", run_time);
  family(e, "pendrix_last_run_success", "1 when the run had no problem, 0 when it told of one.");
  emit(e, "pendrix_last_run_success %d\n", success ? 1 : 0);
}

bool write_metrics(const char* path, bool success, int64_t run_time) {
  if (!check_output_path("metrics file", path)) return false;
  // Static, as the signal clean-up may hold the temporary path it keeps.
  static platform::replace_file file;
  file_target target{&file};
  // The mode is set before the commit, so the file never stands under its final name with narrower
  // rights. A failure of either step leads to replace_abort.
  bool done = platform::replace_begin(file, path) && platform::replace_mode(file, 0644);
  if (done) {
    build_metrics(success, run_time, to_file, &target);
    done = platform::replace_commit(file);
  } else {
    platform::replace_abort(file);
  }
  if (!done) {
    note_problem("cannot write the metrics file '%s': %s", path, std::strerror(file.error));
    return false;
  }
  return true;
}

}  // namespace pendrix
