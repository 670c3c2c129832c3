// SPDX-License-Identifier: GPL-2.0-or-later
// The list of --list: every waiting file, per destination in address order,
// as a tree drawn in UTF-8 or with "+-|" as the locale allows.
#pragma once
#include <cstdio>
#include <vector>

#include "base/addr.h"

namespace pendrix {

// What the list holds of one destination, in the order met: its sources
// (flow files; later boxes) and the files waiting by themselves (netmail
// packets, file requests). A source is >= 0 (its number), a file by
// itself is -1 - its number.
struct list_entry {
  fido_addr destination;
  int32_t item;
};
// The entries in address order, those the --node patterns show.
std::vector<list_entry> waiting_entries();
// The files of each source, by their numbers in waiting_files().
std::vector<std::vector<int32_t>> files_by_source();

void print_waiting_list(std::FILE* out, bool utf8);

}  // namespace pendrix
