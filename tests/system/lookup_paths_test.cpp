// SPDX-License-Identifier: GPL-2.0-or-later
// The two ways of looking up listed files, through the built program: the
// batches of the pool and one lookup per line (PENDRIX_SEQUENTIAL=1) must
// give the same report, notices, messages and status to the byte, on trees
// with every kind of entry and on files that go while the scan runs.
//
// Each case's tree is built afresh at the same path for each run, as the
// faults change it. The report and the notices carry the time of the run
// to the second: a pair of runs that straddles a second is run again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

struct plan_step {
  std::string call, at, action, target;
};

// Builds a case's tree below root (its outbound is root/out) and returns
// the configuration's lines beyond the common ones and the fault plan.
struct built {
  std::string config;
  std::vector<plan_step> plan;
};
using builder = std::function<built(const std::string& root)>;

struct outputs {
  int status = -1;
  std::string err;
  std::string report;
  std::map<std::string, std::string> notices;
};

std::string shown(const outputs& o) {
  std::string text = "status " + std::to_string(o.status) + "\nstderr:\n" + o.err + "notices:";
  for (const auto& [name, bytes] : o.notices) text += " " + name + " (" + std::to_string(bytes.size()) + ")";
  return text;
}

std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') files[e->d_name] = read_file(dir + "/" + e->d_name);
  }
  ::closedir(d);
  return files;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0755);
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
      while (const struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    for (const std::string& name : names) remove_tree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Starts the program on a freshly built tree at root; `cpu` >= 0 pins it
// to that CPU. Returns its process id.
pid_t start_case(const std::string& root, const builder& build, bool sequential, int cpu = -1) {
  remove_tree(root);
  ::mkdir(root.c_str(), 0755);
  ::mkdir((root + "/out").c_str(), 0755);
  ::mkdir((root + "/netmail").c_str(), 0755);
  built b = build(root);
  write_file(root + "/pendrix.cfg", b.config + "OUTBOUND " + root + "/out\nMAINAKA 2:500/1\nASCFILE " + root +
                                        "/hold.txt\nNETMAIL " + root + "/netmail\nMAXZONE 4\n");
  std::string plan;
  for (const plan_step& s : b.plan) plan += s.call + "\t" + s.at + "\t" + s.action + "\t" + s.target + "\n";
  write_file(root + "/plan.txt", plan);
  const std::string err = root + "/stderr.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || err_fd < 0 || ::chdir(root.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    ::setenv("LD_PRELOAD", PENDRIX_FAULT_SHIM, 1);
    ::setenv("PENDRIX_FAULT_PLAN", (root + "/plan.txt").c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    ::setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
    if (sequential) {
      ::setenv("PENDRIX_SEQUENTIAL", "1", 1);
    } else {
      ::unsetenv("PENDRIX_SEQUENTIAL");
    }
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
    }
    ::execl(PENDRIX_BINARY, "pendrix", "pendrix.cfg", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the run at root to end and collects what it wrote.
outputs finish_case(const std::string& root, pid_t pid) {
  const std::string err = root + "/stderr.txt";
  outputs o;
  int raw = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid > 0 && ::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  o.err = read_file(err);
  o.report = read_file(root + "/hold.txt");
  o.notices = files_in(root + "/netmail");
  return o;
}

outputs run_case(const std::string& root, const builder& build, bool sequential) {
  return finish_case(root, start_case(root, build, sequential));
}

// The outputs with the time of the run blanked: the date line of the
// report ("Thu Dec 24 05:15:19 2026"), and in each notice the date field of
// its header and the serial of its MSGID.
outputs timeless(outputs o) {
  static const std::regex date("[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  o.report = std::regex_replace(o.report, date, "<time>");
  static const std::regex serial("(\x01MSGID: [^ \r]+ )[0-9a-fA-F]{8}");
  for (auto& [name, bytes] : o.notices) {
    if (bytes.size() >= 164) bytes.replace(144, 20, 20, '.');
    bytes = std::regex_replace(bytes, serial, "$1<serial>");
  }
  return o;
}

// The table rows of a report: its lines that begin with an address, which
// carry no time.
std::string report_rows(const std::string& report) {
  std::string rows;
  for (size_t at = 0; at + 80 <= report.size(); at += 80) {
    if (report[at + 5] == ':' && report[at + 10] == '/') rows += report.substr(at, 80);
  }
  return rows;
}

outputs expect_same_outputs(const std::string& what, const builder& build) {
  temp_dir dir = make_temp_dir();
  EXPECT_FALSE(dir.path.empty());
  if (dir.path.empty()) return {};
  const std::string root = dir.path + "/t";
  outputs pooled, alone;
  bool same_second = false;
  for (int attempt = 0; attempt < 3 && !same_second; ++attempt) {
    std::time_t before = std::time(nullptr);
    pooled = run_case(root, build, false);
    alone = run_case(root, build, true);
    same_second = std::time(nullptr) == before;
  }
  EXPECT_EQ(pooled.status, alone.status) << what;
  EXPECT_EQ(pooled.err, alone.err) << what;
  if (same_second) {
    EXPECT_EQ(pooled.report, alone.report) << what;
    EXPECT_EQ(pooled.notices, alone.notices) << what << "\npooled: " << shown(pooled) << "\nsequential: " << shown(alone);
  } else {
    // Runs as slow as a sanitizer's never share a second: everything but
    // the time must still be the same.
    outputs a = timeless(pooled), b = timeless(alone);
    EXPECT_EQ(a.report, b.report) << what;
    EXPECT_EQ(a.notices, b.notices) << what << "\npooled: " << shown(pooled) << "\nsequential: " << shown(alone);
  }
  // The case must have been run for real: a report with rows.
  EXPECT_GT(report_rows(pooled.report).size(), 80u * 20) << what << ": " << shown(pooled);
  remove_tree(root);
  remove_temp_dir(dir);
  return pooled;
}

// A file of `size` bytes whose modification time lies `days_ago` days back.
std::string aged_file(const std::string& path, int size, int days_ago) {
  write_file(path, std::string(static_cast<size_t>(size), 'x'));
  set_mtime(path, static_cast<long long>(std::time(nullptr)) - days_ago * 86'400LL - 3'600);
  return path;
}

std::string hex8(unsigned net, unsigned node) {
  char name[16];
  std::snprintf(name, sizeof name, "%04x%04x", net, node);
  return name;
}

const char flavours[] = "fhcdio";
std::string mixed_flow_name(int f) { return hex8(100 + static_cast<unsigned>(f) % 7, static_cast<unsigned>(f)) + "." + flavours[f % 6] + "lo"; }

// Zones, points, every flavour, bundle routes, prefixes, "~", TIC and mail
// filters, CR LF, relative paths, and limits that make notices. The point
// directory 01f40064.pnt and the zone directory out.003 hold one flow file
// each, naming files that no other lists.
built mixed_outbound(const std::string& root) {
  const std::string out = root + "/out";
  std::string files = root + "/files/";
  for (int i = 0; i < 30; ++i) aged_file(files + "f" + std::to_string(i) + ".zip", 100 * i + 1, i * 11);
  aged_file(files + "p.zip", 12, 40);
  aged_file(files + "z.zip", 34, 50);
  aged_file(out + "/rel.pkt", 77, 2);
  auto listed = [&](int i) { return files + "f" + std::to_string(i % 30) + ".zip"; };
  for (int f = 0; f < 40; ++f) {
    std::string text;
    for (int i = 0; i < f * 3; ++i) {
      const char* prefix = i % 4 == 0 ? "^" : i % 7 == 0 ? "#" : "";
      text += prefix + listed(f + i) + (f % 3 == 0 ? "\r\n" : "\n");
    }
    text += "~" + listed(f) + "\n" + files + "gone" + std::to_string(f) + ".zip\nrel.pkt\n" + files + "x.TIC\n";
    write_file(out + "/" + mixed_flow_name(f), text);
  }
  write_file(out + "/01f40064.pnt/00000007.clo", files + "p.zip\n" + files + "p.zip\n");
  write_file(out + "/01f40065.pnt/00000008.hlo", listed(5) + "\n../rel.pkt\n");
  write_file(root + "/out.001/00c80014.hlo", listed(6) + "\n");
  write_file(root + "/out.003/00c80015.flo", files + "z.zip\n" + listed(8) + "\n");
  // Netmail packets and control files among the flow files.
  aged_file(out + "/" + hex8(104, 4) + ".out", 300, 9);
  aged_file(out + "/" + hex8(600, 1) + ".hut", 200, 60);
  write_file(out + "/" + hex8(105, 5) + ".bsy", "");
  write_file(out + "/" + hex8(106, 6) + ".try", std::string("\x01\x00\x02\x00\x04", 5) + "busy");
  return {"BUNDLE 2:101/1 2:102/*\nNETLIMF 20\nNETLIMD 100\nMAILFILE no\nPACKETS yes\n", {}};
}

// Listed paths that name what is no file, flow-file and point-directory
// names on what is no such thing.
built special_entries(const std::string& root) {
  const std::string out = root + "/out";
  const std::string real = aged_file(out + "/real.pkt", 50, 3);
  ::mkfifo((out + "/fifo.pkt").c_str(), 0644);
  ::mkdir((out + "/dir.pkt").c_str(), 0755);
  ::symlink("real.pkt", (out + "/link.pkt").c_str());
  ::symlink("fifo.pkt", (out + "/fifolink.pkt").c_str());
  ::symlink("nowhere", (out + "/dangling.pkt").c_str());
  ::symlink("loop.pkt", (out + "/loop.pkt").c_str());
  std::string text;
  for (const char* name : {"real", "fifo", "dir", "link", "fifolink", "dangling", "loop", "gone"}) {
    text += out + "/" + name + ".pkt\n" + name + ".pkt\n";
  }
  for (int f = 0; f < 30; ++f) write_file(out + "/" + hex8(300, f) + ".hlo", text);
  ::mkfifo((out + "/00640001.hlo").c_str(), 0644);
  ::mkdir((out + "/00640002.hlo").c_str(), 0755);
  ::symlink(hex8(300, 1).append(".hlo").c_str(), (out + "/00640003.hlo").c_str());
  ::symlink("nowhere", (out + "/00640004.hlo").c_str());
  write_file(out + "/00640005.pnt", real + "\n");
  return {"", {}};
}

// Batches filled by count, by the length of their paths and by the
// number of flow files that wait on them.
built batch_edges(const std::string& root) {
  const std::string out = root + "/out";
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back(aged_file(root + "/f/" + std::to_string(i), i * 13 + 5, i * 17));
  std::string big;
  for (int i = 0; i < 1300; ++i) big += files[static_cast<size_t>(i) % files.size()] + "\n";
  write_file(out + "/00010001.hlo", big);
  // Paths near the longest a lookup takes, and beyond what a line holds.
  std::string deep = root + "/f/";
  while (deep.size() < PATH_MAX - 200) deep += "ddddddddd/";
  std::string longest = deep + std::string(PATH_MAX - 1 - deep.size(), 'n');
  std::string longs;
  for (int i = 0; i < 40; ++i) longs += longest + "\n" + files[1] + "\n" + std::string(PATH_MAX + 40, 'o') + "\n";
  write_file(out + "/00010002.hlo", longs);
  // More flow files than wait at once, many with nothing counted.
  for (int f = 0; f < 700; ++f) {
    std::string text;
    if (f % 3 == 0) text = files[static_cast<size_t>(f) % files.size()] + "\n";
    if (f % 5 == 0) text += "~" + files[0] + "\n";
    write_file(out + "/" + hex8(2 + static_cast<unsigned>(f) / 50, static_cast<unsigned>(f)) + ".flo", text);
  }
  return {"NETLIMF 30\n", {}};
}

// More destinations than the table holds (10,000): zone 2 fills it, and
// each flow file of zone 1 finds it full. Which tallies are left out
// depends on the order they come in, and the messages of flow files that
// cannot be read stand among that of the full table in the order of the
// listing.
built table_overflow(const std::string& root) {
  const std::string listed = aged_file(root + "/f.pkt", 9, 4);
  built b;
  for (unsigned f = 0; f < 10'000; ++f) {
    write_file(root + "/out/" + hex8(1 + f / 1000, f % 1000) + ".hlo", f % 3 == 0 ? listed + "\n" : "");
  }
  for (unsigned f = 0; f < 10; ++f) {
    std::string name = hex8(77, f) + ".hlo";
    write_file(root + "/out.001/" + name, listed + "\n" + listed + "\n");
    if (f % 2 == 0) b.plan.push_back({"open", name, "fail", ""});
  }
  return b;
}

// Destinations whose flow files are made in random order,
// each listing files of many directories, spelt absolute and relative
// (from the zone directory), through "." and "..", with doubled slashes, a
// link to a directory, and directories that are missing or no directories.
built many_directories(const std::string& root) {
  const std::string out = root + "/out";
  std::vector<std::string> listed;
  for (int k = 0; k < 150; ++k) {
    std::string sub = "files/d" + std::to_string(k) + "/";
    for (int i = 0; i < 4; ++i) {
      std::string name = sub + "f" + std::to_string(i);
      aged_file(root + "/" + name, k * 4 + i + 1, (k + i) % 40);
      listed.push_back(root + "/" + name);
      listed.push_back("../" + name);
      listed.push_back(root + "//" + sub + "./f" + std::to_string(i));
      listed.push_back("../files/d0/../d" + std::to_string(k) + "/f" + std::to_string(i));
    }
  }
  ::symlink((root + "/files/d7").c_str(), (root + "/files/to_d7").c_str());
  write_file(root + "/files/plain", "p");
  for (const char* odd : {"../files/to_d7/f2", "../files/plain/f1", "../files/nowhere/f1", "../files/d5/"}) {
    listed.push_back(odd);
  }
  std::mt19937 rng(10'000);
  std::vector<unsigned> order(2'500);
  for (unsigned f = 0; f < order.size(); ++f) order[f] = f;
  std::shuffle(order.begin(), order.end(), rng);
  for (unsigned f : order) {
    std::string text;
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) text += listed[rng() % listed.size()] + "\n";
    write_file(out + "/" + hex8(1 + f / 1000, f % 1000) + ".flo", text);
  }
  return {"NETLIMF 300\n", {}};
}

// Files and directories that go while the scan reads the outbound, each at
// a point that both ways of looking up meet in the same order.
built moving(const std::string& root, int which) {
  built b = mixed_outbound(root);
  const std::string out = root + "/out";
  const std::string files = root + "/files/";
  switch (which) {
    case 0:  // listed files go just before their lookups
      b.plan = {{"stat", files + "f3.zip", "delete", files + "f3.zip"},
                {"stat", files + "f9.zip", "fifo", files + "f9.zip"},
                {"stat", files + "f12.zip", "truncate", files + "f12.zip"}};
      break;
    case 1:  // a point directory goes while its flow file is read
      b.plan = {{"stat", files + "p.zip", "delete", out + "/01f40064.pnt/00000007.clo"},
                {"stat", files + "p.zip", "delete", out + "/01f40064.pnt"}};
      break;
    case 2:  // a zone directory goes while its flow file is read
      b.plan = {{"stat", files + "z.zip", "delete", root + "/out.003/00c80015.flo"},
                {"stat", files + "z.zip", "delete", root + "/out.003"}};
      break;
    default:  // flow files go, or turn into FIFOs, before they are opened
      b.plan = {{"open", mixed_flow_name(4), "delete", out + "/" + mixed_flow_name(6)},
                {"open", mixed_flow_name(5), "fifo", out + "/" + mixed_flow_name(7)},
                {"open", mixed_flow_name(0), "truncate", out + "/" + mixed_flow_name(8)},
                {"open", mixed_flow_name(9), "delete", out + "/" + mixed_flow_name(3)}};
      break;
  }
  return b;
}

TEST(LookupPaths, BatchesAndOneLookupPerLineGiveTheSameOutputs) {
  expect_same_outputs("zones, points, routes and notices", mixed_outbound);
  expect_same_outputs("entries that are no files", special_entries);
  expect_same_outputs("the edges of a batch", batch_edges);
  expect_same_outputs("paths in many directories, destinations in random order", many_directories);
  outputs full = expect_same_outputs("more destinations than the table holds", table_overflow);
  EXPECT_EQ(full.status, 1) << shown(full);
  EXPECT_NE(full.err.find("destinations"), std::string::npos) << shown(full);
  EXPECT_NE(full.err.find("cannot read the flow file"), std::string::npos) << shown(full);
}

TEST(LookupPaths, FilesThatGoWhileTheScanRunsGiveTheSameOutputs) {
  const char* cases[] = {"listed files that go just before their lookups", "a point directory that goes",
                         "a zone directory that goes", "flow files that go before they are opened"};
  std::string still = report_rows(expect_same_outputs("nothing goes", mixed_outbound).report);
  for (int i = 0; i < 4; ++i) {
    outputs o = expect_same_outputs(cases[i], [i](const std::string& root) { return moving(root, i); });
    // Listed files and flow files that went are missed in the table; the
    // directories go after their one flow file was read whole, which is
    // then counted all the same.
    if (i == 0 || i == 3) {
      EXPECT_NE(report_rows(o.report), still) << cases[i];
    } else {
      EXPECT_EQ(report_rows(o.report), still) << cases[i];
    }
  }
}

// The pool's threads, counted while the run stands still at a lookup: as
// many lookers as the CPUs it may use, at most sixteen, the caller among
// them; none beside the caller on one CPU or on the sequential path.
TEST(LookupPaths, ThePoolHasALookerForEachCPUUpToSixteen) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpus = CPU_COUNT(&mine);
  int first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &mine)) ++first_cpu;
  temp_dir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string root = dir.path + "/t";
  const std::string marker = dir.path + "/stalled";
  builder build = [&](const std::string& r) {
    std::string listed = aged_file(r + "/out/a.pkt", 10, 1);
    write_file(r + "/out/0064000a.hlo", listed + "\n" + listed + "\n");
    return built{"", {{"stat", listed, "stall", marker}}};
  };
  const struct {
    const char* what;
    bool sequential;
    int cpu;
    int threads;
  } cases[] = {
      {"every CPU", false, -1, cpus < 16 ? cpus : 16},
      {"one CPU", false, first_cpu, 1},
      {"the sequential path", true, -1, 1},
  };
  for (const auto& c : cases) {
    ::unlink(marker.c_str());
    pid_t pid = start_case(root, build, c.sequential, c.cpu);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 3000 && !exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(exists(marker)) << c.what << ": the run never reached its lookup";
    int threads = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
      while (const struct dirent* e = ::readdir(d)) threads += e->d_name[0] != '.' ? 1 : 0;
      ::closedir(d);
    }
    // A sanitizer's runtime may keep a thread of its own beside others.
    EXPECT_EQ(threads, c.threads + (c.threads > 1 ? PENDRIX_TSAN_BUILD : 0)) << c.what;
    ::unlink(marker.c_str());
    outputs o = finish_case(root, pid);
    EXPECT_EQ(o.status, 0) << c.what << ": " << shown(o);
    EXPECT_NE(report_rows(o.report).find("    2 \xB3         20 \xB3"), std::string::npos) << c.what;
  }
  remove_tree(root);
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
