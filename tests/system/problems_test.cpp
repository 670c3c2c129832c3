// SPDX-License-Identifier: GPL-2.0-or-later
// Configurations and outbounds that once gave an empty report and status 0
// without a word: run through the built program, each now ends with its
// one stderr line and status 1, or with the value it was meant to have;
// the report is written all the same and nothing else changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "support/output_files.h"
#include "support/real_tools.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

namespace fs = std::filesystem;

// A small outbound as a Linux mailer keeps it: lower-case names, LF line
// ends, absolute paths; zone 2 with a point, zone 1 beside it, and a zone
// 3 directory that only the DOMAIN search finds.
struct fixture {
  temp_dir dir;
  // The path that takes the place of "$" in the configurations and expected messages.
  std::string root;
};

// The flow files' names are hexadecimal, net then node: 01f40064 is net 0x1f4 = 500 and node 0x64
// = 100, so out/01f40064.hlo shows up as 2:500/100.0. The expected rows of the cases depend on
// these names.
fixture make_fixture() {
  fixture f{make_temp_dir(), ""};
  f.root = f.dir.path;
  const std::string& r = f.root;
  // Another user runs the program in some of the cases.
  ::chmod(r.c_str(), 0755);
  // The sizes matter to the case with NETLIMK 200: its BUNDLE joins 2:500/100 and 1:100/1, which
  // wait for a.pkt each, and 100 + 100 reaches the limit. The other two destinations have 50
  // bytes, so exactly one notice is due.
  write_file(r + "/files/a.pkt", std::string(100, 'a'));
  write_file(r + "/files/b.pkt", std::string(50, 'b'));
  write_file(r + "/out/01f40064.hlo", r + "/files/a.pkt\n");
  write_file(r + "/out/01f40065.flo", "^" + r + "/files/b.pkt\n");
  // Point 3 of the node that names the directory: 2:500/100.3, a row of its own beside the node's.
  write_file(r + "/out/01f40064.pnt/00000003.clo", r + "/files/b.pkt\n");
  // The extension gives the zone, the name 0x64 = 100 and 1: 1:100/1.0.
  write_file(r + "/out.001/00640001.flo", r + "/files/a.pkt\n");
  // Expected as 3:1/1.0 in the "Domain yes" case and in no other.
  write_file(r + "/othernet.003/00010001.flo", r + "/files/b.pkt\n");
  fs::create_directories(r + "/report");
  fs::create_directories(r + "/netmail");
  ::chmod((r + "/report").c_str(), 0777);
  ::chmod((r + "/netmail").c_str(), 0777);
  // Sets known modes whatever the umask, so that another user can read the tree and a case's own
  // modes are the sole obstacle. It also takes report and netmail back to 0755, which is why their
  // 0777 is set again after the loop.
  for (const auto& e : fs::recursive_directory_iterator(r)) {
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  }
  ::chmod((r + "/report").c_str(), 0777);
  ::chmod((r + "/netmail").c_str(), 0777);
  return f;
}

// Every entry but the report's directory, with what a change would touch.
using entry_state = std::tuple<bool, uintmax_t, unsigned, long long>;
// Taken before and after a run, two such maps are equal when no entry was added, removed, resized,
// rewritten or given another mode. The map is ordered by path, so the order in which the directory
// is walked does not matter. Access times are left out, since reading may change them.
std::map<std::string, entry_state> tree_state(const std::string& root) {
  std::map<std::string, entry_state> state;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Leaves a path such as "/out/01f40064.hlo".
    std::string rel = e.path().string().substr(root.size());
    // The report directory's own entry goes too, not just its contents: a file created or renamed
    // in it changes the directory's modification time.
    if (rel.rfind("/report", 0) == 0) continue;
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    // A directory's size is the file system's own affair and counts as 0. Its modification time is
    // kept, so even a file made and removed again during the run shows.
    state[rel] = entry_state{S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : st.st_size,
                             st.st_mode & 07777, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return state;
}

// Keeps the order of the report's rows, so comparing the result checks the sorting as well as the
// addresses.
std::vector<std::string> report_addresses(const std::string& report) {
  std::vector<std::string> addresses;
  for (const row& r : hold_report_rows(read_file(report))) addresses.push_back(r.addr);
  return addresses;
}

// What the fixture gives when zone 3 is not searched for, ordered by zone, net, node and point.
const std::vector<std::string> all_rows = {"1:100/1.0", "2:500/100.0", "2:500/100.3", "2:500/101.0"};

// One configuration with what a run must say and write. The expectations for --check are not
// listed; run_cases derives them from err.
struct problem_case {
  const char* what;
  std::string config;  // "$" stands for the fixture's root
  std::string err;     // likewise
  // Of the run itself. The check of the same file may end with 0 where this is 1, when the problem
  // shows in a scan alone.
  int status;
  // The addresses expected in the new report, in order. Empty without kept means a report was
  // written that lists nobody; with kept the rows are not looked at.
  std::vector<std::string> rows;
  // Paths are relative to the fixture's root.
  std::vector<std::pair<std::string, mode_t>> modes;  // made before, undone after
  // The outbound itself was not read: the old report stays byte for byte.
  bool kept = false;
};

std::string with_root(std::string text, const std::string& root) {
  // The search goes on behind the inserted root, so a "$" within the root itself is not replaced
  // again, which would never end. With the root /r, "OUTBOUND $/out" becomes "OUTBOUND /r/out".
  for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + root.size())) {
    text.replace(at, 1, root);
  }
  return text;
}

// A report that an earlier run left, as a bulletin would post it.
const std::string old_report = "the report of an earlier run\r\n";

// What --check says of the same file: the same lines but those that only
// a scan can say, then their count.
std::string check_tail(const std::string& err) {
  std::string lines;
  int count = 0;
  size_t from = 0;
  // Cuts the text into lines that keep their line end. Text after the last line end would be
  // dropped, so expected messages have to end with one.
  for (size_t end = err.find('\n'); end != std::string::npos; from = end + 1, end = err.find('\n', from)) {
    std::string line = err.substr(from, end + 1 - from);
    bool scan_only = false;
    // A failure to write the hold report is not in this list: the check is expected to tell of it
    // too, although it writes no report.
    for (const char* start : {"pendrix: no hold report written: the outbound", "pendrix: cannot enter the ",
                              "pendrix: cannot list the ", "pendrix: cannot read the flow file "}) {
      if (line.rfind(start, 0) == 0) scan_only = true;
    }
    if (scan_only) continue;
    // The check counts no notices due.
    for (const char* due : {", so the poll notice due was not written", ", so none of the "}) {
      // Cuts the line at the consequence and puts back the line end lost with it: "... No such
      // file or directory, so none of the 4 poll notices due was written" ends after "directory".
      size_t at = line.find(due);
      if (at != std::string::npos) line = line.substr(0, at) + "\n";
    }
    lines += line;
    ++count;
  }
  // Reached also when err had lines but a scan alone could say them, as with a zone directory that
  // cannot be entered.
  if (count == 0) return "no problems found\n";
  // The misspelt keyword, for example, has three lines in err; the one about the unread outbound
  // is dropped and the text ends with "2 problems found".
  return lines + std::to_string(count) + (count == 1 ? " problem found\n" : " problems found\n");
}

// Runs each case in a fresh fixture, first as a normal run and then with --check, and compares
// messages, status, report and the rest of the tree. The prefix goes before the command and lets
// the program run as another user; an empty one runs it as the current user.
void run_cases(const std::vector<problem_case>& cases, const std::string& prefix) {
  for (const problem_case& c : cases) {
    fixture f = make_fixture();
    const std::string& r = f.root;
    // The name is fixed because the expected messages quote it, as in "pendrix.cfg:1:".
    write_file(r + "/pendrix.cfg", with_root(c.config, r));
    ::chmod((r + "/pendrix.cfg").c_str(), 0644);
    // Every case starts with a report in place, so that one left alone can be told from one
    // written anew.
    write_file(r + "/report/hold.txt", old_report);
    ::chmod((r + "/report/hold.txt").c_str(), 0666);
    // Comes after the files are written and their usual modes set, which would otherwise undo it.
    // A chmod that fails ends run_cases, as the case would then test something else.
    for (const auto& m : c.modes) ASSERT_EQ(::chmod((r + "/" + m.first).c_str(), m.second), 0) << m.first;
    // Taken when the setup is complete, so that a difference later can come from the program
    // alone.
    std::map<std::string, entry_state> before = tree_state(r);
    run_result run = run_pendrix_with(prefix, r, "pendrix.cfg");
    std::map<std::string, entry_state> after = tree_state(r);
    // Compared whole, so a message too many fails the case just as a missing one does.
    EXPECT_EQ(run.err, with_root(c.err, r)) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    // The report alone is written, under its own name, and nothing else
    // changes: no notice, no file in the outbound.
    EXPECT_EQ(dir_names(r + "/report"), std::vector<std::string>{"hold.txt"}) << c.what;
    if (c.kept) {
      EXPECT_EQ(read_file(r + "/report/hold.txt"), old_report) << c.what;
    } else {
      EXPECT_EQ(report_addresses(r + "/report/hold.txt"), c.rows) << c.what;
    }
    EXPECT_TRUE(before == after) << c.what;
    // The check of the same file tells the same, and writes nothing.
    run_result check = run_pendrix_with(prefix, r, "--check pendrix.cfg");
    // The check runs under the case's modes as well, so it meets the same refusals as the run did.
    const std::string tail = check_tail(with_root(c.err, r));
    // Only the end is compared, because the settings come first and differ from case to case. An
    // output shorter than the tail is taken whole.
    EXPECT_EQ(check.out.substr(check.out.size() < tail.size() ? 0 : check.out.size() - tail.size()), tail)
        << c.what << "\n" << check.out;
    // Follows the tail and not c.status: one remaining line is enough for 1, none gives 0.
    EXPECT_EQ(check.status, tail == "no problems found\n" ? 0 : 1) << c.what;
    // The check tells its problems on stdout, where the run tells them on stderr.
    EXPECT_EQ(check.err, "") << c.what;
    // Measured against the state before the first run, so it covers the two runs together.
    EXPECT_TRUE(before == tree_state(r)) << c.what;
    // Files get 0755 here too, which does no harm as the tree is removed next.
    for (const auto& m : c.modes) ::chmod((r + "/" + m.first).c_str(), 0755);
    remove_temp_dir(f.dir);
  }
}

const std::string report_line = "ASCFILE report/hold.txt\nMAXZONE 8\n";

// The line of a run whose outbound could not be read at all.
std::string not_read(const std::string& outbound) {
  // An empty name is right when the configuration gave none; the message then reads "the outbound
  // '' could not be read".
  return "pendrix: no hold report written: the outbound '" + outbound + "' could not be read\n";
}

// Three kinds of case: an outbound that cannot be used, where the old report is kept; unusual but
// valid spellings, which must work without a message; and notice settings that fail, where the
// report is still written in full. With NETLIMF 0 a notice is due for each of the four rows, hence
// "none of the 4".
TEST(ProblemsTold, ConfigurationsThatOnceSaidNothing) {
  const std::vector<problem_case> cases = {
      {"a directory that does not exist", "OUTBOUND $/outbnd\n" + report_line,
       "pendrix: pendrix.cfg:1: OUTBOUND '$/outbnd': No such file or directory\n" + not_read("$/outbnd"), 1, {},
       {}, true},
      {"a file, not a directory", "OUTBOUND $/files/a.pkt\n" + report_line,
       "pendrix: pendrix.cfg:1: OUTBOUND '$/files/a.pkt': Not a directory\n" + not_read("$/files/a.pkt"), 1, {},
       {}, true},
      {"a misspelt keyword", "OUTBOUNT $/out\n" + report_line,
       "pendrix: pendrix.cfg:1: unknown keyword 'OUTBOUNT'\n"
       "pendrix: pendrix.cfg: no OUTBOUND line, so no outbound is read\n" +
           not_read(""),
       1, {}, {}, true},
      {"the keyword with no value", "OUTBOUND\n" + report_line,
       "pendrix: pendrix.cfg:1: OUTBOUND names no directory, so no outbound is read\n" + not_read(""), 1, {}, {},
       true},
      {"tab-aligned values", "OUTBOUND\t\t$/out\nASCFILE\t\treport/hold.txt\nMAXZONE\t\t8\n", "", 0, all_rows, {}},
      {"a comment after the values", "OUTBOUND $/out ; main\nASCFILE report/hold.txt ; here\nMAXZONE 8\n", "",
       0, all_rows, {}},
      {"a trailing slash", "OUTBOUND $/out/\n" + report_line, "", 0, all_rows, {}},
      {"Domain yes", "OUTBOUND $/out\nDomain yes\n" + report_line, "", 0,
       {"1:100/1.0", "2:500/100.0", "2:500/100.3", "2:500/101.0", "3:1/1.0"}, {}},
      {"NETLIMF -1 is no limit", "OUTBOUND $/out\nNETMAIL $/netmail\nNETLIMF -1\n" + report_line, "", 0,
       all_rows, {}},
      {"NETLIMF 50000 does not fit", "OUTBOUND $/out\nNETMAIL $/netmail\nNETLIMF 50000\n" + report_line,
       "pendrix: pendrix.cfg:3: NETLIMF '50000' is neither -1 (no limit) nor a number from 0 to 32767, so no "
       "poll notice is written\n",
       1, all_rows, {}},
      {"NETLIMK with a sign", "OUTBOUND $/out\nNETMAIL $/netmail\nNETLIMK -5\n" + report_line,
       "pendrix: pendrix.cfg:3: NETLIMK '-5' is neither -1 (no limit) nor a number from 0 to 2147483647, so no "
       "poll notice is written\n",
       1, all_rows, {}},
      {"a NETMAIL directory that is missing", "OUTBOUND $/out\nNETMAIL $/netmial\nNETLIMF 0\nMAINAKA 2:500/1\n" + report_line,
       "pendrix: pendrix.cfg:2: NETMAIL '$/netmial': No such file or directory, so none of the 4 poll notices "
       "due was written\n",
       1, all_rows, {}},
      {"a NETMAIL directory that is missing for one notice",
       "OUTBOUND $/out\nNETMAIL $/netmial\nNETLIMK 200\nBUNDLE 2:500/100 1:100/1\nMAINAKA 2:500/1\n" + report_line,
       "pendrix: pendrix.cfg:2: NETMAIL '$/netmial': No such file or directory, so the poll notice due was not "
       "written\n",
       1, {"2:500/100.0", "2:500/100.3", "2:500/101.0"}, {}},
  };
  run_cases(cases, "");
}

// Lines a new sysop writes that once went unread, or read as something
// else, without a word; each is now told, and the run goes on.
TEST(ProblemsTold, LinesThatWereReadInSilence) {
  const std::string base = "OUTBOUND $/out\n" + report_line;
  const std::string netmail = "NETMAIL $/netmail\nNETLIMF 0\n";
  // The common middle of the address messages; what follows depends on the keyword, as a bad
  // MAINAKA is not set while a bad BUNDLE line is ignored. 2:32768/1 fails by one, the highest net
  // being 32767.
  const std::string form = " is not zone:net/node[.point] (zone 1-32767; net, node, point 0-32767)";
  // Carries no line number, since there is no MAINAKA line to point at. When there is one that
  // cannot be used, the message names its line.
  const std::string unset = "pendrix: pendrix.cfg: no poll notice written: MAINAKA is not set\n";
  // MAINZONE gives the zone of the plain outbound directory, so its three rows move to zone 0 and
  // now sort first. The row from out.001 keeps zone 1.
  const std::vector<std::string> zone_zero = {"0:500/100.0", "0:500/100.3", "0:500/101.0", "1:100/1.0"};
  // The BUNDLE puts 2:500/101 into the row of 2:500/100, its first address; the point 2:500/100.3
  // is not a member and keeps its row.
  const std::vector<std::string> folded = {"1:100/1.0", "2:500/100.0", "2:500/100.3"};
  const std::vector<problem_case> cases = {
      {"notices due and no MAINAKA", base + netmail, unset, 1, all_rows, {}},
      {"notices due and MAINAKA of zone 0", base + netmail + "MAINAKA 0:0/0.0\n",
       "pendrix: pendrix.cfg:6: MAINAKA '0:0/0.0'" + form + ", so MAINAKA is not set\n"
       "pendrix: pendrix.cfg:6: no poll notice written: MAINAKA is not set\n",
       1, all_rows, {}},
      {"NETMAIL and no limit need no MAINAKA", base + "NETMAIL $/netmail\n", "", 0, all_rows, {}},
      {"a MAINAKA with no net", base + "MAINAKA 2:5020.1234\n",
       "pendrix: pendrix.cfg:4: MAINAKA '2:5020.1234'" + form + ", so MAINAKA is not set\n", 1, all_rows, {}},
      {"a MAINAKA that does not fit, with a comment", base + "MAINAKA 2:32768/1 ; mine\n",
       "pendrix: pendrix.cfg:4: MAINAKA '2:32768/1'" + form + ", so MAINAKA is not set\n", 1, all_rows, {}},
      {"a good MAINAKA after a tab, with a comment", base + "MAINAKA\t2:500/1.0 ; mine\n", "", 0, all_rows, {}},
      {"a NAME address with a stray letter", base + "NAME 2:500/100x Alice\n",
       "pendrix: pendrix.cfg:4: NAME address '2:500/100x'" + form + ", so the line names nothing\n", 1, all_rows,
       {}},
      {"a BUNDLE member without its zone", base + "BUNDLE 2:500/100 500/101\n",
       "pendrix: pendrix.cfg:4: BUNDLE address '500/101'" + form + ", so the line is ignored\n", 1, all_rows, {}},
      {"BUNDLE addresses after tabs, a comment after them", base + "BUNDLE \t2:500/100\t\t2:500/101 ; Carl\n", "",
       0, folded, {}},
      {"MAINZONE x", base + "MAINZONE x\n",
       "pendrix: pendrix.cfg:4: MAINZONE 'x' begins with no digit, so it reads as 0\n", 1, zone_zero, {}},
      {"SEPARATE eight", base + "SEPARATE eight\n",
       "pendrix: pendrix.cfg:4: SEPARATE 'eight' begins with no digit, so it reads as 0\n", 1, all_rows, {}},
      {"BUSYHOURS never", base + "BUSYHOURS never\n",
       "pendrix: pendrix.cfg:4: BUSYHOURS 'never' begins with no digit, so it reads as 0\n", 1, all_rows, {}},
      {"MAXZONE -1", "OUTBOUND $/out\nASCFILE report/hold.txt\nMAXZONE -1\n",
       "pendrix: pendrix.cfg:3: MAXZONE '-1' begins with no digit, so it reads as 0: no zone is read\n", 1, {}, {}},
      {"MAXZONE with no value", "OUTBOUND $/out\nASCFILE report/hold.txt\nMAXZONE\n",
       "pendrix: pendrix.cfg:3: MAXZONE '' begins with no digit, so it reads as 0: no zone is read\n", 1, {}, {}},
      {"MAXZONE 00", "OUTBOUND $/out\nASCFILE report/hold.txt\nMAXZONE 00\n",
       "pendrix: pendrix.cfg:3: MAXZONE 0: no zone is read\n", 1, {}, {}},
      {"MAXZONE 12ab reads 12", "OUTBOUND $/out\nASCFILE report/hold.txt\nMAXZONE 12ab\n", "", 0, all_rows, {}},
      {"MAXZONE 0 and a mistyped OUTBOUND", "OUTBOUND $/outbnd\nASCFILE report/hold.txt\nMAXZONE 0\n",
       "pendrix: pendrix.cfg:3: MAXZONE 0: no zone is read\n"
       "pendrix: pendrix.cfg:1: OUTBOUND '$/outbnd': No such file or directory\n" +
           not_read("$/outbnd"),
       1, {}, {}, true},
      {"a limit and no NETMAIL", base + "NETLIMD 7\n",
       "pendrix: pendrix.cfg:4: NETLIMD is read only with a NETMAIL line, so no notice is written\n", 1, all_rows,
       {}},
      {"NETMAIL indented by a blank", base + " NETMAIL $/netmail\n",
       "pendrix: pendrix.cfg:4: line begins with a blank, so NETMAIL is not read\n", 1, all_rows, {}},
      {"NAME indented by a tab", base + "\tname 2:500/100 Alice\n",
       "pendrix: pendrix.cfg:4: line begins with a blank, so NAME is not read\n", 1, all_rows, {}},
      {"an indented comment stays one", base + "  Names of the downlinks follow\n\tOUTBOUNDS are above\n", "", 0,
       all_rows, {}},
      {"a byte-order mark", "\xEF\xBB\xBF" + base, "", 0, all_rows, {}},
      {"notices due and an outbound that is missing", "MAINAKA 2:500/1\nOUTBOUND $/outb\n" + report_line + netmail,
       "pendrix: pendrix.cfg:2: OUTBOUND '$/outb': No such file or directory\n" + not_read("$/outb"), 1, {}, {},
       true},
  };
  run_cases(cases, "");
}

// Permission bits do not hold root back, so the program has to run as another user for these
// refusals to happen.
TEST(ProblemsTold, WhatTheUserCannotRead) {
  std::string why;
  std::string prefix = as_nobody(&why);
  // Without a way to run as another user the test is skipped with the reason, not failed.
  if (prefix.empty()) GTEST_SKIP() << why;
  const std::string config = "OUTBOUND $/out\n" + report_line;
  // Starts with the quote that closes the path before it.
  const std::string denied = "': Permission denied\n";
  // The last digit of a mode is what counts for the other user. 0700 keeps him out; 0711 lets him
  // enter but not list, hence "cannot enter" and "cannot list" for the zone directory. An
  // unreadable part costs its own rows and the report is still written. With report at 0755 the
  // hold.txt inside stays 0666, yet the write must fail: a writable file is not enough without a
  // writable directory.
  const std::vector<problem_case> cases = {
      {"the outbound", config, "pendrix: pendrix.cfg:1: OUTBOUND '$/out" + denied + not_read("$/out"), 1, {},
       {{"out", 0700}}, true},
      {"the outbound, entered but not listed", config,
       "pendrix: pendrix.cfg:1: OUTBOUND '$/out" + denied + not_read("$/out"), 1, {}, {{"out", 0711}}, true},
      {"a zone directory", config, "pendrix: cannot enter the zone directory '$/out.001" + denied, 1,
       {"2:500/100.0", "2:500/100.3", "2:500/101.0"}, {{"out.001", 0700}}},
      {"a zone directory, entered but not listed", config,
       "pendrix: cannot list the zone directory '$/out.001" + denied, 1,
       {"2:500/100.0", "2:500/100.3", "2:500/101.0"}, {{"out.001", 0711}}},
      {"a point directory", config, "pendrix: cannot enter the point directory '$/out/01f40064.pnt" + denied, 1,
       {"1:100/1.0", "2:500/100.0", "2:500/101.0"}, {{"out/01f40064.pnt", 0700}}},
      {"a flow file", config, "pendrix: cannot read the flow file '$/out/01f40065.flo" + denied, 1,
       {"1:100/1.0", "2:500/100.0", "2:500/100.3"}, {{"out/01f40065.flo", 0600}}},
      // The report of an earlier run as root stays, and the line says why.
      {"a report of another user's", config,
       "pendrix: cannot write the hold report 'report/hold.txt': Permission denied: 'report/hold.txt' belongs to "
       "root (0644); pendrix runs as nobody\n",
       1, {}, {{"report/hold.txt", 0644}}, true},
      {"a report directory of another user's", config,
       "pendrix: cannot write the hold report 'report/hold.txt': Permission denied: 'report' belongs to root "
       "(0755); pendrix runs as nobody\n",
       1, {}, {{"report", 0755}}, true},
  };
  run_cases(cases, prefix);
}

}  // namespace
}  // namespace pendrix::test
