// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/findings_text.h"

#include <cinttypes>

#include "base/node_pattern.h"
#include "output/plain_text.h"
#include "scan/findings.h"

namespace pendrix {

namespace {

// Prints the kept findings that the node patterns let through, in index order, then a count of the
// dropped ones. A finding without a destination shows only while no pattern is set. Both listings
// share print_lines and differ in heading and indent.
bool shown(const finding& f) { return f.has_destination ? node_shown(f.destination) : !node_patterns_set(); }

int32_t shown_count() {
  int32_t n = 0;
  for (int32_t i = 0; i < finding_count(); ++i) {
    if (shown(finding_at(i))) ++n;
  }
  return n;
}

void print_lines(std::FILE* out, const char* indent) {
  for (int32_t i = 0; i < finding_count(); ++i) {
    if (!shown(finding_at(i))) continue;
    std::fputs(indent, out);
    print_finding_line(out, i);
  }
  if (findings_dropped() > 0) {
    std::fprintf(out, "%s- %" PRId32 " more finding%s not kept (at most %d are)\n", indent, findings_dropped(),
                 findings_dropped() == 1 ? "" : "s", finding_capacity);
  }
}

}  // namespace

void print_finding_line(std::FILE* out, int32_t index) {
  const finding& f = finding_at(index);
  // Stays "-" when there is no destination, so the line reads "- PATH: TEXT".
  char to[32] = "-";
  if (f.has_destination) short_addr_text(f.destination, to, sizeof to);
  std::fprintf(out, "%s ", to);
  print_printable(out, f.path);
  std::fputs(": ", out);
  print_printable(out, f.text);
  std::fputc('\n', out);
}

void print_audit(std::FILE* out) { print_lines(out, ""); }

void print_findings(std::FILE* out) {
  // Dropped findings alone still bring out the heading, as print_lines then writes their count
  // whatever the patterns.
  if (shown_count() == 0 && findings_dropped() == 0) return;
  std::fputs("\nFindings:\n", out);
  print_lines(out, "  ");
}

}  // namespace pendrix
