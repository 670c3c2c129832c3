// SPDX-License-Identifier: GPL-2.0-or-later
// The batch lookup: every answer is the one a lookup of that path by itself
// gives, in the order the paths were added, batch after batch.
#include <gtest/gtest.h>

#include <climits>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/lookup.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// Every kind of thing a listed path can name, beside plain files of
// distinct sizes and dates.
struct lookup_tree {
  test::temp_dir dir;
  std::vector<std::string> paths;  // absolute and relative to dir
};

lookup_tree make_lookup_tree() {
  lookup_tree t{test::make_temp_dir(), {}};
  const std::string& d = t.dir.path;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f" + std::to_string(i) + ".pkt";
    test::write_file(d + "/" + name, std::string(static_cast<size_t>(i * 7), 'x'));
    test::set_mtime(d + "/" + name, 1'000'000'000LL + i * 86'400LL * 3);
    t.paths.push_back(d + "/" + name);
    t.paths.push_back(name);
  }
  EXPECT_EQ(::mkdir((d + "/folder").c_str(), 0755), 0);
  EXPECT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
  EXPECT_EQ(::symlink("f3.pkt", (d + "/link").c_str()), 0);
  EXPECT_EQ(::symlink("nowhere", (d + "/dangling").c_str()), 0);
  EXPECT_EQ(::symlink("loop", (d + "/loop").c_str()), 0);
  for (const char* other : {"folder", "fifo", "link", "dangling", "loop", "gone.pkt", "", "f1.pkt/x"}) {
    t.paths.push_back(d + "/" + other);
    t.paths.push_back(other);
  }
  return t;
}

bool same_info(const platform::file_info& a, const platform::file_info& b) {
  return a.regular == b.regular && a.size == b.size && a.dated == b.dated && a.year == b.year &&
         a.month == b.month && a.day == b.day && a.mtime == b.mtime;
}

// Fills a batch from the tree's paths, starting at `from`, every
// `unwanted`-th one kept without a lookup; returns how many were added.
int fill_batch(platform::lookup_batch& batch, const lookup_tree& t, size_t from, int count, int unwanted) {
  platform::batch_clear(batch);
  for (int i = 0; i < count && platform::batch_has_room(batch); ++i) {
    const std::string& p = t.paths[(from + static_cast<size_t>(i)) % t.paths.size()];
    platform::batch_add(batch, p.c_str(), static_cast<int>(p.size()), unwanted == 0 || i % unwanted != 0);
  }
  return batch.count;
}

void expect_answers(const platform::lookup_batch& batch, const lookup_tree& t, size_t from, int unwanted,
                    const std::string& what) {
  for (int i = 0; i < batch.count; ++i) {
    const std::string& p = t.paths[(from + static_cast<size_t>(i)) % t.paths.size()];
    ASSERT_EQ(platform::batch_path(batch, i), p) << what << " #" << i;
    platform::file_info alone;
    bool wanted = unwanted == 0 || i % unwanted != 0;
    bool found = wanted && platform::stat_file(p.c_str(), alone);
    ASSERT_EQ(batch.found[i], found) << what << ": " << p;
    if (!found) alone = platform::file_info{};
    ASSERT_TRUE(same_info(batch.info[i], alone)) << what << ": " << p;
  }
}

platform::lookup_batch batch;

TEST(BatchLookup, AnswersComeInTheOrderOfThePathsBatchAfterBatch) {
  lookup_tree t = make_lookup_tree();
  ASSERT_FALSE(t.dir.path.empty());
  char here[PATH_MAX];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(t.dir.path.c_str()), 0);
  EXPECT_GE(platform::lookup_threads(), 1);
  EXPECT_LE(platform::lookup_threads(), 4);
  // Full batches, one path, none, and sizes that leave a claim part-filled;
  // many in a row, so that a thread that wakes late for one batch meets
  // the next.
  const int sizes[] = {platform::lookup_capacity, 1, 0, 5, 3, 2, platform::lookup_capacity - 1, 17, 64};
  size_t from = 0;
  for (int round = 0; round < 300; ++round) {
    int size = sizes[round % (sizeof sizes / sizeof sizes[0])];
    int unwanted = round % 3 == 0 ? 0 : 2 + round % 5;
    fill_batch(batch, t, from, size, unwanted);
    ASSERT_EQ(batch.count, size);
    platform::batch_look_up(batch);
    expect_answers(batch, t, from, unwanted, "round " + std::to_string(round));
    from += static_cast<size_t>(size) + 1;
  }
  ASSERT_EQ(::chdir(here), 0);
  test::remove_temp_dir(t.dir);
}

TEST(BatchLookup, LongPathsFillTheTextBeforeTheCount) {
  platform::batch_clear(batch);
  const std::string longest(PATH_MAX + 50, 'a');
  int added = 0;
  while (platform::batch_has_room(batch)) {
    int index = platform::batch_add(batch, longest.c_str(), static_cast<int>(longest.size()), true);
    ASSERT_EQ(index, added++);
  }
  // Every one kept whole up to the longest path a lookup takes, and cut
  // there, and the batch full while its count has room.
  EXPECT_LT(batch.count, platform::lookup_capacity);
  EXPECT_EQ(batch.count, platform::lookup_text_size / platform::lookup_path_max);
  for (int i = 0; i < batch.count; ++i) {
    EXPECT_EQ(std::string(platform::batch_path(batch, i)), longest.substr(0, platform::lookup_path_max - 1));
  }
  platform::batch_look_up(batch);
  for (int i = 0; i < batch.count; ++i) EXPECT_FALSE(batch.found[i]);
  // Short paths fill the count first.
  platform::batch_clear(batch);
  while (platform::batch_has_room(batch)) platform::batch_add(batch, "/x", 2, true);
  EXPECT_EQ(batch.count, platform::lookup_capacity);
}

// A child made by fork has none of the pool's threads; it looks up with
// a pool of its own (the tests scan as another user that way).
TEST(BatchLookup, AForkedChildLooksUpWithAPoolOfItsOwn) {
  if (PENDRIX_TSAN_BUILD) GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a program with threads";
  lookup_tree t = make_lookup_tree();
  ASSERT_FALSE(t.dir.path.empty());
  ASSERT_GE(platform::lookup_threads(), 1);
  pid_t pid = ::fork();
  if (pid == 0) {
    bool right = true;
    for (int round = 0; round < 20 && right; ++round) {
      fill_batch(batch, t, static_cast<size_t>(round) * 7, platform::lookup_capacity, 0);
      platform::batch_look_up(batch);
      for (int i = 0; i < batch.count; ++i) {
        platform::file_info alone;
        right = right && batch.found[i] == platform::stat_file(platform::batch_path(batch, i), alone);
      }
    }
    // Its own threads run beside it (and a sanitizer's, if there is one).
    int threads = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
      while (const struct dirent* e = ::readdir(d)) threads += e->d_name[0] != '.' ? 1 : 0;
      ::closedir(d);
    }
    int lookers = platform::lookup_threads();
    bool all_there = threads == lookers + (lookers > 1 ? PENDRIX_TSAN_BUILD : 0);
    ::_exit(!right ? 1 : !all_there ? 2 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  test::remove_temp_dir(t.dir);
}

}  // namespace
}  // namespace pendrix
