// SPDX-License-Identifier: GPL-2.0-or-later
// Batch lookups: many paths stat'ed at once by a small pool of threads.
//
// The lookups of the files that flow files list are independent of each
// other and most of a scan's work; on a cold or slow file system each one
// waits for the device. A batch hands a whole run of them over at once and
// gets the answers back in the order the paths were given.
#pragma once
#include <array>

#include "platform/files.h"

namespace pendrix::platform {

// Paths in a batch, and bytes of their text: room for a full batch of
// the longest paths a line can hold would be dear, so a batch is also full
// when its text has less room left than the longest path.
inline constexpr int lookup_capacity = 512;
inline constexpr int lookup_text_size = 64 * 1024;
inline constexpr int lookup_path_max = PATH_MAX + 1;

struct lookup_batch {
  int count;
  int used;  // bytes of text in use
  std::array<int, lookup_capacity> start;   // where each path's text begins
  std::array<bool, lookup_capacity> wanted;  // false: no lookup, nothing found
  // The answers: as stat_file gives them, in the order the paths were added.
  std::array<bool, lookup_capacity> found;
  std::array<file_info, lookup_capacity> info;
  char text[lookup_text_size];
};

void batch_clear(lookup_batch& batch);
// True when one more path of any length a line can hold still fits.
bool batch_has_room(const lookup_batch& batch);
// Adds the first `length` bytes of path (cut to lookup_path_max - 1); with
// `wanted` false the path is only kept (a path that cannot name a file is
// still shown), and its answer is "not found". Returns its index.
int batch_add(lookup_batch& batch, const char* path, int length, bool wanted);
const char* batch_path(const lookup_batch& batch, int index);

// Looks every wanted path of the batch up, relative ones from the current
// directory, and waits until all are answered. The first call starts the
// pool: as many lookers as CPUs this process may run on, at most four, the
// caller's thread among them; with one CPU the caller alone, no thread.
void batch_look_up(lookup_batch& batch);
// The same in two steps, so that the caller can go on with other work
// (filling the next batch) while the pool's threads look this one up:
// batch_start hands the batch over and returns at once; batch_finish joins
// in with what is left and waits for the last answer. One batch at a time
// is handed over; neither it nor the current directory may change until it
// is finished. With the caller alone, batch_finish does all the lookups.
void batch_start(lookup_batch& batch);
void batch_finish(lookup_batch& batch);

// How many lookers the pool has (1: the caller's thread alone), starting
// it if it has not started yet.
int lookup_threads();

// True when the environment asks for the sequential path
// (PENDRIX_SEQUENTIAL=1): every path looked up by itself, as it is read.
// Kept for the benchmark and the tests, which compare the two paths.
bool lookups_sequential();

}  // namespace pendrix::platform
