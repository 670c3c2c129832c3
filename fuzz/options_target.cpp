// SPDX-License-Identifier: GPL-2.0-or-later
// The command line and the check's listing: any words as arguments must
// give either a usage error with one line of message, or options and at
// most one operand taken from those words; and the listing that --check
// prints from any configuration must be whole lines in which no byte of
// the configuration can drive the terminal (no control byte but the line
// ends, no DEL).
//
// The input: up to eight arguments, each ended by a NUL, up to a byte 0xFF
// (or the end); the rest as the configuration file that the check reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "fuzz/work_dir.h"
#include "run/check.h"
#include "run/command_line.h"

namespace pendrix::fuzz {

namespace {

char work_dir[PATH_MAX];
std::string config_path;
std::string listing_path;
bool work_ready;

void remove_work_dir() {
  ::unlink(config_path.c_str());
  ::unlink(listing_path.c_str());
  ::rmdir(work_dir);
}

// The check writes to stdout; that goes to a file of the work directory,
// read back after each check.
void make_files() {
  make_work_dir(work_dir, remove_work_dir);
  config_path = std::string(work_dir) + "/pendrix.cfg";
  listing_path = std::string(work_dir) + "/listing";
  work_ready = true;
}

void check_arguments(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"pendrix"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 9; ++i) {
    if (data[i] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  command_line c = parse_command_line(static_cast<int>(words.size()), argv.data());
  require(terminated_within(c.message, sizeof c.message), "the usage message ends within its field");
  if (c.error) {
    require(c.message[0] != '\0', "a usage error says what it is");
    for (const char* p = c.message; *p != '\0'; ++p) {
      require(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F, "a usage error is one line of no control byte");
    }
    return;
  }
  require(c.operands >= 0 && c.operands <= 1, "at most one operand without an error");
  require((c.operands == 1) == (c.config != nullptr), "the operand is the configuration");
  if (c.config != nullptr) {
    bool one_of_them = false;
    for (size_t i = 1; i < words.size(); ++i) one_of_them = one_of_them || argv[i] == c.config;
    require(one_of_them, "the operand is one of the words given");
  }
  require(!(c.check && c.json), "--check and --json are never both taken");
}

void check_listing(const uint8_t* data, size_t size) {
  require(write_bytes(config_path.c_str(), data, size), "the configuration can be written");
  std::fflush(stdout);
  int saved = ::dup(1);
  int listing = ::open(listing_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(saved >= 0 && listing >= 0 && ::dup2(listing, 1) == 1, "stdout can be sent to the listing");
  ::close(listing);
  int status = check_config(config_path.c_str());
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  require(status == 0 || status == 1, "the check ends with 0 or 1 on a file it can read");
  int fd = ::open(listing_path.c_str(), O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "the listing can be read back");
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  require(!text.empty() && text.back() == '\n', "the listing is whole lines");
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    require(c == '\n' || (c >= 0x20 && c != 0x7F), "no control byte of the configuration in the listing");
  }
}

}  // namespace

int options_input(const uint8_t* data, size_t size) {
  if (!work_ready) make_files();
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
  size_t words = split != nullptr ? static_cast<size_t>(split - data) : size;
  check_arguments(data, words);
  if (split != nullptr) check_listing(split + 1, size - words - 1);
  return 0;
}

}  // namespace pendrix::fuzz
