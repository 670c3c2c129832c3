// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the tests of the outbound scan: the downlink table as rows
// that compare and print, a fixed clock and time zone, and a way to run a
// scan as an unprivileged user so that permissions hold for root too.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/addr.h"

namespace pendrix::test {

// One row of the downlink table, or of a table a test expects.
struct row {
  std::string addr;  // "zone:net/node.point", signed parts
  int32_t files;
  int64_t bytes;
  int days;
  std::string flags;
};
bool operator==(const row& a, const row& b);
void PrintTo(const row& r, std::ostream* os);

std::string addr_text(const fido_addr& a);
// Empty flow files for `count` destinations of zone 2, nets from 1 on, in
// the directory `out`, which is made when it is not there.
void write_many_destinations(const std::string& out, int count);
// The rows in use, in table order.
std::vector<row> table_rows();
// The rows and totals as text, one row a line; the form that crosses the
// pipe from an unprivileged child.
std::string table_text();
std::vector<row> rows_from_text(const std::string& text);

// Settings at their defaults with the given outbound, no routes, no
// problems kept.
void reset_scan(const std::string& outbound);
// Configuration lines as the file would give them, with the settings and
// routes they make.
void configure(const std::string& text);

// Seconds since 1970 of a UTC calendar time.
int64_t utc_time(int year, int month, int day, int hour, int minute, int second);

// Sets TZ (and the clock, if asked) for one test and puts both back after.
struct time_guard {
  explicit time_guard(const char* tz);
  time_guard(const char* tz, int64_t now);
  ~time_guard();
  time_guard(const time_guard&) = delete;
  time_guard& operator=(const time_guard&) = delete;
  std::string old_tz;
  bool had_tz;
};

// The current directory, put back when the guard ends.
struct cwd_guard {
  cwd_guard();
  ~cwd_guard();
  cwd_guard(const cwd_guard&) = delete;
  cwd_guard& operator=(const cwd_guard&) = delete;
  std::string path;
};
std::string current_dir();

// Runs fn in a child process that, when started by root, first becomes
// the user nobody; returns what fn returned. False, with *why, when the
// child could not be made or could not give up root.
bool run_unprivileged(const std::function<std::string()>& fn, std::string* out, std::string* why);

// Flow-file text: the lines joined by the given line end, the last one too.
std::string lines(const std::vector<std::string>& text, const std::string& end);

// A tool's full path, from PATH or the system directories; empty if absent.
std::string find_tool(const std::string& name);

}  // namespace pendrix::test
