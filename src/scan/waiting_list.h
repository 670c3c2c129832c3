// SPDX-License-Identifier: GPL-2.0-or-later
// The waiting files one by one, for --list: kept only when a list is
// asked for, and then in memory in proportion to the files listed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/addr.h"
#include "scan/findings.h"

namespace pendrix {

// A file that lists waiting files: a flow file, or what later sources
// (a box) hold them in.
struct waiting_source {
  source_kind kind;
  fido_addr destination;  // after the bundle routes, as its report row
  std::string dir;        // the directory it lies in, as the walk formed it
  std::string name;       // its name there
  const char* flavour;    // "crash", "normal", ...
  int32_t sent;           // sent ("~") lines left out
};

struct waiting_file {
  source_kind kind;
  fido_addr destination;
  int32_t source;    // its flow file in waiting_sources(), -1 for none
  std::string path;  // as listed, or the packet's or request's path
  uint64_t size;
  int16_t days;
  char action;  // '^' deleted after sending, '#' truncated, ' ' kept
  file_state state;
  std::string names;  // of a file request: the names requested, ", " between
};

// Whether the walk keeps the list; set before the walk.
extern bool waiting_list_wanted;

void reset_waiting_list();
// Adds a source and returns its number.
int32_t add_waiting_source(const waiting_source& source);
waiting_source& waiting_source_at(int32_t i);
void add_waiting_file(waiting_file file);
const std::vector<waiting_file>& waiting_files();
const std::vector<waiting_source>& waiting_sources();

}  // namespace pendrix
