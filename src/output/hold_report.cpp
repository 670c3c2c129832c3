// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/hold_report.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "console/layout.h"
#include "output/poll_limits.h"
#include "base/address_lines.h"
#include "base/banner.h"
#include "platform/write_files.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/run_state.h"
#include "base/text.h"

namespace pendrix {

namespace {

constexpr int line_size = 80;
using report_line = std::array<char, line_size>;

// Start columns of a row's fields.
constexpr int col_zone = 1;
constexpr int col_net = 6;
constexpr int col_node = 11;
constexpr int col_point = 16;
constexpr int col_name = 23;
constexpr int col_days = 40;
constexpr int col_flags = 47;
constexpr int col_files = 57;
constexpr int col_bytes = 66;
constexpr int col_count_label = 2;
constexpr int col_count = 13;
constexpr int col_title_centre = 40;
constexpr int col_date = 54;
constexpr int col_unit = 74;

constexpr int line_title = 0;
constexpr int line_date = 7;
constexpr int line_heads = 9;
constexpr int line_rule = 10;
constexpr int line_row = 11;
constexpr int line_bottom = 12;
constexpr int line_separator = 13;

constexpr int name_max = name_line_max;

void start_line(report_line& line, int banner) {
  mem_copy_n(line.data(), banner_lines(banner), banner_width);
  line[78] = '\r';
  line[79] = '\n';
}

// The field that the last format call left in scratch, without its NUL.
void put_scratch(report_line& line, int column, int width) {
  mem_copy_n(line.data() + column, scratch.data(), width);
}

void put_short(report_line& line, int column, int16_t value) {
  format_decimal(value, 4);
  put_scratch(line, column, 4);
}

// A file count is 32 bits wide; like the 16-bit figures it is formatted
// from its two's complement form, so only its low-order digits show.
void put_count(report_line& line, int column, int32_t value, int width) {
  format_number(static_cast<uint32_t>(value), width, 10);
  put_scratch(line, column, width);
}

// Byte figures are 64 bits wide and keep their low-order ten digits.
void put_bytes(report_line& line, int64_t value) {
  format_wide(static_cast<uint64_t>(value), 10);
  put_scratch(line, col_bytes, 10);
}

// The file being written; static, as it holds two full paths.
platform::replace_file report;

report_sink current_sink;
void* current_context;

void emit(const report_line& line) {
  if (current_sink != nullptr) current_sink(line.data(), current_context);
}

void to_file(const char* line, void*) { platform::replace_write(report, line, line_size); }

void emit_banner(int banner) {
  report_line line;
  start_line(line, banner);
  emit(line);
}

void emit_head() {
  for (int i = 0; i <= line_rule; ++i) {
    report_line line;
    start_line(line, i);
    if (i == line_title) {
      int n = str_len(settings.sysop.data());
      mem_copy_n(line.data() + col_title_centre - n / 2, settings.sysop.data(), n);
    } else if (i == line_date) {
      char text[25];
      date_text(now, text);
      mem_copy_n(line.data() + col_date, text, 24);
    } else if (i == line_heads) {
      line[col_unit] = settings.unit_letter;
    }
    emit(line);
  }
}

void emit_row(downlink& row) {
  report_line line;
  start_line(line, line_row);
  put_short(line, col_zone, row.address.zone);
  line[col_net - 1] = ':';
  put_short(line, col_net, row.address.net);
  line[col_node - 1] = '/';
  put_short(line, col_node, row.address.node);
  if (row.address.point != 0) {
    line[col_point - 1] = '.';
    put_short(line, col_point, row.address.point);
  }
  put_count(line, col_files, row.files, 6);
  put_bytes(line, in_units(row.bytes));
  put_short(line, col_days, row.days);
  if (settings.netmail_on && over_limit(row)) row.flags[7] = 'N';
  mem_copy_n(line.data() + col_flags, row.flags, 8);
  char name[name_max + 1];
  if (find_downlink_name(row.address, name)) {
    mem_copy_n(line.data() + col_name, name, str_len(name));
  }
  emit(line);
}

void emit_foot() {
  emit_banner(line_rule);
  report_line line;
  start_line(line, line_row);
  put_count(line, col_files, total_files, 6);
  put_bytes(line, in_units(total_bytes));
  mem_copy_n(line.data() + col_count_label, "Downlinks:", 10);
  put_count(line, col_count, downlink_count, 4);
  emit(line);
  emit_banner(line_bottom);
}

void note_failure(const char* path, int error) {
  // A report that an earlier run as root left behind is the usual cause;
  // whose it is and who runs says what to change.
  char why[2 * PATH_MAX];
  if ((error == EACCES || error == EPERM) && platform::denied_reason(path, why, sizeof why)) {
    note_output_problem("cannot write the hold report '%s': %s: %s", path, std::strerror(error), why);
    return;
  }
  note_output_problem("cannot write the hold report '%s': %s", path, std::strerror(error));
}

// Run as root, a link that another user could have planted is not followed.
void note_link_refused(const char* link) {
  note_output_problem("no hold report written: '%s' is a symbolic link of another user than root or "
                      "the one running the program",
                      link);
}

void report_failure(const char* path, int error) {
  show_file_creation_error();
  note_failure(path, error);
}

}  // namespace

void build_hold_report(report_sink sink, void* context) {
  current_sink = sink;
  current_context = context;
  emit_head();
  int32_t since_separator = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    downlink& row = downlink_table[k];
    if (row.days == 0 && row.files == 0 && row.bytes == 0) continue;
    emit_row(row);
    ++since_separator;
    if (settings.separate != 0 && since_separator == settings.separate && k != downlink_count - 1) {
      emit_banner(line_separator);
      since_separator = 0;
    }
  }
  emit_foot();
  current_sink = nullptr;
  current_context = nullptr;
}

bool check_hold_report_path() {
  const char* path = settings.ascfile.data();
  if (path[0] == '\0') {
    note_output_problem("no hold report written: ASCFILE names no file");
    return false;
  }
  // The report in the place of the configuration would leave no
  // configuration for the next run.
  if (config_file()[0] != '\0' && platform::same_file(path, config_file())) {
    note_output_problem("no hold report written: ASCFILE '%s' is the configuration file", path);
    return false;
  }
  const char* refused_link = nullptr;
  int error = platform::replace_check(path, &refused_link);
  if (refused_link != nullptr) {
    note_link_refused(refused_link);
    return false;
  }
  if (error != 0) {
    note_failure(path, error);
    return false;
  }
  return true;
}

bool write_hold_report(bool dry_run) {
  const char* path = settings.ascfile.data();
  // A dry run tells the same failure as the run would, as far as it can be
  // told without writing.
  if (!check_hold_report_path()) {
    show_file_creation_error();
    return false;
  }
  if (dry_run) {
    build_hold_report(nullptr, nullptr);
    return true;
  }
  if (!platform::replace_begin(report, path)) {
    report_failure(path, report.error);
    return false;
  }
  build_hold_report(to_file, nullptr);

  bool done = platform::replace_commit(report);
  if (!done) {
    report_failure(path, report.error);
    return false;
  }
  return true;
}

bool find_downlink_name(const fido_addr& addr, char* out) {
  fido_addr named;
  for (int i = 0; i < config_line_count; ++i) {
    if (name_line(i, named, out) && same_addr(named, addr)) return true;
  }
  return false;
}

}  // namespace pendrix
