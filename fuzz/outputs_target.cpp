// SPDX-License-Identifier: GPL-2.0-or-later
// The hold report and the poll notices written from any settings and any
// downlink table, into a work directory made on first use (under TMPDIR,
// best a tmpfs). Every report line must be 80 bytes ending in CR LF, and
// every notice must read as a stored message: a 190-byte header whose texts
// end within their fields, then a text with one NUL, at its end.
//
// The input: one byte of row count (at most 31), then 22 bytes a row (zone,
// net, node, point, days: 16 bits each; files: 32; bytes: 64, all least
// significant byte first), then the rest as configuration lines, after the
// program's own ASCFILE and NETMAIL lines.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/rows.h"
#include "fuzz/targets.h"
#include "fuzz/work_dir.h"
#include "output/hold_report.h"
#include "output/poll_limits.h"
#include "output/poll_notice.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "scan/downlinks.h"

namespace pendrix::fuzz {

namespace {

constexpr size_t row_bytes = row_head_bytes;
constexpr int rows_max = 31;
constexpr size_t header_size = 190;
constexpr size_t report_line = 80;
// Head lines, rule and foot of the report around its rows.
constexpr size_t report_frame_lines = 11 + 3;

char work_dir[PATH_MAX];
std::string report_path;
std::string netmail_dir;
bool work_ready;

void empty_netmail() { empty_dir(netmail_dir); }

void remove_work_dir() {
  empty_netmail();
  ::rmdir(netmail_dir.c_str());
  ::unlink(report_path.c_str());
  ::rmdir(work_dir);
}

void make_output_dirs() {
  make_work_dir(work_dir, remove_work_dir);
  report_path = std::string(work_dir) + "/hold.txt";
  netmail_dir = std::string(work_dir) + "/netmail";
  require(::mkdir(netmail_dir.c_str(), 0755) == 0, "the netmail directory can be made");
  read_clock();
  work_ready = true;
}

std::string read_whole(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "a written file can be read back");
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    require(n >= 0, "a written file reads");
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void fill_rows(const uint8_t* data, int count) {
  reset_downlinks();
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = data + static_cast<size_t>(k) * row_bytes;
    downlink& row = downlink_table[downlink_count++];
    clear_downlink(row);
    read_row_head(p, row);
  }
  sum_downlinks();
}

size_t shown_rows() {
  size_t shown = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[k];
    if (row.days != 0 || row.files != 0 || row.bytes != 0) ++shown;
  }
  return shown;
}

void check_report() {
  std::string report = read_whole(report_path);
  require(report.size() % report_line == 0, "the report is whole 80-byte lines");
  size_t lines = report.size() / report_line;
  size_t rows = shown_rows();
  require(lines >= report_frame_lines + rows, "the report holds its frame and every row");
  size_t separators = settings.separate > 0 ? rows / static_cast<size_t>(settings.separate) : 0;
  require(lines <= report_frame_lines + rows + separators, "no more separators than the rows call for");
  for (size_t i = 0; i < lines; ++i) {
    const char* line = report.data() + i * report_line;
    require(line[78] == '\r' && line[79] == '\n', "every report line ends in CR LF");
    require(std::memchr(line, '\r', 78) == nullptr && std::memchr(line, '\n', 78) == nullptr,
            "no line end inside a report line");
  }
}

// Reads one notice; gives its MSGID serial.
std::string check_notice(const std::string& msg) {
  require(msg.size() > header_size, "a notice is a header and a text");
  const char* h = msg.data();
  require(terminated_within(h, 36), "from name ends within its field");
  require(terminated_within(h + 36, 36), "to name ends within its field");
  require(terminated_within(h + 72, 72), "subject ends within its field");
  require(terminated_within(h + 144, 20), "date ends within its field");
  require(std::strlen(h + 144) == 19, "the date is 19 characters");
  std::string text = msg.substr(header_size);
  require(text.find('\0') == text.size() - 1, "the text has one NUL, at its end");
  size_t pid = text.find("\x01PID: ");
  require(pid != std::string::npos, "a PID line");
  size_t pid_end = text.find('\r', pid);
  require(text.compare(pid_end + 1, 15, "\x01" "CHRS: CP437 2\r") == 0, "the CHRS line follows the PID line");
  size_t msgid = text.find("\x01MSGID: ");
  require(msgid != std::string::npos, "a MSGID line");
  size_t end = text.find('\r', msgid);
  require(end != std::string::npos && end >= msgid + 9, "the MSGID line ends");
  return text.substr(end - 8, 8);
}

void check_notices() {
  size_t due = 0;
  for (int32_t k = 0; k < downlink_count; ++k) due += over_limit(downlink_table[k]) ? 1 : 0;
  DIR* d = ::opendir(netmail_dir.c_str());
  require(d != nullptr, "the netmail directory lists");
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(d);
  require(names.size() == due, "one notice for every row over a limit, and nothing else");
  std::vector<std::string> serials;
  for (const std::string& name : names) {
    std::string serial = check_notice(read_whole(netmail_dir + "/" + name));
    for (const std::string& s : serials) require(s != serial, "no two notices with one MSGID serial");
    serials.push_back(serial);
  }
}

}  // namespace

int outputs_input(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (!work_ready) make_output_dirs();
  int count = data[0] & rows_max;
  ++data;
  --size;
  if (size < static_cast<size_t>(count) * row_bytes) count = static_cast<int>(size / row_bytes);
  const uint8_t* rows = data;
  data += static_cast<size_t>(count) * row_bytes;
  size -= static_cast<size_t>(count) * row_bytes;

  std::string text = "ASCFILE " + report_path + "\nNETMAIL " + netmail_dir + "\n";
  text.append(reinterpret_cast<const char*>(data), size);
  clear_problems();
  reset_config();
  read_config_bytes(text.data(), static_cast<long>(text.size()));
  load_settings();
  build_routes();
  // The first line of a keyword wins, so the input cannot move the outputs
  // out of the work directory.
  require(report_path == settings.ascfile.data(), "ASCFILE is the work directory's");
  require(netmail_dir == settings.netmail.data(), "NETMAIL is the work directory's");
  fill_rows(rows, count);
  // What the configuration's own lines have against them is told while
  // they are read; the writing adds nothing to it.
  int told = problem_count();

  require(write_hold_report(), "the report is written");
  check_report();
  empty_netmail();
  if (settings.unreadable_limits != 0) {
    // A limit that could not be read gives no notice at all.
    require(!write_poll_notices(), "no notices after an unreadable limit");
    downlink_count = 0;
  } else if (main_aka.zone == 0) {
    // Nor does a run without MAINAKA, which no answer could reach.
    write_poll_notices();
    require(notice_count() == 0, "no notices without MAINAKA");
    downlink_count = 0;
  } else {
    require(write_poll_notices(), "every notice is written");
  }
  check_notices();
  empty_netmail();
  require(problem_count() == told, "nothing went wrong in the writing");
  return 0;
}

}  // namespace pendrix::fuzz
