// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes as a configuration file: the reader, every setting, the bundle
// routes and the NAME lookup must stay inside their storage and keep the
// bounds they promise.
#include <cstring>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "output/hold_report.h"
#include "base/config.h"
#include "base/config_problems.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"

namespace pendrix::fuzz {

namespace {

void check_lines() {
  require(config_line_count >= 0 && config_line_count <= config_max_lines, "line count within the table");
  for (int i = 0; i < config_line_count; ++i) {
    const char* line = config_line(i);
    size_t length = std::strlen(line);
    require(length < static_cast<size_t>(config_max_line), "stored line within its bound");
    require(std::memchr(line, '\r', length) == nullptr, "no CR inside a stored line");
    require(std::memchr(line, '\n', length) == nullptr, "no LF inside a stored line");
    require(std::strstr(line, "  ") == nullptr, "runs of blanks collapsed");
  }
}

void check_settings() {
  require(terminated_within(settings.outbound.data(), settings.outbound.size()), "OUTBOUND terminated");
  require(terminated_within(settings.ascfile.data(), settings.ascfile.size()), "ASCFILE terminated");
  require(terminated_within(settings.netmail.data(), settings.netmail.size()), "NETMAIL terminated");
  require(terminated_within(settings.sysop.data(), settings.sysop.size()), "SYSOP terminated");
  require(terminated_within(settings.sysname.data(), settings.sysname.size()), "SYSNAME terminated");
  require(std::strchr(settings.sysop.data(), '_') == nullptr, "no underscore left in SYSOP");
  require(std::strchr(settings.sysname.data(), '_') == nullptr, "no underscore left in SYSNAME");
  require(settings.maxzone <= 1024, "MAXZONE at most 1024");
  require(settings.byte_unit == 1 || settings.byte_unit == 1000 || settings.byte_unit == 1000000,
          "byte unit one of 1, 1000, 1000000");
  if (!settings.netmail_on) {
    require(settings.netlimf == -1 && settings.netlimd == -1 && settings.netlimk == -1,
            "limits stay unset without NETMAIL");
  }
}

// The lookup writes at most 14 characters and a terminator into exactly the
// storage it is given, which is sized so that AddressSanitizer sees more.
void check_name(const fido_addr& addr) {
  char name[15];
  std::memset(name, 'x', sizeof name);
  if (find_downlink_name(addr, name)) {
    require(terminated_within(name, sizeof name), "NAME terminated within 15 bytes");
    require(std::strchr(name, '_') == nullptr, "no underscore left in a NAME");
  }
}

}  // namespace

int config_input(const uint8_t* data, size_t size) {
  clear_problems();
  reset_config();
  read_config_bytes(reinterpret_cast<const char*>(data), static_cast<long>(size));
  check_lines();
  load_settings();
  check_settings();

  build_routes();
  require(route_count >= 0 && route_count <= route_capacity, "route count within the table");
  require(routes_dropped >= 0, "dropped routes counted upward");
  require((routes_dropped > 0) == (problem_count() > 0), "dropped routes noted, and nothing else");
  // What is wrong with the lines is told without reading past one.
  note_config_problems();
  require(settings.netlimf >= -1 && settings.netlimd >= -1 && settings.netlimk >= -1,
          "limits are -1 or a number that fits");
  require((settings.unreadable_limits != 0) <= (problem_count() > 0), "an unreadable limit is told");

  check_name(main_aka);
  check_name(fido_addr{0, 0, 0, 0});
  // The first route whose member a tally is decides, and only it.
  int checked = route_count < 64 ? route_count : 64;
  for (int i = 0; i < checked; ++i) {
    check_name(route_table[i].target);
    check_name(route_table[i].member);
    downlink tally;
    clear_downlink(tally);
    tally.address = route_table[i].member;
    apply_route(tally);
    require(tally.flags[6] == 'B', "a member's tally carries the bundle mark");
    int first = 0;
    while (!same_addr(route_table[first].member, route_table[i].member)) ++first;
    require(same_addr(tally.address, route_table[first].target), "the first route of a member wins");
  }
  return 0;
}

}  // namespace pendrix::fuzz
