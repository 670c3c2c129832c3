// SPDX-License-Identifier: GPL-2.0-or-later
#include "scan/waiting_list.h"

#include <utility>


namespace pendrix {

// Keeps sources and waiting files in two vectors; a file names its source by index, so both are
// emptied together.
bool waiting_list_wanted;

namespace {

std::vector<waiting_source> sources;
std::vector<waiting_file> files;

}  // namespace

void reset_waiting_list() {
  sources.clear();
  files.clear();
}

int32_t add_waiting_source(const waiting_source& source) {
  sources.push_back(source);
  // The first source gets 0, which leaves -1 free for none.
  return static_cast<int32_t>(sources.size() - 1);
}

// The reference holds only until the next source is added, which may move the vector's storage.
waiting_source& waiting_source_at(int32_t i) { return sources[static_cast<size_t>(i)]; }

void add_waiting_file(waiting_file file) { files.push_back(std::move(file)); }

const std::vector<waiting_file>& waiting_files() { return files; }

const std::vector<waiting_source>& waiting_sources() { return sources; }

}  // namespace pendrix
