// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/lookup.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace pendrix::platform {

void batch_clear(lookup_batch& batch) {
  batch.count = 0;
  batch.used = 0;
  batch.dir_count = 0;
  batch.last_dir = -1;
}

bool batch_has_room(const lookup_batch& batch) {
  return batch.count < lookup_capacity && batch.used + lookup_path_max <= lookup_text_size;
}

namespace {

// The directory of the path just added (`length` bytes at `path`), as one
// of the batch's: the one before it most often, else one it already has,
// else a new one while there is room. -1 when it has no directory part or
// no room is left, and for a path that ends in "/", whose name is empty.
int batch_dir(lookup_batch& batch, const char* path, int length, int16_t& name_at) {
  const void* slash = memrchr(path, '/', static_cast<size_t>(length));
  if (slash == nullptr) return -1;
  int cut = static_cast<int>(static_cast<const char*>(slash) - path);
  if (cut + 1 == length) return -1;
  name_at = static_cast<int16_t>(cut + 1);
  // "/name" lies in "/" itself.
  int dir_length = cut == 0 ? 1 : cut;
  auto same = [&](int d) {
    const lookup_dir& dir = batch.dirs[static_cast<size_t>(d)];
    return dir.length == dir_length && std::memcmp(batch.text + dir.start, path, static_cast<size_t>(dir_length)) == 0;
  };
  int found = -1;
  if (batch.last_dir >= 0 && same(batch.last_dir)) {
    found = batch.last_dir;
  } else {
    for (int d = 0; d < batch.dir_count && found < 0; ++d) {
      if (same(d)) found = d;
    }
  }
  if (found < 0) {
    if (batch.dir_count == lookup_dir_capacity) return -1;
    found = batch.dir_count++;
    lookup_dir& dir = batch.dirs[static_cast<size_t>(found)];
    dir.start = static_cast<int>(path - batch.text);
    dir.length = dir_length;
    dir.uses = 0;
    dir.fd.store(-2, std::memory_order_relaxed);
  }
  ++batch.dirs[static_cast<size_t>(found)].uses;
  batch.last_dir = found;
  return found;
}

}  // namespace

int batch_add(lookup_batch& batch, const char* path, int length, bool wanted) {
  if (length > lookup_path_max - 1) length = lookup_path_max - 1;
  int index = batch.count++;
  batch.start[index] = batch.used;
  batch.wanted[index] = wanted;
  char* kept = batch.text + batch.used;
  std::memcpy(kept, path, static_cast<size_t>(length));
  kept[length] = '\0';
  batch.used += length + 1;
  int16_t name_at = 0;
  batch.dir[index] = static_cast<int16_t>(wanted ? batch_dir(batch, kept, length, name_at) : -1);
  batch.name_at[index] = name_at;
  return index;
}

const char* batch_path(const lookup_batch& batch, int index) { return batch.text + batch.start[index]; }

namespace {

// Lookers take paths several at a time, so that they seldom meet on the
// cursor: a share of what is left of the batch, smaller as the batch runs
// out, so that they end together and one slow lookup on a cold disk holds
// back few others.
constexpr int claim_least = 4;
// A batch of fewer paths is looked up by the caller itself: waking the
// lookers would cost more than the lookups (a point directory's one or two
// flow files, the end of a directory).
constexpr int hand_over_least = 24;
constexpr int claim_most = 32;
// The threads do nothing but stat, which takes little stack.
constexpr size_t looker_stack = 256 * 1024;

// The pool. The threads wait until the process ends; nothing of the pool
// has a destructor that a run's end could pull away from under them.
struct lookup_pool {
  bool started;
  std::atomic<int> lookers;  // the threads and the caller
  int wanted;   // set by set_lookers; 0: as the machine needs
  int cpus;     // those this process may run on, when it started
  // The batch being looked up, in one word: its generation (which counts
  // the batches handed over) in the high half, then its count and the next
  // path to take. Whoever takes paths does so by changing the whole word,
  // so a thread that wakes late for a batch already answered takes nothing
  // of the next.
  std::atomic<uint64_t> cursor;
  // The batch handed over behind it, if any: its generation and count. The
  // first to find the cursor's batch all taken moves the cursor on to it,
  // so that the lookers go on while the caller counts the one before.
  std::atomic<uint64_t> pending;
  // Two batches may be handed over at once; each generation's batch and
  // answers given are in the slot of its lowest bit.
  std::array<std::atomic<lookup_batch*>, 2> batch;
  std::array<std::atomic<uint32_t>, 2> answered;
  // A word that lookers without paths sleep on, changed when a batch is
  // handed over; the caller sleeps on the answers of the batch it waits for.
  std::atomic<uint32_t> handed;
  std::atomic<int> sleepers;
  std::atomic<uint32_t> caller_waits_for;  // a generation, 0: none
};

lookup_pool pool = {false, 1, 0, 1, {0}, {0}, {}, {}, {0}, {0}, {0}};

// The generation given to the batch handed over last.
uint32_t last_generation;

// The threads sleep in the kernel on a word of the pool, and are woken by
// whoever changes it: a batch handed over, the last answer given.
void sleep_on(std::atomic<uint32_t>& word, uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void wake_on(std::atomic<uint32_t>& word, int how_many) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, how_many, nullptr, nullptr, 0);
}

uint64_t cursor_word(uint32_t generation, int count, int next) {
  return static_cast<uint64_t>(generation) << 32 | static_cast<uint64_t>(count) << 16 |
         static_cast<uint64_t>(next);
}
uint32_t cursor_generation(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
int cursor_count(uint64_t word) { return static_cast<int>(word >> 16 & 0xffffu); }
int cursor_next(uint64_t word) { return static_cast<int>(word & 0xffffu); }
static_assert(lookup_capacity + claim_most < 0x10000, "a batch's count and cursor fit 16 bits");

int claim_size(int left) {
  int share = left / (4 * pool.lookers.load(std::memory_order_relaxed));
  return share < claim_least ? claim_least : share > claim_most ? claim_most : share;
}

// A thread that has run out of paths watches its word a few microseconds
// before it sleeps: the caller's last answers most often come in that
// time, and a looker that has just finished a share is often wanted again
// at once. Longer watches cost more CPU than the waking they spare.
constexpr int64_t looker_watch_ns = 5'000;
constexpr int64_t caller_watch_ns = 30'000;

int64_t monotonic_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t process_cpu_ns() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Spins until done() or `spin_ns` have passed; true when done() came.
template <typename Done>
bool watch(int64_t spin_ns, Done done) {
  int64_t until = monotonic_ns() + spin_ns;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (monotonic_ns() >= until) return false;
  }
}

// The directory's descriptor for the batch: opened by the first looker
// that needs it, and kept by whichever opened it first. -1 when it cannot
// be opened so; its paths are then looked up whole, as they would be
// without it, with the same answer.
int dir_fd(lookup_batch& batch, int d) {
  lookup_dir& dir = batch.dirs[static_cast<size_t>(d)];
  int fd = dir.fd.load(std::memory_order_acquire);
  if (fd != -2) return fd;
  char name[lookup_path_max];
  std::memcpy(name, batch.text + dir.start, static_cast<size_t>(dir.length));
  name[dir.length] = '\0';
  int opened = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) opened = -1;
  int expected = -2;
  if (dir.fd.compare_exchange_strong(expected, opened, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return opened;
  }
  if (opened >= 0) ::close(opened);
  return expected;
}

void answer(lookup_batch& batch, int index) {
  if (!batch.wanted[index]) {
    batch.found[index] = false;
    batch.info[index] = file_info{};
    return;
  }
  const char* path = batch_path(batch, index);
  int d = batch.dir[index];
  // A directory named by this path alone is not worth opening.
  if (d >= 0 && batch.dirs[static_cast<size_t>(d)].uses > 1) {
    int fd = dir_fd(batch, d);
    if (fd >= 0) {
      batch.found[index] = stat_undated_at(fd, path + batch.name_at[index], batch.info[index]);
      return;
    }
  }
  batch.found[index] = stat_undated(path, batch.info[index]);
}

// The batch's directories closed, once every answer is in.
void close_dirs(lookup_batch& batch) {
  for (int d = 0; d < batch.dir_count; ++d) {
    int fd = batch.dirs[static_cast<size_t>(d)].fd.load(std::memory_order_acquire);
    if (fd >= 0) ::close(fd);
  }
}

// Moves the cursor from a batch all taken to the one handed over behind
// it, if there is one; true when the cursor has changed since `word`.
bool move_on(uint64_t word) {
  uint64_t next = pool.pending.load(std::memory_order_acquire);
  if (cursor_generation(next) != cursor_generation(word) + 1) return false;
  uint64_t moved = cursor_word(cursor_generation(next), cursor_count(next), 0);
  pool.cursor.compare_exchange_strong(word, moved, std::memory_order_acq_rel, std::memory_order_acquire);
  return true;
}

// Takes paths of the batches in the cursor until none is left, or with
// `only` other than 0 of that generation's batch alone; false when there
// was none to take. The thread that gives a batch's last answer wakes the
// caller if it sleeps on it.
bool take_share(uint32_t only) {
  bool took = false;
  for (;;) {
    uint64_t word = pool.cursor.load(std::memory_order_acquire);
    uint32_t generation = cursor_generation(word);
    int count = cursor_count(word);
    int first = cursor_next(word);
    if (first >= count) {
      // The batch behind it goes on now, even when the caller has taken
      // the last paths itself: it is handed the next batch only once this
      // one is finished, and so never puts one behind a batch not yet
      // moved on to.
      bool moved = move_on(word);
      if (only != 0 && generation == only) return took;
      if (moved) continue;
      return took;
    }
    if (only != 0 && generation != only) return took;
    size_t slot = generation & 1u;
    lookup_batch* batch = pool.batch[slot].load(std::memory_order_acquire);
    int claim = claim_size(count - first);
    if (!pool.cursor.compare_exchange_weak(word, word + static_cast<uint64_t>(claim), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      continue;
    }
    took = true;
    int end = first + claim < count ? first + claim : count;
    for (int i = first; i < end; ++i) answer(*batch, i);
    uint32_t taken = static_cast<uint32_t>(end - first);
    if (pool.answered[slot].fetch_add(taken, std::memory_order_seq_cst) + taken == static_cast<uint32_t>(count) &&
        pool.caller_waits_for.load(std::memory_order_seq_cst) == generation) {
      wake_on(pool.answered[slot], 1);
    }
  }
}

void* looker(void*) {
  for (;;) {
    uint32_t seen = pool.handed.load(std::memory_order_seq_cst);
    if (take_share(0)) continue;
    if (watch(looker_watch_ns, [seen] { return pool.handed.load(std::memory_order_relaxed) != seen; })) continue;
    pool.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (pool.handed.load(std::memory_order_seq_cst) == seen) sleep_on(pool.handed, seen);
    pool.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    // Woken for a batch, a looker wakes two more while any sleep, so that
    // the waking spreads over the pool rather than all falling to the
    // caller, whose reading of the flow files is the scan's own work.
    if (pool.handed.load(std::memory_order_relaxed) != seen && pool.sleepers.load(std::memory_order_relaxed) > 0) {
      wake_on(pool.handed, 2);
    }
  }
  return nullptr;
}

// The CPUs this process may run on: a run pinned to one CPU (taskset, a
// cgroup's cpuset) gets the plain loop, however many the machine has.
int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// A child that a fork makes has the caller's thread alone: it forgets the
// pool it cannot reach and starts one of its own if it looks anything up.
void forget_pool_in_child() {
  pool.started = false;
  pool.lookers = 1;
  pool.cursor.store(0);
  pool.pending.store(0);
  pool.answered[0].store(0);
  pool.answered[1].store(0);
  pool.handed.store(0);
  pool.sleepers.store(0);
  pool.caller_waits_for.store(0);
  last_generation = 0;
}

// Adds threads until the pool has `total` lookers; a thread that cannot
// be had leaves a smaller pool, which only looks up more slowly.
void grow_pool(int total) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, looker_stack);
  // Signals are the caller's thread's to take: its handlers give the
  // terminal back and end the run.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  while (pool.lookers < total) {
    pthread_t thread;
    if (pthread_create(&thread, &attr, looker, nullptr) != 0) break;
    ++pool.lookers;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
}

void start_pool() {
  static bool fork_handled = false;
  if (!fork_handled) fork_handled = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
  pool.started = true;
  pool.cpus = usable_cpus();
  if (pool.cpus <= 1) return;
  int total = pool.wanted > 0 ? pool.wanted : pool.cpus;
  grow_pool(total < max_lookers ? total : max_lookers);
}

// Whether the lookers wait on the file system rather than work, judged
// over a round of batches: the caller had to wait for their answers for
// much of the time, and yet the process used less than half the CPU time
// that its lookers could have in that time. On a warm cache the lookers
// keep their CPUs busy, or the caller never waits for them; on a cold one
// or a slow disk they sleep in the kernel, and more of them wait at once.
// The pool then doubles, up to max_lookers.
struct pool_watch {
  int batches;
  int64_t span_ns;   // from handing each batch over to its last answer
  int64_t wait_ns;   // of which the caller waited, its own share done
  int64_t cpu_from;  // the process's CPU time when the round began
  int64_t wall_from;
};
pool_watch watched;
constexpr int watch_round = 8;

void judge_round(int64_t started, int64_t waited_from, int64_t ended) {
  if (pool.wanted > 0 || pool.lookers >= max_lookers) return;
  if (watched.batches == 0) {
    watched.cpu_from = process_cpu_ns();
    watched.wall_from = started;
  }
  watched.span_ns += ended - started;
  watched.wait_ns += ended - waited_from;
  if (++watched.batches < watch_round) return;
  int64_t cpu = process_cpu_ns() - watched.cpu_from;
  int64_t wall = ended - watched.wall_from;
  bool blocked = watched.wait_ns * 2 > watched.span_ns && cpu * 2 < wall * pool.lookers;
  watched = pool_watch{0, 0, 0, 0, 0};
  if (blocked) grow_pool(pool.lookers * 2 < max_lookers ? pool.lookers * 2 : max_lookers);
}

}  // namespace

int lookup_threads() {
  if (!pool.started) start_pool();
  return pool.lookers;
}

void set_lookers(int lookers) {
  if (pool.started) return;
  pool.wanted = lookers < 0 ? 0 : lookers > max_lookers ? max_lookers : lookers;
}

void batch_start(lookup_batch& batch) {
  int count = batch.count;
  batch.generation = 0;
  if (lookup_threads() <= 1 || count < hand_over_least) return;
  batch.generation = ++last_generation;
  if (batch.generation == 0) batch.generation = ++last_generation;
  batch.handed_at = monotonic_ns();
  size_t slot = batch.generation & 1u;
  pool.answered[slot].store(0, std::memory_order_relaxed);
  pool.batch[slot].store(&batch, std::memory_order_relaxed);
  uint64_t word = cursor_word(batch.generation, count, 0);
  pool.pending.store(word, std::memory_order_seq_cst);
  // With the batch before it all taken, the cursor moves on to it now.
  uint64_t current = pool.cursor.load(std::memory_order_acquire);
  if (cursor_next(current) >= cursor_count(current)) move_on(current);
  pool.handed.store(batch.generation, std::memory_order_seq_cst);
  if (pool.sleepers.load(std::memory_order_seq_cst) > 0) wake_on(pool.handed, 2);
}

void batch_finish(lookup_batch& batch) {
  int count = batch.count;
  uint32_t generation = batch.generation;
  if (generation == 0) {
    for (int i = 0; i < count; ++i) answer(batch, i);
  } else {
    take_share(generation);
    // What is left is being looked up by the threads, most often for a
    // moment only.
    int64_t waited_from = monotonic_ns();
    std::atomic<uint32_t>& answered = pool.answered[generation & 1u];
    const uint32_t all = static_cast<uint32_t>(count);
    if (!watch(caller_watch_ns, [&answered, all] { return answered.load(std::memory_order_acquire) == all; })) {
      for (;;) {
        pool.caller_waits_for.store(generation, std::memory_order_seq_cst);
        uint32_t given = answered.load(std::memory_order_seq_cst);
        if (given == all) break;
        sleep_on(answered, given);
      }
      pool.caller_waits_for.store(0, std::memory_order_relaxed);
    }
    batch.generation = 0;
    judge_round(batch.handed_at, waited_from, monotonic_ns());
  }
  close_dirs(batch);
  for (int i = 0; i < count; ++i) {
    if (batch.found[i]) date_file(batch.info[i]);
  }
}

void batch_look_up(lookup_batch& batch) {
  batch_start(batch);
  batch_finish(batch);
}

bool lookups_sequential() {
  const char* value = std::getenv("PENDRIX_SEQUENTIAL");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace pendrix::platform
