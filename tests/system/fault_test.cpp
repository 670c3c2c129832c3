// SPDX-License-Identifier: GPL-2.0-or-later
// Faults that a real outbound and a real terminal bring, through the built
// program: entries of every kind named like flow files or point
// directories, files that vanish or shrink while the scan reads them, paths
// and lines far beyond any buffer, tables filled past their end, control
// sequences in names shown on a terminal, and signals in the middle of a
// run. Every run must end by itself without crashing, and leave everything
// that was there before it as it was.
//
// The preloaded library of tests/fault/ makes things happen at exact points
// of a run (see its head comment), so that no test depends on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

// A bound far above what any run here needs. It only keeps a run that
// blocks from hanging the suite; a run that reaches it fails its test.
constexpr auto run_bound = std::chrono::seconds(60);

struct plan_step {
  std::string call;    // stat, open or rename
  std::string at;      // the path as the program gives it to the call
  std::string action;  // truncate, delete, fifo, mark, pause, stall or fail
  std::string target;
};

// An outbound in a temporary directory: zone 2 in out/, further zones in
// out.001 and so on beside it, the report in hold.txt, and a previous
// report there already.
struct outbound {
  temp_dir root;
  std::string out;
  std::string cfg;
  std::string report;
  std::string plan;
  std::string err;
};

const char previous_report[] = "the report of the run before\r\n";

// `extra` comes first, so that its keywords win over the defaults.
outbound make_outbound(const std::string& extra = "") {
  outbound o{make_temp_dir(), "", "", "", "", ""};
  o.out = o.root.path + "/out";
  o.cfg = o.root.path + "/pendrix.cfg";
  o.report = o.root.path + "/hold.txt";
  o.plan = o.root.path + "/plan.txt";
  o.err = o.root.path + "/stderr.txt";
  ::mkdir(o.out.c_str(), 0755);
  write_file(o.cfg, extra + "OUTBOUND " + o.out + "\nMAINAKA 2:500/1\nASCFILE " + o.report +
                        "\nMAXZONE 3\n");
  write_file(o.report, previous_report);
  write_file(o.plan, "");
  return o;
}

void write_plan(const outbound& o, const std::vector<plan_step>& steps) {
  std::string text;
  for (const plan_step& s : steps) text += s.call + "\t" + s.at + "\t" + s.action + "\t" + s.target + "\n";
  write_file(o.plan, text);
}

// The environment that preloads the fault library with the outbound's plan.
// The sanitizer runtime wants to be loaded before everything else; here the
// fault library is, on purpose, and it needs nothing of the runtime.
std::vector<std::pair<std::string, std::string>> preload_env(const outbound& o) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  return {{"LD_PRELOAD", PENDRIX_FAULT_SHIM},
          {"PENDRIX_FAULT_PLAN", o.plan},
          {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

struct run_end {
  bool blocked;  // still running at the bound, and then killed
  int status;    // exit status, 128 + n for signal n
  std::string err;
};

// Starts the program on the outbound's configuration from its root, stdin
// and stdout not a terminal, with the fault library and its plan; with a
// file size limit when `fsize` is not 0.
// With `json`, the run is given --json and its stdout goes to json_out.
std::string json_out(const outbound& o) { return o.root.path + "/stdout.json"; }

pid_t start_program(const outbound& o, long fsize = 0, bool json = false) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    int err_fd = ::open(o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out_fd = json ? ::open(json_out(o).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : null_fd;
    if (null_fd < 0 || err_fd < 0 || out_fd < 0 || ::chdir(o.root.path.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (fsize != 0) {
      struct rlimit limit = {static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [name, value] : preload_env(o)) ::setenv(name.c_str(), value.c_str(), 1);
    if (json) ::execl(PENDRIX_BINARY, "pendrix", "--json", o.cfg.c_str(), static_cast<char*>(nullptr));
    ::execl(PENDRIX_BINARY, "pendrix", o.cfg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the run to end, up to the bound.
run_end wait_program(const outbound& o, pid_t pid) {
  run_end end{false, -1, ""};
  if (pid < 0) return end;
  int raw = 0;
  auto give_up = std::chrono::steady_clock::now() + run_bound;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      end.blocked = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  end.err = read_file(o.err);
  return end;
}

run_end run_program(const outbound& o, long fsize = 0) { return wait_program(o, start_program(o, fsize)); }

// Every entry below a directory by its relative path: its kind, and a
// file's bytes or a link's target, so that a change or a loss shows.
using tree = std::map<std::string, std::string>;

void add_tree(const std::string& base, const std::string& rel, tree& t) {
  DIR* d = ::opendir((base + rel).c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    std::string path = rel + "/" + name;
    struct stat st;
    if (::lstat((base + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      t[path] = "directory";
      add_tree(base, path, t);
    } else if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX] = {};
      ssize_t n = ::readlink((base + path).c_str(), target, sizeof target - 1);
      t[path] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISFIFO(st.st_mode)) {
      t[path] = "FIFO";
    } else {
      t[path] = "file " + read_file(base + path);
    }
  }
}

// The outbound's whole tree, the files of the run itself left out: the
// report, the lock file that stays beside it, the fault plan and stderr.
tree tree_of(const outbound& o) {
  tree t;
  add_tree(o.root.path, "", t);
  for (const char* own : {"/hold.txt", "/hold.txt.lock", "/plan.txt", "/stderr.txt"}) t.erase(own);
  return t;
}

// What the tree must be after a run whose plan did these things.
tree after_plan(tree t, const outbound& o, const std::vector<plan_step>& steps) {
  for (const plan_step& s : steps) {
    if (s.target.rfind(o.root.path, 0) != 0) continue;
    std::string rel = s.target.substr(o.root.path.size());
    if (s.action == "delete") t.erase(rel);
    if (s.action == "truncate" && t.count(rel) != 0) t[rel] = "file ";
    if (s.action == "fifo") t[rel] = "FIFO";
  }
  return t;
}

// Differences of two trees, one line each; empty when they are the same.
std::string tree_changes(const tree& before, const tree& after) {
  std::string changes;
  auto shown = [](const std::string& what) { return what.substr(0, 60); };
  for (const auto& [path, what] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changes += "lost " + path + "\n";
    } else if (it->second != what) {
      changes += "changed " + path + ": " + shown(what) + " -> " + shown(it->second) + "\n";
    }
  }
  for (const auto& [path, what] : after) {
    if (before.count(path) == 0) changes += "new " + path + ": " + shown(what) + "\n";
  }
  return changes;
}

// The rows of a hold report, read from the columns of its fixed layout:
// address from column 1, days from 40, flags from 47, files from 57 and
// bytes from 66, in lines of 80 bytes, CR LF included.
std::vector<row> report_rows(const std::string& path) {
  std::string text = read_file(path);
  std::vector<row> rows;
  for (size_t at = 0; at + 80 <= text.size(); at += 80) {
    std::string line = text.substr(at, 78);
    if (line[5] != ':' || line[10] != '/') continue;
    auto number = [&](size_t from, size_t width) { return std::atoll(line.substr(from, width).c_str()); };
    fido_addr a{static_cast<int16_t>(number(1, 4)), static_cast<int16_t>(number(6, 4)),
                static_cast<int16_t>(number(11, 4)),
                static_cast<int16_t>(line[15] == '.' ? number(16, 4) : 0)};
    rows.push_back(row{addr_text(a), static_cast<int32_t>(number(57, 6)), number(66, 10),
                       static_cast<int>(number(40, 4)), line.substr(47, 8)});
  }
  return rows;
}

// A run that ended by itself, well, with nothing said.
void expect_clean_end(const run_end& end, const std::string& what) {
  EXPECT_FALSE(end.blocked) << what << ": the run did not end";
  EXPECT_EQ(end.status, 0) << what;
  EXPECT_EQ(end.err, "") << what;
}

enum class entry_kind { fifo, directory, dangling_link, link_loop, plain_file };

void make_entry(const std::string& path, entry_kind kind) {
  switch (kind) {
    case entry_kind::fifo: ::mkfifo(path.c_str(), 0644); break;
    case entry_kind::directory: ::mkdir(path.c_str(), 0755); break;
    case entry_kind::dangling_link: EXPECT_EQ(::symlink("nowhere", path.c_str()), 0); break;
    case entry_kind::link_loop: EXPECT_EQ(::symlink(path.c_str(), path.c_str()), 0); break;
    case entry_kind::plain_file: write_file(path, "0064000a.hlo\n"); break;
  }
}

// The outbound that every case of special entries adds one to: a node flow
// file, a point directory with one, and a zone 1 directory with one.
void write_plain_outbound(const outbound& o) {
  write_file(o.out + "/a.pkt", std::string(10, 'a'));
  write_file(o.out + "/c.pkt", std::string(30, 'c'));
  write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\r\n");
  write_file(o.out + "/01f40064.pnt/00000007.clo", o.out + "/c.pkt\n");
  write_file(o.root.path + "/out.001/00c80014.hlo", o.out + "/c.pkt\n");
}

const std::vector<row> plain_rows = {
    {"1:200/20.0", 1, 30, 0, "----H --"},
    {"2:100/10.0", 1, 10, 0, "----H --"},
    {"2:500/100.7", 1, 30, 0, "C---- --"},
};

TEST(FaultEntries, SpecialFilesNamedLikeFlowFilesOrPointDirectoriesArePassedOver) {
  const struct {
    const char* what;
    const char* where;  // below the root
    entry_kind kind;
    bool listed;  // named by a line of the node flow file as well
  } cases[] = {
      {"a FIFO named like a flow file", "out/00c80014.hlo", entry_kind::fifo, false},
      {"a directory named like a flow file", "out/00c80014.hlo", entry_kind::directory, false},
      {"a dangling link named like a flow file", "out/00c80014.hlo", entry_kind::dangling_link, false},
      {"a link to itself named like a flow file", "out/00c80014.hlo", entry_kind::link_loop, false},
      {"a FIFO named like a point directory", "out/00c80014.pnt", entry_kind::fifo, false},
      {"a plain file named like a point directory", "out/00c80014.pnt", entry_kind::plain_file, false},
      {"a dangling link named like a point directory", "out/00c80014.pnt", entry_kind::dangling_link,
       false},
      {"a link to itself named like a point directory", "out/00c80014.pnt", entry_kind::link_loop, false},
      {"a FIFO named like a point's flow file", "out/01f40064.pnt/00000008.hlo", entry_kind::fifo, false},
      {"a directory named like a point's flow file", "out/01f40064.pnt/00000008.hlo",
       entry_kind::directory, false},
      {"a dangling link named like a point's flow file", "out/01f40064.pnt/00000008.hlo",
       entry_kind::dangling_link, false},
      {"a FIFO named like a zone directory", "out.002", entry_kind::fifo, false},
      {"a plain file named like a zone directory", "out.002", entry_kind::plain_file, false},
      {"a dangling link named like a zone directory", "out.002", entry_kind::dangling_link, false},
      {"a listed FIFO", "out/listed", entry_kind::fifo, true},
      {"a listed directory", "out/listed", entry_kind::directory, true},
      {"a listed dangling link", "out/listed", entry_kind::dangling_link, true},
      {"a listed link to itself", "out/listed", entry_kind::link_loop, true},
  };
  for (const auto& c : cases) {
    outbound o = make_outbound();
    write_plain_outbound(o);
    std::string path = o.root.path + "/" + c.where;
    make_entry(path, c.kind);
    std::vector<row> want = plain_rows;
    if (c.listed) {
      write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\r\n" + path + "\r\n");
      // Named but neither a size nor an age: one more file, no bytes.
      want[1].files = 2;
    }
    tree before = tree_of(o);
    run_end end = run_program(o);
    expect_clean_end(end, c.what);
    EXPECT_EQ(report_rows(o.report), want) << c.what;
    EXPECT_EQ(tree_changes(before, tree_of(o)), "") << c.what;
    remove_temp_dir(o.root);
  }
}

// The outbound of the cases where things go while the scan runs: a node
// flow file far longer than any read buffer, three short ones in zone 2, a
// point directory and a zone 1 directory, each with its own listed files.
struct moving_outbound {
  outbound o;
  std::string big;  // the long node flow file
  int big_lines;
};

moving_outbound make_moving_outbound() {
  moving_outbound m{make_outbound(), "", 3000};
  const outbound& o = m.o;
  m.big = o.out + "/0064000a.hlo";
  for (const auto& [name, size] : {std::pair{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}}) {
    write_file(o.out + "/" + name + ".pkt", std::string(static_cast<size_t>(size), name[0]));
  }
  std::string big_text;
  for (int i = 0; i < m.big_lines; ++i) big_text += o.out + "/a.pkt\n";
  write_file(m.big, big_text);
  write_file(o.out + "/00c80014.hlo", o.out + "/b.pkt\n");
  write_file(o.out + "/01f40064.pnt/00000007.hlo", o.out + "/c.pkt\n");
  write_file(o.root.path + "/out.001/0064000a.hlo", o.out + "/d.pkt\n");
  return m;
}

TEST(FaultMoving, FilesAndDirectoriesThatGoWhileTheScanRuns) {
  struct moving_case {
    const char* what;
    std::function<std::vector<plan_step>(const moving_outbound&)> plan;
    // The rows other than the long flow file's, and that one's file count
    // bounds (0 and 0 when it has no row).
    std::vector<row> others;
    int big_min, big_max;
  };
  auto at_a = [](const moving_outbound& m) { return m.o.out + "/a.pkt"; };
  auto at_c = [](const moving_outbound& m) { return m.o.out + "/c.pkt"; };
  auto at_d = [](const moving_outbound& m) { return m.o.out + "/d.pkt"; };
  const std::vector<row> all_others = {
      {"1:100/10.0", 1, 40, 0, "----H --"},
      {"2:200/20.0", 1, 20, 0, "----H --"},
      {"2:500/100.7", 1, 30, 0, "----H --"},
  };
  const moving_case cases[] = {
      // What the reader has not read yet is gone; what it has read counts.
      {"the flow file being read is cut to nothing",
       [&](const moving_outbound& m) { return std::vector<plan_step>{{"stat", at_a(m), "truncate", m.big}}; },
       all_others, 1, 3000},
      // An open file is read to its end even when its name is gone.
      {"the flow file being read is deleted",
       [&](const moving_outbound& m) { return std::vector<plan_step>{{"stat", at_a(m), "delete", m.big}}; },
       all_others, 3000, 3000},
      {"a listed file goes just before it is looked up",
       [&](const moving_outbound& m) { return std::vector<plan_step>{{"stat", at_c(m), "delete", at_c(m)}}; },
       {all_others[0], all_others[1], {"2:500/100.7", 1, 0, 0, "----H --"}}, 3000, 3000},
      // Each of two flow files deletes the other as it is opened: the one
      // found first is read, the other is gone by the time it is opened.
      {"a flow file goes between the listing and its opening",
       [](const moving_outbound& m) {
         return std::vector<plan_step>{{"open", "0064000a.hlo", "delete", m.o.out + "/00c80014.hlo"},
                                       {"open", "00c80014.hlo", "delete", m.big}};
       },
       {}, 0, 0},
      {"a flow file is cut to nothing just before it is opened",
       [](const moving_outbound& m) {
         return std::vector<plan_step>{{"open", "00c80014.hlo", "truncate", m.o.out + "/00c80014.hlo"}};
       },
       {all_others[0], all_others[2]}, 3000, 3000},
      // Opened as it was listed, a FIFO would wait for a writer for ever.
      {"a flow file becomes a FIFO between the listing and its opening",
       [](const moving_outbound& m) {
         return std::vector<plan_step>{{"open", "00c80014.hlo", "fifo", m.o.out + "/00c80014.hlo"}};
       },
       {all_others[0], all_others[2]}, 3000, 3000},
      {"a point directory goes while its flow file is read",
       [&](const moving_outbound& m) {
         std::string dir = m.o.out + "/01f40064.pnt";
         return std::vector<plan_step>{{"stat", at_c(m), "delete", dir + "/00000007.hlo"},
                                       {"stat", at_c(m), "delete", dir}};
       },
       all_others, 3000, 3000},
      {"a zone directory goes while its flow file is read",
       [&](const moving_outbound& m) {
         std::string dir = m.o.root.path + "/out.001";
         return std::vector<plan_step>{{"stat", at_d(m), "delete", dir + "/0064000a.hlo"},
                                       {"stat", at_d(m), "delete", dir}};
       },
       all_others, 3000, 3000},
  };
  for (const moving_case& c : cases) {
    moving_outbound m = make_moving_outbound();
    std::vector<plan_step> plan = c.plan(m);
    write_plan(m.o, plan);
    tree before = tree_of(m.o);
    run_end end = run_program(m.o);
    expect_clean_end(end, c.what);
    std::vector<row> rows = report_rows(m.o.report);
    std::vector<row> others;
    int big_files = 0;
    for (const row& r : rows) {
      if (r.addr != "2:100/10.0") {
        others.push_back(r);
        continue;
      }
      big_files = r.files;
      // Every line names a.pkt; only a line that the cut left short names
      // nothing.
      EXPECT_TRUE(r.bytes == 10LL * r.files || r.bytes == 10LL * (r.files - 1)) << c.what << ": " << r.bytes;
    }
    if (c.big_max == 0) {
      // One of the two, whichever the listing gave first.
      bool big_read = big_files == m.big_lines && others.size() == 2;
      bool short_read = big_files == 0 && others.size() == 3;
      EXPECT_TRUE(big_read || short_read) << c.what << ": " << ::testing::PrintToString(rows);
    } else {
      EXPECT_EQ(others, c.others) << c.what;
      EXPECT_GE(big_files, c.big_min) << c.what;
      EXPECT_LE(big_files, c.big_max) << c.what;
    }
    EXPECT_EQ(tree_changes(after_plan(before, m.o, plan), tree_of(m.o)), "") << c.what;
    remove_temp_dir(m.o.root);
  }
}

TEST(FaultSizes, LongPathsAndLinesAreCountedAsNothingFound) {
  const std::string ten_mb(10 * 1000 * 1000, 'x');
  const struct {
    const char* what;
    std::function<std::string(const outbound&)> line;  // the flow file's first line, LF and all
  } cases[] = {
      {"a listed path of 10,000 characters", [](const outbound&) { return std::string(10000, 'p') + "\n"; }},
      // It names a.pkt, but through more characters than a path may have.
      {"a listed path of 10,000 characters that leads to a file",
       [](const outbound& o) {
         std::string tail = "/a.pkt";
         std::string path = o.out;
         while (path.size() + 2 + tail.size() <= 10000) path += "/.";
         path += std::string(10000 - path.size() - tail.size(), '/') + tail;
         return path + "\n";
       }},
      {"a line of 10 MB", [&](const outbound&) { return ten_mb + "\n"; }},
      {"a line of 10 MB with CR LF", [&](const outbound&) { return ten_mb + "\r\n"; }},
      {"a line of 10 MB whose dropped part holds a tilde",
       [&](const outbound&) { return ten_mb + "~" + ten_mb.substr(0, 100) + "\n"; }},
      {"a line of 10 MB of CR", [](const outbound&) { return std::string(10 * 1000 * 1000, '\r') + "\n"; }},
  };
  for (const auto& c : cases) {
    outbound o = make_outbound();
    write_file(o.out + "/a.pkt", std::string(10, 'a'));
    std::string first = c.line(o);
    write_file(o.out + "/0064000a.hlo", first + o.out + "/a.pkt\n");
    tree before = tree_of(o);
    run_end end = run_program(o);
    expect_clean_end(end, c.what);
    bool tilde_line = first.find('~') != std::string::npos;
    std::vector<row> want = {{"2:100/10.0", tilde_line ? 1 : 2, 10, 0, "----H --"}};
    EXPECT_EQ(report_rows(o.report), want) << c.what;
    EXPECT_EQ(tree_changes(before, tree_of(o)), "") << c.what;
    remove_temp_dir(o.root);
  }
}

TEST(FaultTables, MoreDestinationsThanTheTableHoldsEndWithStatusOne) {
  outbound o = make_outbound("MAXZONE 1\n");
  const int destinations = 10001;
  char name[16];
  write_file(o.out + "/a.pkt", "a");
  // Every flow file names a.pkt, so that every destination has a row.
  for (int i = 0; i < destinations; ++i) {
    std::snprintf(name, sizeof name, "%04x%04x.hlo", 1 + i / 1000, i % 1000);
    write_file(o.out + "/" + name, o.out + "/a.pkt\n");
  }
  tree before = tree_of(o);
  run_end end = run_program(o);
  EXPECT_FALSE(end.blocked);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "pendrix: more than 10000 destinations: the rest are not in the report\n");
  EXPECT_EQ(report_rows(o.report).size(), 10000u);
  EXPECT_EQ(tree_changes(before, tree_of(o)), "");
  remove_temp_dir(o.root);
}

TEST(FaultTables, MoreBundleMembersThanTheTableHoldsEndWithStatusOne) {
  // 5,001 members over lines of 250, all bundled to 2:999/1; the first
  // members still fold into it.
  std::string bundles;
  for (int line = 0; line * 250 < 5001; ++line) {
    bundles += "BUNDLE 2:999/1";
    for (int i = line * 250; i < (line + 1) * 250 && i < 5001; ++i) {
      bundles += " 2:" + std::to_string(1 + i / 1000) + "/" + std::to_string(i % 1000);
    }
    bundles += "\n";
  }
  outbound o = make_outbound(bundles);
  write_file(o.out + "/a.pkt", std::string(10, 'a'));
  // 2:1/0 is the first member, 2:6/0 the one left out.
  write_file(o.out + "/00010000.hlo", o.out + "/a.pkt\n");
  write_file(o.out + "/00060000.hlo", o.out + "/a.pkt\n");
  run_end end = run_program(o);
  EXPECT_FALSE(end.blocked);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "pendrix: 1 bundle members beyond the 5000 that the route table holds were dropped\n");
  std::vector<row> want = {
      {"2:6/0.0", 1, 10, 0, "----H --"},
      {"2:999/1.0", 1, 10, 0, "----H B-"},
  };
  EXPECT_EQ(report_rows(o.report), want);
  remove_temp_dir(o.root);
}

// Two runs at once: while the first stands stalled with the new report
// whole but not yet in place (and its lock held), a second ends at once
// with one line and writes nothing, a look (--dry-run, --monitor) goes
// ahead, and a second that may wait gets its turn when the first ends.
TEST(FaultLock, ASecondRunWhileTheFirstWritesEndsOrWaitsItsTurn) {
  outbound o = make_outbound();
  write_file(o.out + "/a.pkt", "a");
  write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\n");
  const std::string marker = o.root.path + "/first.stalled";
  write_plan(o, {{"rename", o.report, "stall", marker}});
  pid_t first = start_program(o);
  for (int i = 0; i < 3000 && !exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists(marker)) << "the first run did not reach its rename";
  const std::string lock = o.report + ".lock";

  tree before = tree_of(o);
  run_result second = run_pendrix(o.root.path, "pendrix.cfg");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "pendrix: another pendrix run holds '" + lock + "'\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(tree_changes(before, tree_of(o)), "");
  EXPECT_EQ(read_file(o.report), previous_report);

  for (const char* look : {"--dry-run", "--monitor"}) {
    run_result r = run_pendrix(o.root.path, std::string(look) + " pendrix.cfg");
    EXPECT_EQ(r.err, "") << look;
    EXPECT_EQ(r.status, 0) << look;
    EXPECT_EQ(tree_changes(before, tree_of(o)), "") << look;
  }

  // With --wait the second waits; the first goes on a moment later.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::unlink(marker.c_str());
  });
  run_result waiting = run_pendrix(o.root.path, "--wait=20 pendrix.cfg");
  release.join();
  run_end end = wait_program(o, first);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_EQ(waiting.err, "");
  EXPECT_EQ(report_rows(o.report).size(), 1U);
  struct stat st;
  ASSERT_EQ(::stat(lock.c_str(), &st), 0) << "the lock file stays";
  EXPECT_EQ(st.st_mode & 0777, 0644U);
  remove_temp_dir(o.root);
}

TEST(FaultReport, ARenameThatFailsLeavesThePreviousReport) {
  outbound o = make_outbound();
  write_file(o.out + "/0064000a.hlo", "");
  write_plan(o, {{"rename", o.report, "fail", ""}});
  run_end end = run_program(o);
  EXPECT_FALSE(end.blocked);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "pendrix: cannot write the hold report '" + o.report + "': Input/output error\n");
  EXPECT_EQ(read_file(o.report), previous_report);
  tree t = tree_of(o);
  for (const auto& [path, what] : t) EXPECT_EQ(path.rfind("/hold.txt", 0), std::string::npos) << path;
  remove_temp_dir(o.root);
}

// A report put in place by a rename would leave a plain file where the
// FIFO (or a device, /dev/null for one) was.
TEST(FaultReport, AReportPathThatIsNoRegularFileIsLeftAsItIs) {
  const struct {
    const char* what;
    const char* name;  // ASCFILE below the root
  } cases[] = {
      {"a FIFO", "report.fifo"},
      {"a link to a FIFO", "report.link"},
  };
  for (const auto& c : cases) {
    temp_dir names = make_temp_dir();
    outbound o = make_outbound("ASCFILE " + names.path + "/" + c.name + "\n");
    ::mkfifo((names.path + "/report.fifo").c_str(), 0644);
    ASSERT_EQ(::symlink("report.fifo", (names.path + "/report.link").c_str()), 0);
    write_file(o.out + "/a.pkt", "a");
    write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\n");
    run_end end = run_program(o);
    EXPECT_FALSE(end.blocked) << c.what;
    EXPECT_EQ(end.status, 1) << c.what;
    EXPECT_EQ(end.err, "pendrix: cannot write the hold report '" + names.path + "/" + c.name +
                           "': Operation not supported\n")
        << c.what;
    tree t;
    add_tree(names.path, "", t);
    // The lock file of the run stays beside the report's name, as always.
    tree want = {{"/report.fifo", "FIFO"}, {"/report.link", "link to report.fifo"}, {std::string("/") + c.name + ".lock", "file "}};
    EXPECT_EQ(tree_changes(want, t), "") << c.what;
    remove_temp_dir(o.root);
    remove_temp_dir(names);
  }
}

// The stall's process id, once the run has reached it; 0 when it never did.
pid_t stalled_pid(const std::string& marker) {
  for (int i = 0; i < 1000; ++i) {
    pid_t pid = static_cast<pid_t>(std::atol(read_file(marker).c_str()));
    if (pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The entries of a directory whose names are not in `known`.
std::vector<std::string> strangers(const std::string& dir, const std::vector<std::string>& known) {
  tree t;
  add_tree(dir, "", t);
  std::vector<std::string> left;
  for (const auto& [path, what] : t) {
    bool is_known = false;
    for (const std::string& k : known) is_known = is_known || path == "/" + k;
    if (!is_known) left.push_back(path + ": " + what.substr(0, 40));
  }
  return left;
}

// An outbound with one destination over its file limit, whose notice goes
// to a NETMAIL directory in a temporary directory of its own.
struct notice_outbound {
  temp_dir names;
  std::string netmail;
  outbound o;
};

notice_outbound make_notice_outbound() {
  notice_outbound n{make_temp_dir(), "", {}};
  n.netmail = n.names.path + "/netmail";
  ::mkdir(n.netmail.c_str(), 0755);
  n.o = make_outbound("NETMAIL " + n.netmail + "\nNETLIMF 1\n");
  write_file(n.o.out + "/a.pkt", "a");
  write_file(n.o.out + "/0064000a.hlo", "a.pkt\n");
  return n;
}

void remove_notice_outbound(const notice_outbound& n) {
  remove_temp_dir(n.o.root);
  remove_temp_dir(n.names);
}

// Nothing is left in the NETMAIL directory, nor beside the report, but
// what the outbound was made with.
void expect_nothing_left(const outbound& o, const std::string& netmail,
                         const std::vector<std::string>& notices = {}) {
  EXPECT_EQ(strangers(netmail, notices), std::vector<std::string>{});
  EXPECT_EQ(strangers(o.root.path, {"out", "out/0064000a.hlo", "out/a.pkt", "pendrix.cfg", "plan.txt",
                                    "stderr.txt", "hold.txt", "hold.txt.lock"}),
            std::vector<std::string>{});
}

// A signal while a notice or the new report is being written, or between
// the report's link and its rename, on a file system with unnamed files
// and on one without: the notice's name and the report's temporary name
// never stay, and the old report does. Every signal that ends a run does
// this alike. Where a step holds the signals back (the creation of a named
// file, until the clean-up knows it), the run stands still inside it; the
// signal is sent and only then is the run let go on.
TEST(FaultOutputs, ASignalWhileAnOutputIsWrittenLeavesNothingBehind) {
  const struct {
    const char* what;
    bool notice;       // else the report
    bool unsupported;  // no unnamed files
    std::string call;  // where the run stands still
    std::string at;    // below the NETMAIL directory for a notice, else beside the report
    std::string action;
  } windows[] = {
      {"the notice's write", true, false, "open", "", "after_stall"},
      {"the notice's write under its temporary name", true, true, "open", "/.pendrix-new.*", "after_stall"},
      {"the notice's link to its number", true, true, "link", "/2.msg", "stall"},
      {"the report's write", false, false, "open", "", "after_stall"},
      {"the report's write under its temporary name", false, true, "open", "/hold.txt.*", "after_stall"},
      {"between the report's link and its rename", false, false, "rename", "/hold.txt", "stall"},
      {"before the rename of the report's temporary file", false, true, "rename", "/hold.txt", "stall"},
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
  for (const auto& w : windows) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(w.what) + ", signal " + std::to_string(sig));
      notice_outbound n = make_notice_outbound();
      const outbound& o = n.o;
      const std::string& netmail = n.netmail;
      std::string marker = n.names.path + "/stalled";
      std::string dir = w.notice ? netmail : o.root.path;
      std::vector<plan_step> plan;
      if (w.unsupported) plan.push_back({"open", dir, "unsupported", ""});
      plan.push_back({w.call, dir + w.at, w.action, marker});
      write_plan(o, plan);
      pid_t pid = start_program(o);
      ASSERT_GT(stalled_pid(marker), 0);
      ::kill(pid, sig);
      // Held back, the signal lets the stall run on until told; taken at
      // once, it ends the run from the stall.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::unlink(marker.c_str());
      run_end end = wait_program(o, pid);
      EXPECT_FALSE(end.blocked);
      EXPECT_EQ(end.status, 128 + sig) << end.err;
      expect_nothing_left(o, netmail);
      if (!w.notice) {
        EXPECT_EQ(read_file(o.report), previous_report);
      }
      remove_notice_outbound(n);
    }
  }
}

// Without unnamed files a notice is whole before it has its number, so
// that even SIGKILL, which no clean-up sees, leaves no empty or cut notice
// under a number; only its temporary name can stay.
TEST(FaultOutputs, SigkillLeavesNoNoticeUnderANumber) {
  const struct {
    const char* what;
    std::string call, at, action;
  } windows[] = {
      {"the write under the temporary name", "open", "/.pendrix-new.*", "after_stall"},
      {"the link to its number", "link", "/2.msg", "stall"},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.what);
    notice_outbound n = make_notice_outbound();
    std::string marker = n.names.path + "/stalled";
    write_plan(n.o, {{"open", n.netmail, "unsupported", ""}, {w.call, n.netmail + w.at, w.action, marker}});
    pid_t pid = start_program(n.o);
    ASSERT_GT(stalled_pid(marker), 0);
    ::kill(pid, SIGKILL);
    run_end end = wait_program(n.o, pid);
    EXPECT_EQ(end.status, 128 + SIGKILL);
    for (const std::string& left : strangers(n.netmail, {})) {
      EXPECT_EQ(left.rfind("/.pendrix-new.", 0), 0u) << left;
    }
    remove_notice_outbound(n);
  }
}

// Where the kernel lets only a privileged process link a descriptor by
// itself, the outputs are linked by their /proc name; either way they get
// the mode of a new file.
TEST(FaultOutputs, OutputsAreLinkedByTheirProcNameWhereTheDescriptorIsRefused) {
  notice_outbound n = make_notice_outbound();
  const outbound& o = n.o;
  ::unlink(o.report.c_str());
  write_plan(o, {{"linkfd", n.netmail + "/2.msg", "missing", ""}, {"linkfd", o.report + ".*", "missing", ""}});
  mode_t mask = ::umask(022);
  run_end end = run_program(o);
  ::umask(mask);
  EXPECT_EQ(end.status, 0) << end.err;
  const std::string outputs[] = {n.netmail + "/2.msg", o.report};
  for (const std::string& path : outputs) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
    EXPECT_GT(st.st_size, 190) << path;
  }
  expect_nothing_left(o, n.netmail, {"2.msg"});
  remove_notice_outbound(n);
}

// A file size limit below what the outputs need: each is told, the run
// ends with status 1 and not by SIGXFSZ, and nothing cut is left.
TEST(FaultOutputs, AFileSizeLimitIsAWriteErrorThatIsTold) {
  notice_outbound n = make_notice_outbound();
  const outbound& o = n.o;
  const std::string& netmail = n.netmail;
  // Room for the two stderr lines, which go to a file too, but not for
  // the report's head or a notice.
  run_end end = run_program(o, 400);
  EXPECT_FALSE(end.blocked);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "pendrix: cannot write the hold report '" + o.report + "': File too large\n" +
                         "pendrix: cannot write the poll notice for 2:100/10.0 in '" + netmail +
                         "': File too large\n");
  EXPECT_EQ(read_file(o.report), previous_report);
  expect_nothing_left(o, netmail);
  remove_notice_outbound(n);
}

TEST(FaultOutputs, TheConfigurationIsNeverTheReport) {
  temp_dir names = make_temp_dir();
  for (bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "ASCFILE a link to the configuration" : "ASCFILE the configuration");
    std::string ascfile = by_link ? names.path + "/cfg.link" : names.path + "/pendrix.cfg";
    ::unlink((names.path + "/cfg.link").c_str());
    outbound o = make_outbound("ASCFILE " + ascfile + "\n");
    // The configuration itself in the other directory, so that the link
    // and the path differ from the one the run is given.
    std::string cfg_text = read_file(o.cfg);
    write_file(names.path + "/pendrix.cfg", cfg_text);
    ::symlink((names.path + "/pendrix.cfg").c_str(), (names.path + "/cfg.link").c_str());
    o.cfg = names.path + "/pendrix.cfg";
    run_end end = run_program(o);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, "pendrix: no hold report written: ASCFILE '" + ascfile + "' is the configuration file\n");
    EXPECT_EQ(read_file(names.path + "/pendrix.cfg"), cfg_text);
    remove_temp_dir(o.root);
  }
  remove_temp_dir(names);
}

#define SKIP_UNLESS_ROOT()                                                              \
  if (::geteuid() != 0) {                                                               \
    GTEST_SKIP() << "only root may give files to other users: run the suite as root"; \
  }

constexpr uid_t nobody = 65534;

// As root, a link at ASCFILE that another user could have planted is not
// followed; root's own link is.
TEST(FaultOutputs, AsRootALinkOfAnotherUserIsNotFollowed) {
  SKIP_UNLESS_ROOT();
  for (bool strangers_link : {true, false}) {
    SCOPED_TRACE(strangers_link ? "the link of nobody" : "root's link");
    temp_dir names = make_temp_dir();
    ::chmod(names.path.c_str(), 01777);
    std::string target = names.path + "/passwd";
    std::string link = names.path + "/hold.txt";
    write_file(target, "root:x:0:0\n");
    ::symlink(target.c_str(), link.c_str());
    if (strangers_link) {
      ASSERT_EQ(::lchown(link.c_str(), nobody, nobody), 0);
    }
    outbound o = make_outbound("ASCFILE " + link + "\n");
    run_end end = run_program(o);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (strangers_link) {
      EXPECT_EQ(end.status, 1);
      EXPECT_EQ(end.err, "pendrix: no hold report written: '" + link +
                             "' is a symbolic link of another user than root or the one running the program\n");
      EXPECT_EQ(read_file(target), "root:x:0:0\n");
    } else {
      EXPECT_EQ(end.status, 0) << end.err;
      EXPECT_EQ(read_file(target).size() % 80, 0u);
      EXPECT_FALSE(read_file(target).empty());
    }
    remove_temp_dir(o.root);
    remove_temp_dir(names);
  }
}

// As root, no file of the outbound is read through a symbolic link of
// another user: a flow file, a .try, a .hld, a point or a zone directory
// that is such a link counts as absent and is told once; root's own links
// are read. The files linked to
// are root's alone, as /etc/shadow is.
TEST(FaultOutputs, AsRootNoFileOfTheOutboundIsReadThroughALinkOfAnotherUser) {
  SKIP_UNLESS_ROOT();
  for (bool strangers_link : {true, false}) {
    SCOPED_TRACE(strangers_link ? "links of nobody" : "root's links");
    outbound o = make_outbound();
    const std::string secret = o.root.path + "/secret";
    ::mkdir(secret.c_str(), 0700);
    write_file(secret + "/a.pkt", "abc");
    write_file(secret + "/flow", secret + "/a.pkt\n");
    write_file(secret + "/try", "root:*:20228:0:99999:7:::");
    write_file(secret + "/hold", "4102444800\n");
    // A busy flag's age is what it leads to: a stale one is a finding that
    // would show when a root-only file was last changed.
    write_file(secret + "/busy", "");
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (secret + "/busy").c_str(), long_ago, 0);
    write_file(o.out + "/a.pkt", "a");
    write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\n");
    // A point directory and a zone directory that are such links: root's
    // own directories, each with a flow file.
    ::mkdir((secret + "/points").c_str(), 0700);
    write_file(secret + "/points/00000001.hlo", secret + "/a.pkt\n");
    ::mkdir((secret + "/zone").c_str(), 0700);
    write_file(secret + "/zone/00010001.hlo", secret + "/a.pkt\n");
    const std::pair<std::string, std::string> links[] = {{"/out/0064000b.hlo", "/flow"},
                                                         {"/out/0064000a.try", "/try"},
                                                         {"/out/0064000a.hld", "/hold"},
                                                         {"/out/0064000a.bsy", "/busy"},
                                                         {"/out/00640001.pnt", "/points"},
                                                         {"/out.001", "/zone"}};
    for (const auto& [name, target] : links) {
      const std::string link = o.root.path + name;
      ASSERT_EQ(::symlink((secret + target).c_str(), link.c_str()), 0);
      if (strangers_link) {
        ASSERT_EQ(::lchown(link.c_str(), nobody, nobody), 0);
      }
    }
    run_end end = wait_program(o, start_program(o, 0, true));
    std::string json = read_file(json_out(o));
    if (strangers_link) {
      EXPECT_EQ(end.status, 1);
      std::string told;
      for (const char* name : {"out/0064000a.hld", "out/0064000a.try", "out/0064000b.hlo", "out/00640001.pnt",
                               "out.001"}) {
        EXPECT_NE(end.err.find("pendrix: not read: '" + o.root.path + "/" + name +
                               "' is a symbolic link of another user than root or the one running the program\n"),
                  std::string::npos)
            << end.err;
      }
      EXPECT_EQ(json.find("root:*"), std::string::npos) << json;
      EXPECT_EQ(json.find("\"2:100/11\""), std::string::npos) << json;
      EXPECT_EQ(json.find("\"2:100/1.1\""), std::string::npos) << json;
      EXPECT_EQ(json.find("\"1:1/1\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"held_until\": null"), std::string::npos) << json;
      EXPECT_EQ(json.find("busy since 2001"), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find("busy since 2001"), std::string::npos) << json;
      EXPECT_EQ(end.status, 0) << end.err;
      EXPECT_NE(json.find("root:*"), std::string::npos) << json;
      EXPECT_NE(json.find("\"2:100/11\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"2:100/1.1\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"1:1/1\""), std::string::npos) << json;
    }
    remove_temp_dir(o.root);
  }
}

// As root, the owner rule holds for every link met on the way to ASCFILE
// and NETMAIL, not only the last: a directory of another user on the path
// with a link of theirs in it to root's own directory gets no report and
// no notice.
TEST(FaultOutputs, AsRootALinkOfAnotherUserInTheMiddleOfAnOutputPathIsNotFollowed) {
  SKIP_UNLESS_ROOT();
  notice_outbound n = make_notice_outbound();
  const outbound& o = n.o;
  const std::string victim = n.names.path + "/victim";
  const std::string rep = n.names.path + "/rep";
  ::mkdir(victim.c_str(), 0700);
  ::mkdir(rep.c_str(), 0755);
  write_file(victim + "/hold.txt", "root's own\n");
  ASSERT_EQ(::chown(rep.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (rep + "/sub").c_str()), 0);
  ASSERT_EQ(::lchown((rep + "/sub").c_str(), nobody, nobody), 0);
  write_file(o.cfg, "ASCFILE " + rep + "/sub/hold.txt\nNETMAIL " + rep + "/sub/\nNETLIMF 1\nOUTBOUND " + o.out +
                        "\nMAINAKA 2:500/1\n");
  run_end end = run_program(o);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "pendrix: no hold report written: '" + rep +
                         "/sub' is a symbolic link of another user than root or the one running the program\n"
                         "pendrix: " + o.cfg + ":2: NETMAIL '" + rep + "/sub': '" + rep +
                         "/sub' is a symbolic link of another user than root or the one running the program, so "
                         "the poll notice due was not written\n");
  EXPECT_EQ(read_file(victim + "/hold.txt"), "root's own\n");
  EXPECT_EQ(strangers(victim, {"hold.txt"}), std::vector<std::string>{});
  remove_notice_outbound(n);
}

// Root replacing a user's report gives the new one the same owner, group
// and mode, but never a set-id bit.
TEST(FaultOutputs, AsRootTheReportKeepsItsOwnerGroupAndMode) {
  SKIP_UNLESS_ROOT();
  const struct {
    mode_t before, after;
  } modes[] = {{0640, 0640}, {02664, 0664}, {04755, 0755}};
  for (auto [before, mode] : modes) {
    SCOPED_TRACE(before);
    outbound o = make_outbound();
    ASSERT_EQ(::chown(o.report.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(o.report.c_str(), before), 0);
    run_end end = run_program(o);
    EXPECT_EQ(end.status, 0) << end.err;
    struct stat st;
    ASSERT_EQ(::stat(o.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_NE(read_file(o.report), previous_report);
    remove_temp_dir(o.root);
  }
}

// A report with a second name (a hard link planted at ASCFILE, where
// fs.protected_hardlinks lets anyone make one) is not the report alone: the
// new report gets the mode of a new file, and as root root's own owner,
// not those of the file linked; that file keeps its bytes and bits.
TEST(FaultOutputs, AHardLinkedReportGetsTheModeOfANewFile) {
  const bool root = ::geteuid() == 0;
  outbound o = make_outbound();
  const std::string other = o.root.path + "/program";
  write_file(other, previous_report);
  ASSERT_EQ(::unlink(o.report.c_str()), 0);
  ASSERT_EQ(::link(other.c_str(), o.report.c_str()), 0);
  const mode_t planted = root ? 04755 : 0600;
  if (root) {
    ASSERT_EQ(::chown(other.c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(::chmod(other.c_str(), planted), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  run_end end = run_program(o);
  EXPECT_EQ(end.status, 0) << end.err;
  struct stat st;
  ASSERT_EQ(::stat(o.report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_NE(read_file(o.report), previous_report);
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, planted);
  EXPECT_EQ(read_file(other), previous_report);
  remove_temp_dir(o.root);
}

// The program on a real terminal: a detached 80 x 25 tmux session of its
// own (a socket per test, so that tests may run side by side), whose shell
// starts the program through a script that preloads the fault library and
// then shows the program's exit status. The script itself lives on after
// a Ctrl-C or a Ctrl-\ (SIGQUIT), which only the program is to end by.
class FaultTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed: the real-terminal fault tests need it (.ci/run installs it)";
    }
    o = make_outbound();
    std::string script;
    for (const auto& [name, value] : preload_env(o)) script += "export " + name + "='" + value + "'\n";
    write_file(o.root.path + "/r",
               "trap true INT QUIT\n" + script + "'" PENDRIX_BINARY "' \"$@\"\necho exit=$?\n");
    ::chmod((o.root.path + "/r").c_str(), 0755);
  }

  void TearDown() override {
    if (!socket.empty()) tmux("kill-server");
    if (!o.root.path.empty()) remove_temp_dir(o.root);
  }

  std::string tmux(const std::string& args) {
    std::string cmd = "env -u TMUX tmux -L '" + socket + "' -f /dev/null " + args + " 2>&1";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
      ::pclose(p);
    }
    return text;
  }

  // Polls a few seconds at the most; runs here take a fraction of that.
  static bool soon(const std::function<bool()>& done) {
    for (int i = 0; i < 250; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  std::vector<std::string> screen_lines() {
    std::vector<std::string> lines;
    std::string text = tmux("capture-pane -p -t main");
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

  std::string screen() {
    std::string all;
    for (const std::string& line : screen_lines()) all += line + "\n";
    return all;
  }

  // What a control sequence on the terminal would change: the screen in
  // use, the cursor's visibility, the title, mouse reporting, insert mode.
  std::string pane_state() {
    return tmux("display -p -t main '#{alternate_on} #{cursor_flag} #{pane_title} #{mouse_any_flag} "
                "#{insert_flag}'");
  }

  // A fresh server for each shell, on a socket of its own: a server that
  // was just told to end may still hold its socket for a moment.
  void start_shell() {
    if (!socket.empty()) tmux("kill-server");
    socket = "pendrix-fault-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
             std::to_string(++shells);
    tmux("new-session -d -x 80 -y 25 -s main -c '" + o.root.path +
         "' \"env -i PATH=/usr/bin:/bin HOME='" + o.root.path +
         "' TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' sh\"");
    ASSERT_TRUE(soon([&] { return screen().rfind("$", 0) == 0; })) << screen();
  }

  void type(const std::string& text) {
    tmux("send-keys -t main -l '" + text + "'");
    tmux("send-keys -t main Enter");
  }

  // Starts the program and waits until it stands still at the stall of
  // its plan; gives its process id.
  pid_t run_until_stalled(const std::string& marker) {
    type("./r pendrix.cfg");
    pid_t pid = 0;
    bool stalled = soon([&] {
      pid = static_cast<pid_t>(std::atol(read_file(marker).c_str()));
      return pid > 0;
    });
    EXPECT_TRUE(stalled) << "the run never reached its stall\n" << screen();
    return stalled ? pid : 0;
  }

  // The shell has the terminal back, as it was, after the run ended with
  // `status`: main screen, cursor shown, typed text echoed again.
  void expect_shell_back(const std::string& what, const std::string& state_before, const std::string& status) {
    ASSERT_TRUE(soon([&] { return screen().find("exit=") != std::string::npos; })) << what << "\n" << screen();
    EXPECT_NE(screen().find("\nexit=" + status + "\n"), std::string::npos) << what << "\n" << screen();
    EXPECT_EQ(pane_state(), state_before) << what;
    type("echo typed-back");
    EXPECT_TRUE(soon([&] { return screen().find("$ echo typed-back\ntyped-back\n") != std::string::npos; }))
        << what << ": the terminal echoes again\n" << screen();
  }

  outbound o;
  std::string socket;
  int shells = 0;
};

// The program shows names as their code page 437 glyphs: ESC as an arrow
// to the left, BEL as a bullet, so no control sequence reaches the
// terminal.
TEST_F(FaultTerminal, ControlSequencesInNamesAreShownAsGlyphs) {
  const std::string sequences = "\x1b]2;pwned\x07\x1b[?1049l\x1b[?25h\x1b[?1000h\x1b[4h";
  const std::string glyphs = "\u2190]2;pwned\u2022\u2190[?1049l\u2190[?25h\u2190[?1000h\u2190[4h";
  const std::string flow_name = "\x1b[2J\x1b" "c.hlo";
  const std::string listed = sequences + ".pkt";
  write_file(o.out + "/" + listed, std::string(10, 'a'));
  write_file(o.out + "/" + flow_name, listed + "\n");
  std::string marker = o.root.path + "/stalled";
  // The pause lets the screen's next redraw through, which then shows the
  // listed path while the run stands still at its lookup.
  write_plan(o, {{"open", flow_name, "pause", ""}, {"stat", listed, "stall", marker}});
  start_shell();
  std::string state_before = pane_state();
  ASSERT_EQ(state_before.substr(0, 4), "0 1 ");
  ASSERT_GT(run_until_stalled(marker), 0);

  ASSERT_TRUE(soon([&] {
    std::vector<std::string> lines = screen_lines();
    return lines.size() > 16 && lines[16].find(glyphs) != std::string::npos;
  })) << screen();
  EXPECT_NE(screen_lines()[15].find("\u2190[2J\u2190c.hlo"), std::string::npos) << screen();
  // Still the program's own screen and cursor, and nothing else changed.
  std::string title_and_modes = state_before.substr(4);
  EXPECT_EQ(pane_state(), "1 0 " + title_and_modes);

  ::unlink(marker.c_str());
  expect_shell_back("control sequences", state_before, "0");
  std::vector<row> rows = report_rows(o.report);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].files, 1);
  EXPECT_EQ(rows[0].bytes, 10);
}

TEST_F(FaultTerminal, SignalsInTheMiddleOfARunGiveEverythingBack) {
  write_file(o.out + "/a.pkt", std::string(10, 'a'));
  write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\n");
  tree outbound_before = tree_of(o);
  const struct {
    const char* what;
    bool in_scan;  // else while the new report waits to replace the old
    int sig;       // 0: the key typed on the terminal
    const char* key;
    const char* status;
  } cases[] = {
      {"Ctrl-C during the scan", true, 0, "C-c", "130"},
      {"SIGTERM during the scan", true, SIGTERM, "", "143"},
      {"Ctrl-\\ during the scan", true, 0, "'C-\\'", "131"},
      {"SIGHUP during the scan", true, SIGHUP, "", "129"},
      {"Ctrl-C while the report is written", false, 0, "C-c", "130"},
      {"SIGTERM while the report is written", false, SIGTERM, "", "143"},
      {"Ctrl-\\ while the report is written", false, 0, "'C-\\'", "131"},
      {"SIGUSR1 while the report is written", false, SIGUSR1, "", "138"},
  };
  for (const auto& c : cases) {
    std::string marker = o.root.path + "/stalled";
    ::unlink(marker.c_str());
    write_plan(o, {c.in_scan ? plan_step{"stat", o.out + "/a.pkt", "stall", marker}
                             : plan_step{"rename", o.report, "stall", marker}});
    start_shell();
    std::string state_before = pane_state();
    pid_t pid = run_until_stalled(marker);
    ASSERT_GT(pid, 0) << c.what;
    EXPECT_EQ(pane_state().substr(0, 4), "1 0 ") << c.what << ": the program's screen";
    if (!c.in_scan) {
      // The new report is complete beside the old one.
      tree t = tree_of(o);
      int temps = 0;
      for (const auto& [path, what] : t) temps += path.rfind("/hold.txt.", 0) == 0 ? 1 : 0;
      EXPECT_EQ(temps, 1) << c.what << ": the new report waits in a file of its own";
    }
    if (c.sig == 0) {
      tmux(std::string("send-keys -t main ") + c.key);
    } else {
      ::kill(pid, c.sig);
    }
    expect_shell_back(c.what, state_before, c.status);
    EXPECT_EQ(read_file(o.report), previous_report) << c.what;
    tree after = tree_of(o);
    after.erase("/r");
    after.erase("/stalled");
    tree want = outbound_before;
    want.erase("/r");
    EXPECT_EQ(tree_changes(want, after), "") << c.what << ": no file left behind, none lost";
  }
}

}  // namespace
}  // namespace pendrix::test

namespace pendrix::test {
namespace {

// A listing that fails part-way is no end of the directory: the main
// outbound's, a zone's, a point directory's and NETMAIL's, each cut short
// by an EIO after a few entries. The main outbound read in part leaves the
// report of the run before and writes no notice; a zone or point directory
// read in part is told and the rest goes on; a NETMAIL listing cut short
// could miss a number in use, so no notice takes one.
TEST(FaultListing, AListingThatFailsPartWayIsToldAndNotTakenAsItsEnd) {
  struct listing_case {
    const char* what;
    std::string dir;  // below the outbound's root
    int entries;      // given before the failure, "." and ".." not counted
    std::vector<std::string> lines;  // stderr, with @ for the root
    bool report_replaced;
    int notices;
    int failures = 1;  // listings of the directory that fail
  };
  const std::string eio = "': Input/output error";
  const listing_case cases[] = {
      {"the main outbound", "/out", 2,
       {"cannot list the zone directory '@/out" + eio,
        "no hold report written: the outbound '@/out' could not be read"},
       false, 0},
      {"a zone directory", "/out.001", 1, {"cannot list the zone directory '@/out.001" + eio}, true, 8},
      // Listed again for its point directories, it fails again: one line.
      {"a zone directory whose every listing fails", "/out.001", 1,
       {"cannot list the zone directory '@/out.001" + eio}, true, 8, 2},
      {"a point directory", "/out/00010009.pnt", 1,
       {"cannot list the point directory '@/out/00010009.pnt" + eio}, true, 8},
      {"the NETMAIL directory", "/netmail", 1,
       {"cannot list the NETMAIL directory '@/netmail': Input/output error, so none of the poll notices due "
        "was written"},
       true, 0},
  };
  for (const listing_case& c : cases) {
    SCOPED_TRACE(c.what);
    outbound o = make_outbound();
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(o.root.path.c_str(), resolved), nullptr);
    const std::string root = resolved;
    write_file(o.cfg, "NETMAIL " + root + "/netmail\nNETLIMF 1\nOUTBOUND " + root + "/out\nMAINAKA 2:500/1\nASCFILE " +
                          root + "/hold.txt\nMAXZONE 3\n");
    ::mkdir((root + "/netmail").c_str(), 0755);
    ::mkdir((root + "/out.001").c_str(), 0755);
    ::mkdir((root + "/out/00010009.pnt").c_str(), 0755);
    write_file(root + "/a.pkt", "abc");
    // Five flow files in the main outbound, two in zone 1's and two in the
    // point directory: nine notices when all is read, eight when zone 1 or
    // the point directory gives only one.
    for (int node = 1; node <= 5; ++node) write_file(root + "/out/0001000" + std::to_string(node) + ".flo", root + "/a.pkt\n");
    for (int node = 1; node <= 2; ++node) write_file(root + "/out.001/0001000" + std::to_string(node) + ".flo", root + "/a.pkt\n");
    for (int point = 1; point <= 2; ++point) write_file(root + "/out/00010009.pnt/0000000" + std::to_string(point) + ".flo", root + "/a.pkt\n");
    for (const char* msg : {"/netmail/3.msg", "/netmail/4.msg", "/netmail/7.msg"}) write_file(root + msg, "m");
    std::vector<plan_step> plan;
    for (int k = 0; k < c.failures; ++k) plan.push_back({"readdir", root + c.dir, "fail", std::to_string(c.entries)});
    write_plan(o, plan);
    run_end end = run_program(o);
    EXPECT_FALSE(end.blocked);
    EXPECT_EQ(end.status, 1);
    std::string expected;
    for (std::string line : c.lines) {
      for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, root);
      expected += "pendrix: " + line + "\n";
    }
    EXPECT_EQ(end.err, expected);
    if (c.report_replaced) {
      EXPECT_NE(read_file(o.report), previous_report);
    } else {
      EXPECT_EQ(read_file(o.report), previous_report);
    }
    int msgs = 0;
    if (DIR* d = ::opendir((root + "/netmail").c_str())) {
      while (const struct dirent* e = ::readdir(d)) msgs += e->d_name[0] != '.' ? 1 : 0;
      ::closedir(d);
    }
    EXPECT_EQ(msgs - 3, c.notices);
    remove_temp_dir(o.root);
  }
}


// A listed file whose lookup fails for a reason other than its absence is
// counted as missing, as before, and told once for its flow file with how
// many of its files it befell; a file that is not there is told nothing.
TEST(FaultListing, ListedFilesThatCannotBeLookedUpAreToldOncePerFlowFile) {
  outbound o = make_outbound();
  write_file(o.root.path + "/a", "abc");
  write_file(o.root.path + "/b", "de");
  write_file(o.out + "/00010001.flo", o.root.path + "/a\n" + o.root.path + "/b\n" + o.root.path + "/gone\n");
  write_file(o.root.path + "/c", "fgh");
  write_file(o.out + "/00010002.flo", o.root.path + "/c\n");
  for (const char* sequential : {"0", "1"}) {
    SCOPED_TRACE(std::string("PENDRIX_SEQUENTIAL=") + sequential);
    ::setenv("PENDRIX_SEQUENTIAL", sequential, 1);
    write_plan(o, {{"stat", o.root.path + "/a", "fail", ""}, {"stat", o.root.path + "/b", "fail", ""}});
    run_end end = run_program(o);
    ::unsetenv("PENDRIX_SEQUENTIAL");
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, "pendrix: cannot look up 2 files listed in the flow file '" + o.out +
                           "/00010001.flo': Input/output error\n");
    // Three files, none found; the second flow file's lookup went well.
    EXPECT_EQ(report_rows(o.report), (std::vector<row>{{"2:1/1.0", 3, 0, 0, "---N- --"}, {"2:1/2.0", 1, 3, 0, "---N- --"}}));
  }
  remove_temp_dir(o.root);
}


// The cap on stderr lines drops lines of the scan, never the lines that say
// an output was not written: 40 flow files that cannot be read, and a
// report and a notice that fail, give 32 lines of the scan, the count of
// the 8 others, and then both lines about the outputs.
TEST(FaultOutputs, TheCapOnProblemLinesNeverDropsALineAboutAnOutput) {
  notice_outbound n = make_notice_outbound();
  const outbound& o = n.o;
  for (int node = 1; node <= 40; ++node) {
    char name[16];
    std::snprintf(name, sizeof name, "/0001%04x.flo", node);
    write_file(o.out + name, "x\n");
  }
  write_plan(o, {{"open", "0001*", "always_fail", ""},
                 {"rename", o.report, "fail", ""},
                 {"linkfd", n.netmail + "/2.msg", "fail", ""}});
  run_end end = run_program(o);
  EXPECT_EQ(end.status, 1);
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = end.err.find('\n', at)) != std::string::npos; at = lf + 1) {
    lines.push_back(end.err.substr(at, lf - at));
  }
  ASSERT_EQ(lines.size(), 35u) << end.err;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)].rfind("pendrix: cannot read the flow file '", 0), 0u) << i;
  EXPECT_EQ(lines[32], "pendrix: and 8 more problems");
  EXPECT_EQ(lines[33], "pendrix: cannot write the hold report '" + o.report + "': Input/output error");
  // Its bytes went out and its number was tried: the line names that number.
  EXPECT_EQ(lines[34], "pendrix: cannot write the poll notice for 2:100/10.0 as '" + n.netmail +
                           "/2.msg': Input/output error");
  EXPECT_EQ(read_file(o.report), previous_report);
  remove_notice_outbound(n);
}


// Control files of destinations with nothing waiting take no room from
// those of the rows shown: the main outbound holds more .bsy files of such
// destinations than the list of control files keeps, and the flow files of
// ten destinations; those ten's .bsy files come after, from the second
// directory of the same zone (out.002, zone 2 being the main zone), and
// every one of them shows. The line about the list stays.
TEST(FaultTables, ControlFilesOfDestinationsWithNothingWaitingGiveWayToThoseWithARow) {
  outbound o = make_outbound();
  const std::string second = o.root.path + "/out.002";
  ::mkdir(second.c_str(), 0755);
  write_file(o.out + "/a.pkt", "a");
  char name[32];
  for (int i = 0; i < 2 * 10000 + 10; ++i) {
    std::snprintf(name, sizeof name, "/%04x%04x.bsy", 0x1000 + i / 1000, i % 1000);
    write_file(o.out + name, "");
  }
  for (int node = 1; node <= 10; ++node) {
    std::snprintf(name, sizeof name, "/0001%04x", node);
    write_file(o.out + name + ".flo", o.out + "/a.pkt\n");
    write_file(second + name + ".bsy", "");
  }
  run_end end = wait_program(o, start_program(o, 0, true));
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.err.find("more than 20000 busy, call, hold and try files"), std::string::npos) << end.err;
  std::string json = read_file(json_out(o));
  int busy = 0;
  for (size_t at = 0; (at = json.find("\"busy\": true", at)) != std::string::npos; ++at) ++busy;
  EXPECT_EQ(busy, 10) << json.substr(0, 2000);
  remove_temp_dir(o.root);
}

// A hold beyond the calendar's last year is still a hold: the row says so
// in "held", while held_until, which has no date for it, is null.
TEST(FaultEntries, AHoldBeyondTheCalendarShowsAsHeld) {
  outbound o = make_outbound();
  write_file(o.out + "/a.pkt", "a");
  write_file(o.out + "/0064000a.hlo", o.out + "/a.pkt\n");
  write_file(o.out + "/0064000a.hld", "300000000000\n");
  run_end end = wait_program(o, start_program(o, 0, true));
  EXPECT_EQ(end.status, 0) << end.err;
  std::string json = read_file(json_out(o));
  EXPECT_NE(json.find("\"held\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"held_until\": null"), std::string::npos) << json;
  remove_temp_dir(o.root);
}

}  // namespace
}  // namespace pendrix::test
