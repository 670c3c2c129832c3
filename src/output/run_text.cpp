// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/run_text.h"

#include <cinttypes>

#include "base/config.h"
#include "output/hold_report.h"
#include "output/plain_text.h"
#include "output/poll_limits.h"
#include "output/poll_notice.h"
#include "platform/clock.h"

namespace pendrix {

namespace {

struct text_sink {
  std::FILE* out;
  bool utf8;
};

// One report line: its 78 characters without the CR LF and the blanks
// at its end.
void print_line(const char* line, void* context) {
  const auto& sink = *static_cast<const text_sink*>(context);
  int length = 78;
  while (length > 0 && line[length - 1] == ' ') --length;
  char text[78 * 3 + 1];
  cp437_to_text(line, length, sink.utf8, text, sizeof text);
  std::fprintf(sink.out, "%s\n", text);
}

// Each limit the row reaches, with its value.
void print_limits(std::FILE* out, const downlink& row) {
  char text[160];
  limits_text(row, text, sizeof text);
  std::fputs(text, out);
}

}  // namespace

void print_run_text(std::FILE* out, bool utf8, const run_outcome& run) {
  text_sink sink{out, utf8};
  build_hold_report(print_line, &sink);
  // A report the run could not write is not one the dry run would write;
  // its problem follows on stderr.
  if (run.dry_run && run.report_ok) {
    std::fputs("would write the hold report ", out);
    print_printable(out, settings.ascfile.data());
    std::fputc('\n', out);
  } else if (run.report_written) {
    // A sysop who ran it by hand learns where the bulletin is.
    std::fputs("hold report written to ", out);
    print_printable(out, settings.ascfile.data());
    std::fputc('\n', out);
  }
  if (run.dry_run && run.metrics_path != nullptr) {
    std::fputs("would write the metrics file ", out);
    print_printable(out, run.metrics_path);
    std::fputc('\n', out);
  }
  int32_t written = 0;
  for (int32_t i = 0; i < notice_count(); ++i) {
    const notice_record& notice = notice_at(i);
    if (notice.state == notice_state::failed) continue;
    char name[24];
    char to[32];
    notice_file_name(notice.number, name, sizeof name);
    short_addr_text(downlink_table[static_cast<size_t>(notice.row)].address, to, sizeof to);
    if (notice.state == notice_state::held) {
      char when[40] = "-";
      platform::iso_local_time(notice.last_sent, when, sizeof when);
      std::fprintf(out, "no poll notice to %s: the last went out %s, less than NOTICEDAYS %d days ago (", to, when,
                   static_cast<int>(settings.noticedays));
      print_limits(out, downlink_table[static_cast<size_t>(notice.row)]);
      std::fputs(")\n", out);
      continue;
    }
    std::fprintf(out, "%spoll notice %s to %s (", notice.state == notice_state::dry_run ? "would write " : "",
                 name, to);
    print_limits(out, downlink_table[static_cast<size_t>(notice.row)]);
    std::fputs(")\n", out);
    if (notice.state == notice_state::written) ++written;
  }
  if (written > 0) {
    std::fputs(written == 1 ? "poll notice written to " : "poll notices written to ", out);
    print_printable(out, settings.netmail.data());
    std::fputc('\n', out);
  }
}

}  // namespace pendrix
