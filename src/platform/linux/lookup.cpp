// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/lookup.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace pendrix::platform {

void batch_clear(lookup_batch& batch) {
  batch.count = 0;
  batch.used = 0;
}

bool batch_has_room(const lookup_batch& batch) {
  return batch.count < lookup_capacity && batch.used + lookup_path_max <= lookup_text_size;
}

int batch_add(lookup_batch& batch, const char* path, int length, bool wanted) {
  if (length > lookup_path_max - 1) length = lookup_path_max - 1;
  int index = batch.count++;
  batch.start[index] = batch.used;
  batch.wanted[index] = wanted;
  std::memcpy(batch.text + batch.used, path, static_cast<size_t>(length));
  batch.text[batch.used + length] = '\0';
  batch.used += length + 1;
  return index;
}

const char* batch_path(const lookup_batch& batch, int index) { return batch.text + batch.start[index]; }

namespace {

// More lookers than four gained nothing where it was measured: the file
// system's own locks and the caller's reading of the flow files are the
// limit by then.
constexpr int max_lookers = 4;
// Lookers take paths a few at a time, so that they seldom meet on the
// cursor, and yet one slow lookup on a cold disk holds back few others.
constexpr int claim_size = 4;
// The threads do nothing but stat, which takes little stack.
constexpr size_t looker_stack = 256 * 1024;

// The pool. Its lock and condition are plain pthread ones with static
// initialisers: the threads wait on them until the process ends, and a
// destructor run at exit must not pull them away.
struct lookup_pool {
  bool started;
  int lookers;  // the threads and the caller
  // The batch being looked up, in one word: its generation (which counts
  // the batches handed over) in the high half, then its count and the next
  // path to take. Whoever takes paths does so by changing the whole word,
  // so a thread that wakes late for a batch already answered takes nothing
  // of the next.
  std::atomic<uint64_t> cursor;
  std::atomic<lookup_batch*> batch;
  std::atomic<int> answered;
  // Threads asleep on `work`, and whether the caller sleeps on `done`.
  std::atomic<int> sleepers;
  std::atomic<bool> caller_asleep;
  pthread_mutex_t lock;
  pthread_cond_t work;
  pthread_cond_t done;
};

lookup_pool pool = {false, 1, {0}, {nullptr}, {0}, {0}, {false}, PTHREAD_MUTEX_INITIALIZER,
                    PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};

// Whether the batch handed over last went to the pool's threads, or is left
// to batch_finish on the caller's thread.
bool handed_over;

uint64_t cursor_word(uint32_t generation, int count, int next) {
  return static_cast<uint64_t>(generation) << 32 | static_cast<uint64_t>(count) << 16 |
         static_cast<uint64_t>(next);
}
int cursor_count(uint64_t word) { return static_cast<int>(word >> 16 & 0xffffu); }
int cursor_next(uint64_t word) { return static_cast<int>(word & 0xffffu); }
static_assert(lookup_capacity + claim_size < 0x10000, "a batch's count and cursor fit 16 bits");

// Waking a thread that sleeps costs far more than a lookup, on a virtual
// machine above all, and batches come every few hundred microseconds: a
// looker that runs out of paths watches for the next batch a while first,
// and the caller for the last answers.
constexpr int64_t watch_ns = 100'000;

int64_t monotonic_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Spins until done() or watch_ns have passed; true when done() came.
template <typename Done>
bool watch(Done done) {
  int64_t until = monotonic_ns() + watch_ns;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (monotonic_ns() >= until) return false;
  }
}

void answer(lookup_batch& batch, int index) {
  if (batch.wanted[index]) {
    batch.found[index] = stat_undated(batch_path(batch, index), batch.info[index]);
  } else {
    batch.found[index] = false;
    batch.info[index] = file_info{};
  }
}

// Takes paths of the batch in the cursor until none is left; false when
// there was none to take. The thread that gives the last answer wakes the
// caller if it sleeps.
bool take_share() {
  bool took = false;
  for (;;) {
    uint64_t word = pool.cursor.load(std::memory_order_acquire);
    lookup_batch* batch = nullptr;
    int first = 0, count = 0;
    do {
      count = cursor_count(word);
      first = cursor_next(word);
      if (first >= count) return took;
      batch = pool.batch.load(std::memory_order_acquire);
    } while (!pool.cursor.compare_exchange_weak(word, word + claim_size, std::memory_order_acq_rel,
                                                std::memory_order_acquire));
    took = true;
    int end = first + claim_size < count ? first + claim_size : count;
    for (int i = first; i < end; ++i) answer(*batch, i);
    int taken = end - first;
    if (pool.answered.fetch_add(taken, std::memory_order_acq_rel) + taken == count &&
        pool.caller_asleep.load(std::memory_order_seq_cst)) {
      pthread_mutex_lock(&pool.lock);
      pthread_cond_signal(&pool.done);
      pthread_mutex_unlock(&pool.lock);
    }
  }
}

void* looker(void*) {
  for (;;) {
    uint64_t seen = pool.cursor.load(std::memory_order_acquire);
    if (take_share()) continue;
    if (watch([seen] { return pool.cursor.load(std::memory_order_relaxed) != seen; })) continue;
    pthread_mutex_lock(&pool.lock);
    pool.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (pool.cursor.load(std::memory_order_seq_cst) == seen) pthread_cond_wait(&pool.work, &pool.lock);
    pool.sleepers.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&pool.lock);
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
// pool it cannot reach (whose lock a thread may have held just then) and
// starts one of its own if it looks anything up.
void forget_pool_in_child() {
  pool.started = false;
  pool.lookers = 1;
  pool.cursor.store(0);
  pool.answered.store(0);
  pool.sleepers.store(0);
  pool.caller_asleep.store(false);
  handed_over = false;
  pthread_mutex_init(&pool.lock, nullptr);
  pthread_cond_init(&pool.work, nullptr);
  pthread_cond_init(&pool.done, nullptr);
}

void start_pool() {
  static bool fork_handled = false;
  if (!fork_handled) fork_handled = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
  pool.started = true;
  int wanted = usable_cpus();
  if (wanted > max_lookers) wanted = max_lookers;
  if (wanted <= 1) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, looker_stack);
  // Signals are the caller's thread's to take: its handlers give the
  // terminal back and end the run.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (int i = 1; i < wanted; ++i) {
    pthread_t thread;
    // A thread that cannot be had leaves a smaller pool, which only looks
    // up more slowly.
    if (pthread_create(&thread, &attr, looker, nullptr) != 0) break;
    ++pool.lookers;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

int lookup_threads() {
  if (!pool.started) start_pool();
  return pool.lookers;
}

void batch_start(lookup_batch& batch) {
  int count = batch.count;
  handed_over = lookup_threads() > 1 && count > 1;
  if (!handed_over) return;
  static uint32_t generation;
  pool.answered.store(0, std::memory_order_relaxed);
  pool.batch.store(&batch, std::memory_order_relaxed);
  pool.cursor.store(cursor_word(++generation, count, 0), std::memory_order_seq_cst);
  if (pool.sleepers.load(std::memory_order_seq_cst) > 0) {
    pthread_mutex_lock(&pool.lock);
    pthread_cond_broadcast(&pool.work);
    pthread_mutex_unlock(&pool.lock);
  }
}

void batch_finish(lookup_batch& batch) {
  int count = batch.count;
  if (!handed_over) {
    for (int i = 0; i < count; ++i) answer(batch, i);
  } else {
    take_share();
    // What is left is being looked up by the threads, most often for a
    // moment only.
    if (!watch([count] { return pool.answered.load(std::memory_order_acquire) == count; })) {
      pthread_mutex_lock(&pool.lock);
      pool.caller_asleep.store(true, std::memory_order_seq_cst);
      while (pool.answered.load(std::memory_order_seq_cst) != count) pthread_cond_wait(&pool.done, &pool.lock);
      pool.caller_asleep.store(false, std::memory_order_relaxed);
      pthread_mutex_unlock(&pool.lock);
    }
    handed_over = false;
  }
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
