// SPDX-License-Identifier: GPL-2.0-or-later
// The next message number from a listing of a NETMAIL directory holding
// any names: it must be none left (-1) or a number from 2 to 32767 that no
// message of the directory has, that is, above every "<n>.msg" there (any
// case, leading zeros too) whose n is at most 32767.
//
// The input: names separated by LF (a "/" or NUL in one becomes "_"), at
// most 32 of them, each cut to 64 bytes.
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "fuzz/work_dir.h"
#include "output/poll_notice.h"

namespace pendrix::fuzz {

namespace {

constexpr int names_max = 32;
constexpr size_t name_max = 64;

char work_dir[PATH_MAX];
std::string netmail_dir;
bool work_ready;

void empty_netmail() { empty_dir(netmail_dir); }

void remove_work_dir() {
  empty_netmail();
  ::rmdir(netmail_dir.c_str());
  ::rmdir(work_dir);
}

// The number a name gives a tosser that reads "<digits>.msg", or -1 for a
// name of any other shape or a number past 32767.
long message_number(const std::string& name) {
  if (name.size() < 5) return -1;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (tail != ".msg") return -1;
  long n = 0;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
    if (n > 32767) return -1;
  }
  return n;
}

}  // namespace

int netmail_number_input(const uint8_t* data, size_t size) {
  if (!work_ready) {
    make_work_dir(work_dir, remove_work_dir);
    netmail_dir = std::string(work_dir) + "/netmail";
    require(::mkdir(netmail_dir.c_str(), 0755) == 0, "the netmail directory can be made");
    work_ready = true;
  }
  empty_netmail();
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i <= size && static_cast<int>(names.size()) < names_max; ++i) {
    if (i == size || data[i] == '\n') {
      if (!name.empty() && name != "." && name != "..") names.push_back(name);
      name.clear();
    } else if (name.size() < name_max) {
      name += data[i] == '/' || data[i] == '\0' ? '_' : static_cast<char>(data[i]);
    }
  }
  long highest = 0;
  for (const std::string& n : names) {
    // A name that cannot be made (taken twice) is simply there once.
    if (!write_bytes((netmail_dir + "/" + n).c_str(), "", 0)) continue;
    long number = message_number(n);
    if (number > highest) highest = number;
  }
  clear_problems();
  reset_config();
  std::string text = "NETMAIL " + netmail_dir + "\n";
  read_config_bytes(text.data(), static_cast<long>(text.size()));
  load_settings();
  int32_t next = next_msg_number();
  require(next == -1 || (next >= 2 && next <= 32767), "none left, or a number from 2 to 32767");
  if (next != -1) require(next > highest, "the number is above every message number in use");
  return 0;
}

}  // namespace pendrix::fuzz
