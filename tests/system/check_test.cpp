// SPDX-License-Identifier: GPL-2.0-or-later
// "pendrix --check CONFIG" through the built program: what it prints for
// the example and for two faulty configurations, against text written by
// hand, and that it writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "support/output_files.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

namespace fs = std::filesystem;

// Runs the check on a copy of the shipped example and compares the whole listing. The last column
// names the line a value came from, so inserting or moving lines in examples/pendrix.cfg changes
// the expected text here even when the values stay the same.
TEST(Check, TheExampleAsTheReadmeShowsIt) {
  // The example as it stands in the tree, beside a build directory made
  // by the README's first command.
  temp_dir dir = make_temp_dir();
  // The example names its output as ../build/example/..., relative to the directory the program
  // runs in, so examples and build have to be neighbours below the temporary directory.
  fs::create_directories(dir.path + "/examples");
  fs::copy(PENDRIX_SOURCE_DIR "/examples/pendrix.cfg", dir.path + "/examples/pendrix.cfg");
  // Without the recursive option, copy would leave out what lies in subdirectories.
  fs::copy(PENDRIX_SOURCE_DIR "/examples/outbound", dir.path + "/examples/outbound", fs::copy_options::recursive);
  fs::copy(PENDRIX_SOURCE_DIR "/examples/boxes", dir.path + "/examples/boxes", fs::copy_options::recursive);
  // The netmail directory must exist for the check to find no problem. The hold report is
  // deliberately not made, so that its absence can be tested afterwards.
  fs::create_directories(dir.path + "/build/example/netmail");
  run_result r = run_pendrix(dir.path + "/examples", "--check pendrix.cfg");
  // One comparison covers values, order and spacing. A keyword is padded to 10 columns and a value
  // to 33; NOTICEDAYS fills its 10 columns, so a blank is added and the rest of its row stands one
  // further right. STATEFILE has no line of its own in the example: its default is the ASCFILE
  // path with ".state" added. NETFLAG shows the message attribute bits in hex, 0080 for kill/sent
  // plus 0001 for private giving 0081.
  EXPECT_EQ(r.out,
            "OUTBOUND  outbound                         line 5\n"
            "MAINAKA   2:500/1.0                        line 6\n"
            "ASCFILE   ../build/example/hold.txt        line 8\n"
            "MAINZONE  2                                default\n"
            "DOMAIN    off                              default\n"
            "TICFILE   on                               default\n"
            "MAILFILE  on                               default\n"
            "PACKETS   on                               line 12\n"
            "SEPARATE  3                                line 10\n"
            "SYSOP     Sam Sysop of 2:500/1             line 9\n"
            "SYSNAME   Sam Sysop                        line 16\n"
            "MAXZONE   8                                line 7\n"
            "BMODE     B (1 byte)                       default\n"
            "LOOKERS   as the machine needs             default\n"
            "NETMAIL   ../build/example/netmail         line 15\n"
            "NETLIMF   3                                line 17\n"
            "NETLIMD   -1 (no limit)                    default\n"
            "NETLIMK   -1 (no limit)                    default\n"
            "NETFLAG   K/S PVT (0081)                   line 18\n"
            "BUSYHOURS 24                               default\n"
            "NOTICEDAYS 0 (a notice every run)           default\n"
            "STATEFILE ../build/example/hold.txt.state  default\n"
            "METRICS   (none: no metrics file)          default\n"
            "FILEBOXES boxes                            line 23\n"
            "ASO       (none)                           default\n"
            "BUNDLE    2:500/100.0 <- 2:500/104.0       line 26\n"
            "NAME      2:500/100.0 Alice Hubbard        line 28\n"
            "NAME      2:500/100.3 Alice's point        line 29\n"
            "NAME      2:500/101.0 Carl Lindqvist       line 30\n"
            "NAME      2:500/102.0 Dora Quist           line 31\n"
            "NAME      2:500/103.0 Erik Nodeson         line 32\n"
            "NAME      2:500/106.0 Frida Boxholm        line 33\n"
            "NAME      1:100/200.0 Bob Zonegate         line 34\n"
            "no problems found\n");
  // A configuration without problems leaves stderr empty and ends with status 0.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The listing names hold.txt and hold.txt.state in this directory, yet neither may have been
  // created by looking at them.
  EXPECT_EQ(dir_names(dir.path + "/build/example"), std::vector<std::string>{"netmail"});
  // No poll notice may be written either, although the example configures a netmail area.
  EXPECT_TRUE(dir_names(dir.path + "/build/example/netmail").empty());
  remove_temp_dir(dir);
}

// One configuration and the complete standard output expected for it. `what` is printed with a
// failed comparison, to tell which case it was.
struct check_case {
  const char* what;
  std::string config;
  std::string out;
};

// Each expected text has the settings first, then the lines that were ignored, if there are such,
// then the problems and their number. An ignored line is not necessarily a problem: the first case
// lists seven ignored lines, but only those at 2, 4 and 9 are among its five problems. The other
// two problems are the missing outbound directory and the hold report that cannot be written.
TEST(Check, FaultyConfigurationsAreToldLineByLine) {
  const check_case cases[] = {
      {"a new user's typing",
       "; a new user's first try\n"
       "OUTBOUNT /var/spool/ftn/outbound\n"
       "OUTBOUND\toutbnd/ ; main\n"
       " MAINAKA 2:500/1\n"
       "Domain yes\n"
       "ASCFILE nodir/hold.txt\n"
       "BMODE k\n"
       "TICFILE no\n"
       "NETLIMF 10\n"
       "BUNDLE 2:500/100\n"
       "NAME 2:500/101 Carl_Lindqvist\n"
       "NAME 2:500/101.0 Carl_again\n"
       "OUTBOUND /second\n"
       "12345\n",
       "OUTBOUND  outbnd                           line 3\n"
       "MAINAKA   0:0/0.0                          default\n"
       "ASCFILE   nodir/hold.txt                   line 6\n"
       "MAINZONE  2                                default\n"
       "DOMAIN    on                               line 5\n"
       "TICFILE   off                              line 8\n"
       "MAILFILE  on                               default\n"
       "PACKETS   off                              default\n"
       "SEPARATE  5                                default\n"
       "SYSOP     SysOp                            default\n"
       "SYSNAME   Pen Drix                         default\n"
       "MAXZONE   1024                             default\n"
       "BMODE     K (1000 bytes)                   line 7\n"
       "LOOKERS   as the machine needs             default\n"
       "NETMAIL   (none: no poll notices)          default\n"
       "NETLIMF   -1 (no limit)                    default\n"
       "NETLIMD   -1 (no limit)                    default\n"
       "NETLIMK   -1 (no limit)                    default\n"
       "NETFLAG   K/S PVT (0081)                   default\n"
       "BUSYHOURS 24                               default\n"
       "NOTICEDAYS 0 (a notice every run)           default\n"
       "STATEFILE nodir/hold.txt.state             default\n"
       "METRICS   (none: no metrics file)          default\n"
       "FILEBOXES (none)                           default\n"
       "ASO       (none)                           default\n"
       "NAME      2:500/101.0 Carl Lindqvist       line 11\n"
       "ignored   OUTBOUNT /var/spool/ftn/outbound line 2: unknown keyword\n"
       "ignored    MAINAKA 2:500/1                 line 4: begins with a blank\n"
       "ignored   NETLIMF 10                       line 9: read only with a NETMAIL line\n"
       "ignored   BUNDLE 2:500/100                 line 10: a BUNDLE line with no member\n"
       "ignored   NAME 2:500/101.0 Carl_again      line 12: 2:500/101.0 is named by line 11\n"
       "ignored   OUTBOUND /second                 line 13: OUTBOUND is set by line 3\n"
       "ignored   12345                            line 14: no keyword\n"
       "pendrix: pendrix.cfg:2: unknown keyword 'OUTBOUNT'\n"
       "pendrix: pendrix.cfg:4: line begins with a blank, so MAINAKA is not read\n"
       "pendrix: pendrix.cfg:9: NETLIMF is read only with a NETMAIL line, so no notice is written\n"
       "pendrix: pendrix.cfg:3: OUTBOUND 'outbnd': No such file or directory\n"
       "pendrix: cannot write the hold report 'nodir/hold.txt': No such file or directory\n"
       "5 problems found\n"},
      {"limits and a netmail directory that is a file",
       "OUTBOUND out\n"
       "ASCFILE hold.txt\n"
       "SYSOP Joe_Smith\n"
       "NETMAIL netmail\n"
       "NETLIMF 50000\n"
       "NETLIMD -1\n"
       "NETLIMK 12 34\n"
       "NETFLAG hld crash\n"
       "MAXZONE 2\n",
       "OUTBOUND  out                              line 1\n"
       "MAINAKA   0:0/0.0                          default\n"
       "ASCFILE   hold.txt                         line 2\n"
       "MAINZONE  2                                default\n"
       "DOMAIN    off                              default\n"
       "TICFILE   on                               default\n"
       "MAILFILE  on                               default\n"
       "PACKETS   off                              default\n"
       "SEPARATE  5                                default\n"
       "SYSOP     Joe Smith                        line 3\n"
       "SYSNAME   Pen Drix                         default\n"
       "MAXZONE   2                                line 9\n"
       "BMODE     B (1 byte)                       default\n"
       "LOOKERS   as the machine needs             default\n"
       "NETMAIL   netmail                          line 4\n"
       "NETLIMF   not used: '50000'                line 5\n"
       "NETLIMD   -1 (no limit)                    line 6\n"
       "NETLIMK   not used: '12 34'                line 7\n"
       "NETFLAG   HLD CRA (0202)                   line 8\n"
       "BUSYHOURS 24                               default\n"
       "NOTICEDAYS 0 (a notice every run)           default\n"
       "STATEFILE hold.txt.state                   default\n"
       "METRICS   (none: no metrics file)          default\n"
       "FILEBOXES (none)                           default\n"
       "ASO       (none)                           default\n"
       "pendrix: pendrix.cfg:5: NETLIMF '50000' is neither -1 (no limit) nor a number from 0 to 32767, so no "
       "poll notice is written\n"
       "pendrix: pendrix.cfg:7: NETLIMK '12 34' is neither -1 (no limit) nor a number from 0 to 2147483647, so "
       "no poll notice is written\n"
       "pendrix: pendrix.cfg:4: NETMAIL 'netmail': Not a directory\n"
       "3 problems found\n"},
      {"the files of a run from a timer where they cannot be written",
       "OUTBOUND out\n"
       "ASCFILE hold.txt\n"
       "NETMAIL out\n"
       "NOTICEDAYS 7\n"
       "STATEFILE gone/state\n"
       "METRICS gone/pendrix.prom\n"
       "MAXZONE 2\n",
       "OUTBOUND  out                              line 1\n"
       "MAINAKA   0:0/0.0                          default\n"
       "ASCFILE   hold.txt                         line 2\n"
       "MAINZONE  2                                default\n"
       "DOMAIN    off                              default\n"
       "TICFILE   on                               default\n"
       "MAILFILE  on                               default\n"
       "PACKETS   off                              default\n"
       "SEPARATE  5                                default\n"
       "SYSOP     SysOp                            default\n"
       "SYSNAME   Pen Drix                         default\n"
       "MAXZONE   2                                line 7\n"
       "BMODE     B (1 byte)                       default\n"
       "LOOKERS   as the machine needs             default\n"
       "NETMAIL   out                              line 3\n"
       "NETLIMF   -1 (no limit)                    default\n"
       "NETLIMD   -1 (no limit)                    default\n"
       "NETLIMK   -1 (no limit)                    default\n"
       "NETFLAG   K/S PVT (0081)                   default\n"
       "BUSYHOURS 24                               default\n"
       "NOTICEDAYS 7                                line 4\n"
       "STATEFILE gone/state                       line 5\n"
       "METRICS   gone/pendrix.prom                line 6\n"
       "FILEBOXES (none)                           default\n"
       "ASO       (none)                           default\n"
       "pendrix: cannot write the state file 'gone/state': No such file or directory\n"
       "pendrix: cannot write the metrics file 'gone/pendrix.prom': No such file or directory\n"
       "2 problems found\n"},
  };
  // Each case gets a new directory, so files left by one cannot change what the next one finds.
  for (const check_case& c : cases) {
    temp_dir dir = make_temp_dir();
    write_file(dir.path + "/pendrix.cfg", c.config);
    // The second and third cases name this directory as their outbound, and the third as its
    // netmail area too, so neither use counts as a problem. The first case asks for "outbnd",
    // which is missing on purpose.
    fs::create_directories(dir.path + "/out");
    // An empty file where the second case expects its netmail directory, which produces "Not a
    // directory". The other cases do not name it.
    write_file(dir.path + "/netmail", "");
    // Taken after the setup, so the list already holds pendrix.cfg, out and netmail, and a further
    // name can only come from the run.
    std::vector<std::string> before = dir_names(dir.path);
    run_result r = run_pendrix(dir.path, "--check pendrix.cfg");
    EXPECT_EQ(r.out, c.out) << c.what;
    // With --check the problems belong to the listing on standard output, so stderr stays empty
    // even for a faulty configuration.
    EXPECT_EQ(r.err, "") << c.what;
    // Status 1 means that the configuration was read and has problems, as against 0 for none and 2
    // for a file that cannot be opened.
    EXPECT_EQ(r.status, 1) << c.what;
    // The second and third cases could create hold.txt here, so an unchanged list shows that
    // testing whether a file can be written leaves none behind.
    EXPECT_EQ(dir_names(dir.path), before) << c.what;
    // Reached after failed comparisons too, because EXPECT, unlike ASSERT, lets the test go on.
    remove_temp_dir(dir);
  }
}

// Control bytes of the configuration (an ESC that would turn the terminal
// red, a DEL) reach neither the check's listing nor stderr as they are:
// they are shown as \x1b and \x7f.
TEST(Check, ControlBytesOfTheConfigurationAreShownEscaped) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/pendrix.cfg", "SYSOP Joe\x1b[31mRed\x7f\nBOGUS\x1b[2J\nMAXZONE 0\nASCFILE hold.txt\n");
  run_result check = run_pendrix(dir.path, "--check pendrix.cfg");
  // The doubled backslash makes this a search for the four visible characters \x1b, not for the
  // ESC byte. The blank at the end shows that the value stops right after \x7f.
  EXPECT_NE(check.out.find("SYSOP     Joe\\x1b[31mRed\\x7f "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("pendrix: pendrix.cfg:2: unknown keyword 'BOGUS\\x1b[2J'\n"), std::string::npos)
      << check.out;
  // An ordinary run reports the same unknown keyword on stderr, so that way out is tested as well
  // as the check's listing.
  run_result run = run_pendrix(dir.path, "pendrix.cfg");
  EXPECT_NE(run.err.find("pendrix: pendrix.cfg:2: unknown keyword 'BOGUS\\x1b[2J'\n"), std::string::npos) << run.err;
  // The searches above prove that the escaped form is there. This loop proves that the raw bytes
  // are absent from both streams of both runs, wherever else the text might be repeated.
  for (const std::string& text : {check.out, check.err, run.out, run.err}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x7f'), std::string::npos) << text;
  }
  remove_temp_dir(dir);
}

// A file that cannot be opened must not be treated as an empty configuration: there is no listing
// of defaults on standard output, the one message goes to stderr with the system's reason, and
// status 2 keeps the case apart from a configuration with problems.
TEST(Check, AConfigurationThatCannotBeOpened) {
  temp_dir dir = make_temp_dir();
  run_result r = run_pendrix(dir.path, "--check missing.cfg");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pendrix: cannot open configuration file 'missing.cfg': No such file or directory\n");
  EXPECT_EQ(r.status, 2);
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
