// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one fuzz target's entry function over every input kept in its corpus
// directory, so that what the fuzzers once found stays fixed in every build,
// libFuzzer or not. A broken promise aborts, which fails the test.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

const pendrix::fuzz::target* find_target(const char* name) {
  for (const pendrix::fuzz::target& t : pendrix::fuzz::all_targets) {
    if (std::strcmp(t.name, name) == 0) return &t;
  }
  return nullptr;
}

// The inputs in name order, so that a run replays them the same way each time.
bool list_inputs(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_replay corpus-dir target\n");
    return 2;
  }
  const pendrix::fuzz::target* target = find_target(argv[2]);
  if (target == nullptr) {
    std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[2]);
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/" + target->name;
  std::vector<std::string> names;
  if (!list_inputs(dir, names) || names.empty()) {
    std::fprintf(stderr, "fuzz_replay: no inputs in %s\n", dir.c_str());
    return 1;
  }
  for (const std::string& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s: %s (%zu bytes)\n", target->name, name.c_str(), bytes.size());
    std::fflush(stdout);
    target->entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", target->name, names.size());
  return 0;
}
