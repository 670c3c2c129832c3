// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes as the flow files of one outbound directory. The directory is a
// fixed one made on first use; it also holds the kinds of entries that a
// line may name: files old and new, a directory, a FIFO, a dangling link.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "fuzz/work_dir.h"
#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "scan/flow_files.h"

namespace pendrix::fuzz {

namespace {

// The first input byte picks these; the rest is the flow file's text.
constexpr unsigned opt_no_tic = 0x01;
constexpr unsigned opt_no_mail = 0x02;
constexpr unsigned opt_point_mode = 0x04;
constexpr unsigned opt_second_file = 0x08;
constexpr unsigned opt_name_shift = 4;  // two bits: which name the file gets

// Four names for 100/10 in node mode and point 10 in point mode, in both
// cases, with a known flavour and an unknown one; the second file is the
// same destination again, so both must end in one row.
constexpr const char* first_names[] = {"0064000a.hlo", "0064000A.CLO", "0064000a.olo", "0064000A.fLo"};
constexpr const char* second_name = "0064000a.dlo";

struct listed_file {
  const char* name;
  int size;
  long long age_seconds;  // how long before the run it was last written
};

constexpr listed_file listed_files[] = {
    {"small.pkt", 10, 0},
    {"old.tic", 1000, 40LL * 365 * 86400},
    {"future.zip", 5, -30LL * 86400},
    {"sub/inner.pkt", 3, 86400},
};
constexpr const char* fifo_name = "fifo";
constexpr const char* link_name = "dangling";

char work_dir[PATH_MAX];
bool work_ready;

void join(char* out, const char* name) {
  std::strcpy(out, work_dir);
  std::strcat(out, "/");
  std::strcat(out, name);
}

void write_input(const char* path, const uint8_t* data, size_t size) {
  require(write_bytes(path, data, size), "the work directory takes the file");
}

void remove_work_dir() {
  char path[PATH_MAX + 64];
  for (const char* name : first_names) {
    join(path, name);
    ::unlink(path);
  }
  join(path, second_name);
  ::unlink(path);
  for (const listed_file& f : listed_files) {
    join(path, f.name);
    ::unlink(path);
  }
  join(path, fifo_name);
  ::unlink(path);
  join(path, link_name);
  ::unlink(path);
  join(path, "sub");
  ::rmdir(path);
  ::rmdir(work_dir);
}

void make_listed_entries() {
  make_work_dir(work_dir, remove_work_dir);

  char path[PATH_MAX + 64];
  join(path, "sub");
  ::mkdir(path, 0755);
  time_t now = std::time(nullptr);
  static const uint8_t filler[1000] = {};
  for (const listed_file& f : listed_files) {
    join(path, f.name);
    write_input(path, filler, static_cast<size_t>(f.size));
    struct timeval times[2];
    times[0].tv_sec = static_cast<time_t>(now - f.age_seconds);
    times[0].tv_usec = 0;
    times[1] = times[0];
    ::utimes(path, times);
  }
  join(path, fifo_name);
  ::mkfifo(path, 0644);
  join(path, link_name);
  require(::symlink("nowhere", path) == 0, "a dangling link can be made");
  work_ready = true;
}

struct line_shape {
  int32_t lines;    // every LF ends one, and the text after the last is one more
  size_t longest;  // characters of the longest line
};

line_shape shape_of(const uint8_t* data, size_t size) {
  line_shape shape{1, 0};
  size_t length = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      ++shape.lines;
      length = 0;
    } else if (++length > shape.longest) {
      shape.longest = length;
    }
  }
  return shape;
}

void check_flags(const char* flags) {
  flavour_letters(flags);
  require(flags[6] == '-', "no bundle mark without routes");
  require(flags[7] == '-', "no limit mark from the scan");
}

}  // namespace

int flow_file_input(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (!work_ready) make_listed_entries();
  unsigned options = data[0];
  ++data;
  --size;

  clear_problems();
  reset_config();
  build_routes();
  settings.ticfile = (options & opt_no_tic) == 0;
  settings.mailfile = (options & opt_no_mail) == 0;
  bool point_mode = (options & opt_point_mode) != 0;
  bool second = (options & opt_second_file) != 0;
  const char* name = first_names[(options >> opt_name_shift) & 3];

  char path[PATH_MAX + 64];
  join(path, name);
  write_input(path, data, size);
  join(path, second_name);
  if (second) {
    write_input(path, data, size);
  } else {
    ::unlink(path);
  }

  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  require(home >= 0 && ::chdir(work_dir) == 0, "the work directory can be entered");
  reset_downlinks();
  dir_zone = 2;
  read_flow_files(point_mode ? point_flow_dir(500, 100) : zone_flow_dir);
  sum_downlinks();
  require(::fchdir(home) == 0, "the starting directory comes back");
  ::close(home);
  join(path, name);
  ::unlink(path);

  require(downlink_count == 1, "the flow files of one destination make one row");
  const downlink& row = downlink_table[0];
  fido_addr expected = point_mode ? fido_addr{2, 500, 100, 10} : fido_addr{2, 100, 10, 0};
  require(same_addr(row.address, expected), "the row's address comes from the name");
  line_shape shape = shape_of(data, size);
  int32_t bound = shape.lines * (second ? 2 : 1);
  require(row.files >= 0 && row.files <= bound, "at most one file counted per line");
  require(row.bytes >= 0, "bytes never negative");
  require(row.days >= 0 && row.days <= 999, "days between 0 and 999");
  require(total_files == row.files && total_bytes == row.bytes, "totals are the row's");
  check_flags(row.flags);
  // Paths far below PATH_MAX fit everywhere, so nothing may be reported.
  if (shape.longest < 1024) require(problem_count() == 0, "no problem from lines that fit");
  return 0;
}

}  // namespace pendrix::fuzz
