// SPDX-License-Identifier: GPL-2.0-or-later
/* Preloaded into the built program by the fault tests, this library makes
 * things happen at exact points of a run: when the program looks up, opens
 * or renames onto a given path, it truncates or deletes a file, creates a
 * marker, pauses, stops there until told to go on, or makes that one call
 * fail. The points are the lines of the file named by PENDRIX_FAULT_PLAN:
 *
 *   <call> TAB <path as the program gives it> TAB <action> TAB <path acted on>
 *
 * Calls: stat (a lookup of a name in a directory opened with O_PATH counts
 * as one of the directory's path, "/" and the name), open, rename (its path
 * is the one renamed onto), link and
 * linkfd (a link of a descriptor itself, AT_EMPTY_PATH; the path is the new
 * name; link is every other hard link, by link or linkat), and readdir, whose path is the directory's own, every link and
 * "." resolved (as realpath gives it). For readdir the one action is fail:
 * the listing gives as many entries as the fourth field says ("." and ".."
 * not counted, wherever they come), and then fails with EIO, as a damaged disk or a lost NFS
 * server makes it do part-way.
 * Actions: truncate cuts the second path to 0 bytes; delete removes it (a
 * file, or an empty directory); fifo puts a FIFO in its place; mark creates
 * it; pause waits a fifth of a
 * second, so that the program's screen, which is redrawn at most every 1/25
 * of a second, shows the next thing it draws; stall writes the program's
 * process id into the second path and waits until that file is removed or
 * a signal comes; fail makes the call itself fail with EIO, unsupported
 * with EOPNOTSUPP (as a file system without unnamed files does for
 * O_TMPFILE), missing with ENOENT (as a kernel does for a linkfd that an
 * unprivileged process may not make); always_fail makes every such call
 * fail with EIO, not only the first. An action led by "after_"
 * (after_stall) comes once the real call has returned, for open only. A
 * path ending in '*' stands for every path that begins with what comes
 * before it. Each line acts once (but always_fail), and every line for a call and path acts,
 * in the order of the plan. The program looks files up from several
 * threads at once: the plan is carried out by one of them at a time, and
 * the others wait meanwhile. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Paths longer than PATH_MAX can be watched too, for the tests of overlong
 * listed paths. */
enum { max_steps = 16, max_path = 12288 };

struct step {
  char call[8];
  char at[max_path];
  char action[16];
  char target[max_path];
  int done;
};

static struct step steps[max_steps];
static int step_count = -1;

typedef int open_fn(const char*, int, ...);
typedef int stat_fn(const char* restrict, struct stat* restrict);
typedef int fstatat_fn(int, const char* restrict, struct stat* restrict, int);
typedef int close_fn(int);
typedef int rename_fn(const char*, const char*);
typedef int linkat_fn(int, const char*, int, const char*, int);

/* The next definition of a function, past this library. ISO C has no cast
 * from the object pointer that dlsym gives to a function pointer, so the
 * pointer's bytes are copied instead, as POSIX allows. */
static void next_symbol(const char* name, void* fn, size_t size) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(fn, &found, size);
}

static open_fn* next_open(void) {
  static open_fn* real_open;
  if (real_open == NULL) next_symbol("open", &real_open, sizeof real_open);
  return real_open;
}

/* Copies a field of the plan, cut to its storage. */
static void copy_field(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

static void load_plan(void) {
  step_count = 0;
  const char* plan = getenv("PENDRIX_FAULT_PLAN");
  if (plan == NULL) return;
  FILE* f = fopen(plan, "r");
  if (f == NULL) return;
  static char line[2 * max_path + 32];
  while (step_count < max_steps && fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    char* at = strchr(line, '\t');
    if (at == NULL) continue;
    *at++ = '\0';
    char* action = strchr(at, '\t');
    if (action == NULL) continue;
    *action++ = '\0';
    char* target = strchr(action, '\t');
    if (target == NULL) continue;
    *target++ = '\0';
    struct step* s = &steps[step_count++];
    copy_field(s->call, sizeof s->call, line);
    copy_field(s->at, sizeof s->at, at);
    copy_field(s->action, sizeof s->action, action);
    copy_field(s->target, sizeof s->target, target);
    s->done = 0;
  }
  fclose(f);
}

/* Through the next open, not this library's, so that making a marker is
 * never itself a point of the plan. */
static void write_text(const char* path, const char* text) {
  int fd = next_open()(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text, strlen(text));
  (void)ignored;
  close(fd);
}

static void nap(long milliseconds) {
  struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  nanosleep(&t, NULL);
}

/* Waits until the test removes the marker or a handled signal cuts the
 * sleep short, half a minute at the most, so that a test that never lets
 * the program go on fails instead of hanging. */
static void stall(const char* marker) {
  char pid[32];
  snprintf(pid, sizeof pid, "%ld\n", (long)getpid());
  write_text(marker, pid);
  for (int i = 0; i < 3000; ++i) {
    if (access(marker, F_OK) != 0) return;
    struct timespec hundredth = {0, 10 * 1000 * 1000};
    if (nanosleep(&hundredth, NULL) != 0 && errno == EINTR) return;
  }
}

static pthread_mutex_t plan_lock = PTHREAD_MUTEX_INITIALIZER;

static int path_matches(const char* at, const char* path) {
  size_t n = strlen(at);
  if (n > 0 && at[n - 1] == '*') return strncmp(at, path, n - 1) == 0;
  return strcmp(at, path) == 0;
}

/* Carries out the plan's lines for a path, those led by "after_" when
 * `after` is set and the others when not; gives the errno the call is to
 * fail with, or 0. */
static int act_locked(const char* call, const char* path, int after) {
  if (step_count < 0) load_plan();
  if (path == NULL) return 0;
  int saved = errno;
  int failing = 0;
  for (int i = 0; i < step_count; ++i) {
    struct step* s = &steps[i];
    int is_after = strncmp(s->action, "after_", 6) == 0;
    if (s->done || is_after != after || strcmp(s->call, call) != 0 || !path_matches(s->at, path)) continue;
    const char* action = s->action + (is_after ? 6 : 0);
    s->done = strcmp(action, "always_fail") != 0;
    if (strcmp(action, "truncate") == 0) {
      int ignored = truncate(s->target, 0);
      (void)ignored;
    } else if (strcmp(action, "delete") == 0) {
      if (unlink(s->target) != 0) rmdir(s->target);
    } else if (strcmp(action, "fifo") == 0) {
      unlink(s->target);
      mkfifo(s->target, 0644);
    } else if (strcmp(action, "mark") == 0) {
      write_text(s->target, "");
    } else if (strcmp(action, "pause") == 0) {
      nap(200);
    } else if (strcmp(action, "stall") == 0) {
      stall(s->target);
    } else if (strcmp(action, "fail") == 0 || strcmp(action, "always_fail") == 0) {
      failing = EIO;
    } else if (strcmp(action, "unsupported") == 0) {
      failing = EOPNOTSUPP;
    } else if (strcmp(action, "missing") == 0) {
      failing = ENOENT;
    }
  }
  errno = saved;
  return failing;
}

static int act_when(const char* call, const char* path, int after) {
  pthread_mutex_lock(&plan_lock);
  int failing = act_locked(call, path, after);
  pthread_mutex_unlock(&plan_lock);
  return failing;
}

static int act(const char* call, const char* path) { return act_when(call, path, 0); }

int stat(const char* restrict path, struct stat* restrict out) {
  static stat_fn* real_stat;
  pthread_mutex_lock(&plan_lock);
  if (real_stat == NULL) next_symbol("stat", &real_stat, sizeof real_stat);
  pthread_mutex_unlock(&plan_lock);
  int failing = act("stat", path);
  if (failing != 0) {
    errno = failing;
    return -1;
  }
  return real_stat(path, out);
}

/* The paths that descriptors opened with O_PATH were opened by, so that a
 * lookup in one is seen as one of the whole path. They have a lock of
 * their own: the plan's actions close files while they hold theirs. */
enum { max_dir_fds = 4096 };
static char* dir_paths[max_dir_fds];
static pthread_mutex_t dir_lock = PTHREAD_MUTEX_INITIALIZER;

static void keep_dir_path(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= max_dir_fds) return;
  pthread_mutex_lock(&dir_lock);
  free(dir_paths[fd]);
  dir_paths[fd] = (flags & O_PATH) != 0 ? strdup(path) : NULL;
  pthread_mutex_unlock(&dir_lock);
}

int close(int fd) {
  static close_fn* real_close;
  pthread_mutex_lock(&dir_lock);
  if (real_close == NULL) next_symbol("close", &real_close, sizeof real_close);
  if (fd >= 0 && fd < max_dir_fds) {
    free(dir_paths[fd]);
    dir_paths[fd] = NULL;
  }
  pthread_mutex_unlock(&dir_lock);
  return real_close(fd);
}

int fstatat(int dir_fd, const char* restrict name, struct stat* restrict out, int flags) {
  static fstatat_fn* real_fstatat;
  char path[max_path];
  int known = 0;
  pthread_mutex_lock(&dir_lock);
  if (real_fstatat == NULL) next_symbol("fstatat", &real_fstatat, sizeof real_fstatat);
  if (dir_fd >= 0 && dir_fd < max_dir_fds && dir_paths[dir_fd] != NULL && name[0] != '/') {
    const char* dir = dir_paths[dir_fd];
    size_t n = strlen(dir);
    snprintf(path, sizeof path, "%s%s%s", dir, n > 0 && dir[n - 1] == '/' ? "" : "/", name);
    known = 1;
  }
  pthread_mutex_unlock(&dir_lock);
  int failing = known ? act("stat", path) : 0;
  if (failing != 0) {
    errno = failing;
    return -1;
  }
  return real_fstatat(dir_fd, name, out, flags);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  int failing = act("open", path);
  if (failing != 0) {
    errno = failing;
    return -1;
  }
  int fd = next_open()(path, flags, mode);
  int error = errno;
  keep_dir_path(fd, path, flags);
  act_when("open", path, 1);
  errno = error;
  return fd;
}

/* Built with _FORTIFY_SOURCE, the program opens a file whose flags are
   known only when it runs through glibc's checked __open_2 rather than
   open, so the plan has to catch that entry too. */
int __open_2(const char* path, int flags) {
  if (act("open", path)) {
    errno = EIO;
    return -1;
  }
  int fd = next_open()(path, flags);
  int error = errno;
  keep_dir_path(fd, path, flags);
  errno = error;
  return fd;
}

int rename(const char* from, const char* to) {
  static rename_fn* real_rename;
  if (real_rename == NULL) next_symbol("rename", &real_rename, sizeof real_rename);
  int failing = act("rename", to);
  if (failing != 0) {
    errno = failing;
    return -1;
  }
  return real_rename(from, to);
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static linkat_fn* real_linkat;
  if (real_linkat == NULL) next_symbol("linkat", &real_linkat, sizeof real_linkat);
  int failing = act((flags & AT_EMPTY_PATH) != 0 ? "linkfd" : "link", to);
  if (failing != 0) {
    errno = failing;
    return -1;
  }
  return real_linkat(from_dir, from, to_dir, to, flags);
}

/* The directories open for listing, by their resolved paths, and the
 * entries each has given so far. */
enum { max_listings = 64 };
struct listing {
  DIR* dir;
  long given;
  char path[PATH_MAX];
};
static struct listing listings[max_listings];

typedef DIR* opendir_fn(const char*);
typedef int closedir_fn(DIR*);
typedef struct dirent* readdir_fn(DIR*);

DIR* opendir(const char* path) {
  static opendir_fn* real_opendir;
  if (real_opendir == NULL) next_symbol("opendir", &real_opendir, sizeof real_opendir);
  DIR* d = real_opendir(path);
  if (d == NULL) return d;
  int error = errno;
  pthread_mutex_lock(&plan_lock);
  for (int i = 0; i < max_listings; ++i) {
    if (listings[i].dir != NULL) continue;
    if (realpath(path, listings[i].path) == NULL) listings[i].path[0] = '\0';
    listings[i].dir = d;
    listings[i].given = 0;
    break;
  }
  pthread_mutex_unlock(&plan_lock);
  errno = error;
  return d;
}

int closedir(DIR* d) {
  static closedir_fn* real_closedir;
  if (real_closedir == NULL) next_symbol("closedir", &real_closedir, sizeof real_closedir);
  pthread_mutex_lock(&plan_lock);
  for (int i = 0; i < max_listings; ++i) {
    if (listings[i].dir == d) listings[i].dir = NULL;
  }
  pthread_mutex_unlock(&plan_lock);
  return real_closedir(d);
}

/* Whether the listing of d is to fail now. */
static int listing_fails(DIR* d) {
  pthread_mutex_lock(&plan_lock);
  if (step_count < 0) load_plan();
  int failing = 0;
  for (int i = 0; i < max_listings; ++i) {
    if (listings[i].dir != d) continue;
    for (int k = 0; k < step_count; ++k) {
      struct step* s = &steps[k];
      if (s->done || strcmp(s->call, "readdir") != 0 || strcmp(s->action, "fail") != 0 ||
          !path_matches(s->at, listings[i].path) || listings[i].given < atol(s->target)) {
        continue;
      }
      s->done = 1;
      failing = 1;
      /* One failure per call: a second line is for a later listing. */
      break;
    }
    break;
  }
  pthread_mutex_unlock(&plan_lock);
  return failing;
}

/* Counts an entry that the listing of d gave. */
static void count_entry(DIR* d, const struct dirent* e) {
  if (e == NULL || strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) return;
  pthread_mutex_lock(&plan_lock);
  for (int i = 0; i < max_listings; ++i) {
    if (listings[i].dir == d) ++listings[i].given;
  }
  pthread_mutex_unlock(&plan_lock);
}

static struct dirent* list_next(const char* name, readdir_fn** real, DIR* d) {
  if (*real == NULL) next_symbol(name, real, sizeof *real);
  if (listing_fails(d)) {
    errno = EIO;
    return NULL;
  }
  struct dirent* e = (*real)(d);
  int error = errno;
  count_entry(d, e);
  errno = error;
  return e;
}

static readdir_fn* real_readdir;
static readdir_fn* real_readdir64;
struct dirent* readdir(DIR* d) { return list_next("readdir", &real_readdir, d); }
struct dirent64* readdir64(DIR* d) { return (struct dirent64*)(void*)list_next("readdir64", &real_readdir64, d); }
