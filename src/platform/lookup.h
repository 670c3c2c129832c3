// SPDX-License-Identifier: GPL-2.0-or-later
// Batch lookups: many paths stat'ed at once by a small pool of threads.
//
// The lookups of the files that flow files list are independent of each
// other and most of a scan's work; on a cold or slow file system each one
// waits for the device. A batch hands a whole run of them over at once and
// gets the answers back in the order the paths were given.
//
// Most listed files lie in a few directories. A batch keeps, beside each
// path, the directory it lies in; a directory that more than one path of
// the batch names is opened once (O_PATH) for the batch, and its paths are
// looked up by name in it, which spares the system a walk of the same
// leading directories for each. The answers are those of a lookup of each
// whole path: a directory that cannot be opened so has its paths looked up
// whole, and a batch's directories are opened afresh for each batch.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/files.h"

namespace pendrix::platform {

// Paths in a batch, and bytes of their text: room for a full batch of
// the longest paths a line can hold would be dear, so a batch is also full
// when its text has less room left than the longest path.
inline constexpr int lookup_capacity = 512;
inline constexpr int lookup_text_size = 64 * 1024;
inline constexpr int lookup_path_max = PATH_MAX + 1;
// Directories a batch tells apart; the paths of any more are looked up
// whole.
inline constexpr int lookup_dir_capacity = 32;

// A directory of a batch's paths: the first `length` bytes of the path
// that named it first.
struct lookup_dir {
  int start;
  int length;
  int uses;               // paths of the batch that lie in it
  std::atomic<int> fd;    // opened by the first looker that needs it
};

struct lookup_batch {
  int count;
  int used;  // bytes of text in use
  std::array<int, lookup_capacity> start;   // where each path's text begins
  std::array<bool, lookup_capacity> wanted;  // false: no lookup, nothing found
  std::array<int16_t, lookup_capacity> dir;      // its directory, -1: none kept
  std::array<int16_t, lookup_capacity> name_at;  // where its name begins in it
  int dir_count;
  int last_dir;  // the directory of the path added last, -1: none
  std::array<lookup_dir, lookup_dir_capacity> dirs;
  // Of the pool: the batch's number while it is handed over (0: it is
  // not), and when it was handed over.
  uint32_t generation;
  int64_t handed_at;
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
// pool: as many lookers as CPUs this process may run on, at most
// max_lookers, the caller's thread among them; with one CPU the caller
// alone, no thread. When the lookers are seen to wait on the file system
// (a cold cache, a slow disk, a network file system) rather than to work,
// the pool grows past the CPUs, up to max_lookers.
inline constexpr int max_lookers = 16;
void batch_look_up(lookup_batch& batch);
// The same in two steps, so that the caller can go on with other work
// (filling the next batch) while the pool's threads look this one up:
// batch_start hands the batch over and returns at once; batch_finish joins
// in with what is left and waits for the last answer. Two batches at a time
// may be handed over, and are finished in the order they were handed over,
// so that the pool looks up the one while the caller counts the other;
// neither a batch nor the current directory may change until it is
// finished. With the caller alone, batch_finish does all the lookups.
void batch_start(lookup_batch& batch);
void batch_finish(lookup_batch& batch);

// How many lookers the pool has (1: the caller's thread alone), starting
// it if it has not started yet.
int lookup_threads();
// Sets how many lookers the pool is to have, from 1 to max_lookers, before
// it starts (the configuration's LOOKERS); the pool then keeps to it,
// except that one CPU still means the caller alone. 0: as the machine and
// the file system need.
void set_lookers(int lookers);

// True when the environment asks for the sequential path
// (PENDRIX_SEQUENTIAL=1): every path looked up by itself, as it is read.
// Kept for the benchmark and the tests, which compare the two paths.
bool lookups_sequential();

}  // namespace pendrix::platform
