#include "platform/lookup.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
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

// The pool. Its lock and conditions are plain pthread ones with static
// initialisers: the threads wait on them until the process ends, and a
// destructor run at exit must not pull them away.
struct lookup_pool {
  bool started;
  int lookers;  // the threads and the caller
  // Under `lock`: the batch that is being looked up, and its generation,
  // which counts the batches handed over.
  pthread_mutex_t lock;
  pthread_cond_t work;  // the threads wait here for the next batch
  pthread_cond_t done;  // the caller waits here for the last answers
  uint32_t generation;
  lookup_batch* batch;
  int count;
  // The next path to take, with the generation in its high half: a thread
  // that wakes late for a batch already answered takes nothing of the next.
  std::atomic<uint64_t> cursor;
  std::atomic<int> answered;
};

lookup_pool pool = {false, 1, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                    0, nullptr, 0, {0}, {0}};

void answer(lookup_batch& batch, int index) {
  if (batch.wanted[index]) {
    batch.found[index] = stat_undated(batch_path(batch, index), batch.info[index]);
  } else {
    batch.found[index] = false;
    batch.info[index] = file_info{false, 0, false, 0, 0, 0, 0};
  }
}

// Takes paths of the batch of `generation` until none is left. The thread
// that gives the last answer wakes the caller, unless it is the caller.
void take_share(lookup_batch& batch, uint32_t generation, int count, bool caller) {
  for (;;) {
    uint64_t cursor = pool.cursor.load(std::memory_order_relaxed);
    int first = 0;
    do {
      if (static_cast<uint32_t>(cursor >> 32) != generation) return;
      first = static_cast<int>(cursor & 0xffffffffu);
      if (first >= count) return;
    } while (!pool.cursor.compare_exchange_weak(cursor, cursor + claim_size, std::memory_order_acquire,
                                                std::memory_order_relaxed));
    int end = first + claim_size < count ? first + claim_size : count;
    for (int i = first; i < end; ++i) answer(batch, i);
    int taken = end - first;
    if (pool.answered.fetch_add(taken, std::memory_order_acq_rel) + taken == count && !caller) {
      pthread_mutex_lock(&pool.lock);
      pthread_cond_signal(&pool.done);
      pthread_mutex_unlock(&pool.lock);
    }
  }
}

void* looker(void*) {
  uint32_t seen = 0;
  pthread_mutex_lock(&pool.lock);
  for (;;) {
    while (pool.generation == seen) pthread_cond_wait(&pool.work, &pool.lock);
    seen = pool.generation;
    lookup_batch* batch = pool.batch;
    int count = pool.count;
    pthread_mutex_unlock(&pool.lock);
    take_share(*batch, seen, count, false);
    pthread_mutex_lock(&pool.lock);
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

void start_pool() {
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

void batch_look_up(lookup_batch& batch) {
  int count = batch.count;
  if (lookup_threads() == 1 || count <= 1) {
    for (int i = 0; i < count; ++i) answer(batch, i);
  } else {
    pthread_mutex_lock(&pool.lock);
    uint32_t generation = ++pool.generation;
    pool.batch = &batch;
    pool.count = count;
    pool.answered.store(0, std::memory_order_relaxed);
    pool.cursor.store(static_cast<uint64_t>(generation) << 32, std::memory_order_relaxed);
    pthread_cond_broadcast(&pool.work);
    pthread_mutex_unlock(&pool.lock);
    take_share(batch, generation, count, true);
    if (pool.answered.load(std::memory_order_acquire) != count) {
      pthread_mutex_lock(&pool.lock);
      while (pool.answered.load(std::memory_order_acquire) != count) pthread_cond_wait(&pool.done, &pool.lock);
      pthread_mutex_unlock(&pool.lock);
    }
  }
  for (int i = 0; i < count; ++i) {
    if (batch.found[i]) date_file(batch.info[i]);
  }
}

bool lookups_sequential() {
  const char* value = std::getenv("PENDRIX_SEQUENTIAL");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace pendrix::platform
