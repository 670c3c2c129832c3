// SPDX-License-Identifier: GPL-2.0-or-later
// The promises the fuzz targets hold every input to. A broken one stops the
// run at once, so that libFuzzer keeps the input and the replay test fails
// on it, with or without the sanitizers.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pendrix::fuzz {

inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", promise);
  std::abort();
}

// A text field must end within its storage, or every later reader of it
// runs past its end.
inline bool terminated_within(const char* field, size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}

// Positions 0 to 4 of a flags text hold "-" or their flavour letter and
// position 5 a blank, in eight characters; gives how many letters are set.
inline int flavour_letters(const char* flags) {
  static constexpr char letters[] = "CIDNH";
  require(flags[8] == '\0', "flags are eight characters");
  require(flags[5] == ' ', "flag position 5 is a blank");
  int set = 0;
  for (int i = 0; i < 5; ++i) {
    require(flags[i] == '-' || flags[i] == letters[i], "flavour flags");
    if (flags[i] != '-') ++set;
  }
  return set;
}

}  // namespace pendrix::fuzz
