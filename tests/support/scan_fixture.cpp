// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/scan_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "support/temp_dir.h"

namespace pendrix::test {

// The flags are compared as exact text, so padding blanks count.
bool operator==(const row& a, const row& b) {
  return a.addr == b.addr && a.files == b.files && a.bytes == b.bytes && a.days == b.days &&
         a.flags == b.flags;
}

// GoogleTest finds this by its name and signature and prints rows with it when a comparison fails.
// The quotes make blanks in the flags visible.
void PrintTo(const row& r, std::ostream* os) {
  *os << "{" << r.addr << ", files " << r.files << ", bytes " << r.bytes << ", days " << r.days
      << ", \"" << r.flags << "\"}";
}

// The point is written even when it is 0, so expected addresses need their ".0".
std::string addr_text(const fido_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

void write_many_destinations(const std::string& out, int count) {
  ::mkdir(out.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Four hex digits of net, then four of node, with 5000 nodes to a net: i = 12345 is net 3,
    // node 2345, so "00030929.hlo".
    std::snprintf(name, sizeof name, "/%04x%04x.hlo", 1 + i / 5000, i % 5000);
    write_file(out + name, "");
  }
}

// Copies the first downlink_count entries, so the rows stay as they are when a later scan changes
// the table.
std::vector<row> table_rows() {
  std::vector<row> rows;
  for (int32_t i = 0; i < downlink_count; ++i) {
    const downlink& d = downlink_table[i];
    rows.push_back(row{addr_text(d.address), d.files, d.bytes, d.days, std::string(d.flags)});
  }
  return rows;
}

// Tabs part the fields and a newline ends the row, so no field may contain either. rows_from_text
// depends on this order.
std::string table_text() {
  std::ostringstream s;
  for (const row& r : table_rows()) {
    s << r.addr << '\t' << r.files << '\t' << r.bytes << '\t' << r.days << '\t' << r.flags << '\n';
  }
  return s.str();
}

std::vector<row> rows_from_text(const std::string& text) {
  std::vector<row> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    row r;
    std::string files, bytes, days;
    std::getline(fields, r.addr, '\t');
    std::getline(fields, files, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, days, '\t');
    // Read without a tab as its end, so the flags take the rest of the line and may be empty. The
    // three numbers must be there, or stoi and stoll throw.
    std::getline(fields, r.flags);
    r.files = std::stoi(files);
    r.bytes = std::stoll(bytes);
    r.days = std::stoi(days);
    rows.push_back(r);
  }
  return rows;
}

void reset_scan(const std::string& outbound) {
  reset_config();
  clear_problems();
  build_routes();
  // Done after reset_config, which would otherwise undo it. A path longer than size - 1 bytes is
  // cut, and the last byte of the array is left alone.
  std::strncpy(settings.outbound.data(), outbound.c_str(), settings.outbound.size() - 1);
  reset_downlinks();
}

void configure(const std::string& text) {
  reset_config();
  // Cleared before the text is read, so that problems found later belong to this configuration.
  clear_problems();
  read_config_bytes(text.data(), static_cast<long>(text.size()));
  load_settings();
  build_routes();
  reset_downlinks();
}

int64_t utc_time(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm ignores TZ, unlike mktime, so the result is the same under a time_guard: 2 January
  // 1970, midnight, is 86400.
  return static_cast<int64_t>(::timegm(&tm));
}

// The old value is copied before setenv, which may invalidate the pointer from getenv. had_tz
// tells an unset TZ from an empty one, so the destructor can unset it again.
time_guard::time_guard(const char* tz) {
  const char* old = std::getenv("TZ");
  had_tz = old != nullptr;
  if (had_tz) old_tz = old;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// The delegated constructor sets the zone first, then the clock is fixed at `now`.
time_guard::time_guard(const char* tz, int64_t now) : time_guard(tz) { platform::clock_override(now); }

time_guard::~time_guard() {
  platform::clock_release();
  if (had_tz) {
    ::setenv("TZ", old_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::string current_dir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

cwd_guard::cwd_guard() : path(current_dir()) {}

cwd_guard::~cwd_guard() {
  // A destructor has no way to report failure, and later tests would run in the wrong directory,
  // so the process stops. An empty path means there is nothing to return to.
  if (!path.empty() && ::chdir(path.c_str()) != 0) std::abort();
}

// The child sends one state byte and then fn's text through a pipe. Since fn runs in the child,
// its changes to variables do not reach the caller, and its returned string is the only result
// passed back.
bool run_unprivileged(const std::function<std::string()>& fn, std::string* out, std::string* why) {
  int fds[2];
  if (::pipe(fds) != 0) {
    *why = "no pipe";
    return false;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    *why = "no fork";
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The first byte says whether the child could give up root.
    char state = 'y';
    if (::geteuid() == 0) {
      const gid_t nobody_group = 65534;
      // The order matters: groups and gid must change while the process is still root, because
      // setuid takes away the right to change them.
      if (::setgroups(1, &nobody_group) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
          ::geteuid() == 0) {
        state = 'n';
      }
    }
    std::string text = state == 'y' ? fn() : std::string();
    std::string all = std::string(1, state) + text;
    size_t done = 0;
    // A pipe may take less than was offered, so the rest is sent in further rounds.
    while (done < all.size()) {
      ssize_t n = ::write(fds[1], all.data() + done, all.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string all;
  char buf[4096];
  // Reads to end of file, which comes only because the parent closed its own write end. Waiting
  // for the child before reading could hang both once the text exceeds what the pipe holds.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed halfway may have sent part of its text, so its exit is checked as well as the
  // answer.
  if (all.empty() || !WIFEXITED(status)) {
    *why = "the child ended without an answer";
    return false;
  }
  if (all[0] != 'y') {
    *why = "the child could not give up root";
    return false;
  }
  *out = all.substr(1);
  return true;
}

std::string lines(const std::vector<std::string>& text, const std::string& end) {
  std::string s;
  for (const std::string& t : text) s += t + end;
  return s;
}

std::string find_tool(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // An ordinary user's PATH often lacks the sbin directories. They come last, so a tool found in
  // PATH wins.
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

}  // namespace pendrix::test
