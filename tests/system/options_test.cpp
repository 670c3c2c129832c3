// SPDX-License-Identifier: GPL-2.0-or-later
// The command line as a table: argument vectors and what each gives on
// stdout, on stderr and as the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

// Compared byte for byte with stdout, so a change of wording or spacing in the program's help
// needs the same change here. "--he" expects this text too, as --help is the one long option that
// begins that way.
const char help_text[] =
    "Usage: pendrix [OPTION]... CONFIG\n"
    "Show what waits in a FidoNet outbound, for whom and since when, write the hold\n"
    "report and poll notices, as the configuration file CONFIG sets them.\n"
    "\n"
    "  -c, --check        print the settings as read and their problems; no scan\n"
    "  -n, --dry-run      scan and show everything, but write no report and no notice\n"
    "      --json         print the result as one JSON document; no screen\n"
    "  -l, --list         list every waiting file per destination; implies --dry-run\n"
    "      --node=PATTERN show only destinations matching PATTERN (zone:net/node[.point],\n"
    "                     each part a number or *); repeatable; implies --dry-run\n"
    "      --audit        print only the findings (what will never go out, what holds\n"
    "                     a link), one a line, nothing when there are none\n"
    "  -q, --quiet        print no report on the terminal after the run\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "Example: pendrix /etc/ftn/pendrix.cfg\n"
    "Full documentation: man pendrix\n";

// The case "-V --help" expects the help and not this text, so --help wins even when the version
// was asked for first.
const char version_text[] =
    "Pendrix 0.7\n"
    "Copyright (C) 2026 the Pendrix developers\n"
    "License GPL-2.0-or-later: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Closes the messages about the command line itself. A configuration file that cannot be opened
// also gives status 2, but its message comes without this hint.
const std::string try_help = "Try 'pendrix --help' for more information.\n";

// Gives the whole of stderr, not a part to search for: "extra operand 'other'" becomes "pendrix:
// extra operand 'other'", a line end and the hint.
std::string usage_error(const std::string& line) { return "pendrix: " + line + "\n" + try_help; }

// One row of the table. The texts are compared whole, except when out is one of its two markers;
// then the loop looks at the start and end of the output instead.
struct option_case {
  std::string args;     // as the shell gets them
  std::string out;      // "{json}": a JSON document; "{check}": the settings as read
  // Empty means that the run must write nothing at all to stderr.
  std::string err;
  int status;
  const char* report;   // the hold report's name when the run writes one, or null
};

// The cases share one directory and differ in their arguments alone, so whatever a run leaves
// behind has to be cleared before the next one.
TEST(Options, ArgumentVectors) {
  temp_dir dir = make_temp_dir();
  // An empty outbound and no zone beside it, so that a run is quick and
  // has no problem.
  const std::string config = "OUTBOUND out\nMAXZONE 1\nASCFILE hold.txt\n";
  // Must exist before the runs: a missing outbound is a problem that ends a run with status 1 and
  // a line on stderr.
  std::filesystem::create_directories(dir.path + "/out");
  write_file(dir.path + "/good.cfg", config);
  // A configuration whose name looks like an option, with a report name of its own. If "-- -n"
  // were read as the option, no operand would be left and no dash.txt would appear.
  write_file(dir.path + "/-n", "OUTBOUND out\nMAXZONE 1\nASCFILE dash.txt\n");
  const std::string no_config = "pendrix: cannot open configuration file ";
  // The order of arguments matters in some rows: "good.cfg --help" gives the help, but "good.cfg
  // other --help" fails on the extra operand first. Short options may be joined: "-qn" is -q and
  // -n, so no report is written, and "-qx" complains of the x alone.
  const option_case cases[] = {
      {"--help", help_text, "", 0, nullptr},
      {"-h", help_text, "", 0, nullptr},
      {"--he", help_text, "", 0, nullptr},
      {"--help good.cfg", help_text, "", 0, nullptr},
      {"good.cfg --help", help_text, "", 0, nullptr},
      {"--version", version_text, "", 0, nullptr},
      {"-V", version_text, "", 0, nullptr},
      {"-V --help", help_text, "", 0, nullptr},
      {"", "", "pendrix: missing configuration file operand\n" + try_help, 2, nullptr},
      {"-q", "", "pendrix: missing configuration file operand\n" + try_help, 2, nullptr},
      {"--json", "", "pendrix: missing configuration file operand\n" + try_help, 2, nullptr},
      {"good.cfg other", "", usage_error("extra operand 'other'"), 2, nullptr},
      {"good.cfg other --help", "", usage_error("extra operand 'other'"), 2, nullptr},
      {"-x good.cfg", "", usage_error("invalid option -- 'x'"), 2, nullptr},
      {"-qx good.cfg", "", usage_error("invalid option -- 'x'"), 2, nullptr},
      {"good.cfg --bogus", "", usage_error("unrecognized option '--bogus'"), 2, nullptr},
      {"--bogus=1 good.cfg", "", usage_error("unrecognized option '--bogus=1'"), 2, nullptr},
      {"--json=yes good.cfg", "", usage_error("option '--json' doesn't allow an argument"), 2, nullptr},
      {"--qu=1 good.cfg", "", usage_error("option '--quiet' doesn't allow an argument"), 2, nullptr},
      {"good.cfg", "", "", 0, "hold.txt"},
      {"-q good.cfg", "", "", 0, "hold.txt"},
      {"good.cfg --quiet", "", "", 0, "hold.txt"},
      {"-qn good.cfg", "", "", 0, nullptr},
      {"good.cfg --dry-run", "", "", 0, nullptr},
      {"--json good.cfg", "{json}", "", 0, "hold.txt"},
      {"--check good.cfg", "{check}", "", 0, nullptr},
      {"good.cfg -c", "{check}", "", 0, nullptr},
      {"--ch -- good.cfg", "{check}", "", 0, nullptr},
      {"-c", "", "pendrix: missing configuration file operand\n" + try_help, 2, nullptr},
      {"-c good.cfg other", "", usage_error("extra operand 'other'"), 2, nullptr},
      {"good.cfg --json -n", "{json}", "", 0, nullptr},
      // The check's text is no JSON document.
      {"--check --json good.cfg", "", usage_error("options '--check' and '--json' cannot be used together"), 2,
       nullptr},
      {"good.cfg --json -c", "", usage_error("options '--check' and '--json' cannot be used together"), 2,
       nullptr},
      // "--" ends the options: what follows is the operand, dash or not.
      {"-- -n", "", "", 0, "dash.txt"},
      {"-q -- -n", "", "", 0, "dash.txt"},
      {"-- --help", "", no_config + "'--help': No such file or directory\n", 2, nullptr},
      {"-- good.cfg -q", "", usage_error("extra operand '-q'"), 2, nullptr},
      {"missing.cfg", "", no_config + "'missing.cfg': No such file or directory\n", 2, nullptr},
  };
  // Both reports go before the run. Otherwise the hold.txt of "good.cfg" would still be there for
  // "-qn good.cfg", which must write none. That unlink fails when there is no such file is
  // expected and ignored.
  for (const option_case& c : cases) {
    ::unlink((dir.path + "/hold.txt").c_str());
    ::unlink((dir.path + "/dash.txt").c_str());
    run_result r = run_pendrix(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << "pendrix " << c.args;
    EXPECT_EQ(r.err, c.err) << "pendrix " << c.args;
    // The document is not parsed here; its opening and closing lines are enough to show that
    // nothing was printed around it.
    if (c.out == "{json}") {
      EXPECT_EQ(r.out.substr(0, 2), "{\n") << "pendrix " << c.args;
      // The size is unsigned, so for an output of one byte size minus 2 would wrap round and
      // substr would throw. With the guard such an output is compared whole and the check merely
      // fails.
      EXPECT_EQ(r.out.substr(r.out.size() < 2 ? 0 : r.out.size() - 2), "}\n") << "pendrix " << c.args;
    } else if (c.out == "{check}") {
      EXPECT_EQ(r.out.substr(0, 9), "OUTBOUND ") << "pendrix " << c.args;
      // The line end in front pins ASCFILE to the start of a line, and the blank after the name
      // rules out a longer file name.
      EXPECT_NE(r.out.find("\nASCFILE   hold.txt "), std::string::npos) << "pendrix " << c.args;
      // 18 is the length of "no problems found" with its line end; change the two together.
      EXPECT_EQ(r.out.substr(r.out.size() < 18 ? 0 : r.out.size() - 18), "no problems found\n")
          << "pendrix " << c.args;
    } else {
      EXPECT_EQ(r.out, c.out) << "pendrix " << c.args;
    }
    // Checked both ways: a null report demands that the file is absent. The null test has to come
    // first, since a std::string cannot be built from a null pointer.
    EXPECT_EQ(exists(dir.path + "/hold.txt"), c.report != nullptr && std::string(c.report) == "hold.txt")
        << "pendrix " << c.args;
    EXPECT_EQ(exists(dir.path + "/dash.txt"), c.report != nullptr && std::string(c.report) == "dash.txt")
        << "pendrix " << c.args;
  }
  remove_temp_dir(dir);
}

// What cannot reach stdout is a failure like any other.
TEST(Options, StdoutThatCannotBeWrittenIsAFailure) {
  temp_dir dir = make_temp_dir();
  std::filesystem::create_directories(dir.path + "/out");
  write_file(dir.path + "/good.cfg", "OUTBOUND out\nMAXZONE 1\nASCFILE hold.txt\n");
  // These print to stdout even when nothing is wrong. A plain run of good.cfg prints nothing
  // there, so it would have no write to fail.
  for (const char* args : {"--help", "--version", "--json good.cfg", "--check good.cfg"}) {
    // /dev/full can be opened, but writes to it fail with ENOSPC, the "No space left on device"
    // below. The cd puts err into the temporary directory.
    std::string cmd = "cd '" + dir.path + "' && '" PENDRIX_BINARY "' " + args + " >/dev/full 2>err";
    int raw = std::system(cmd.c_str());
    // std::system gives a wait status, whose exit code has a meaning only after a normal exit. The
    // code is 1, as for problems met in a run, not the 2 of a wrong command line.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << args;
    EXPECT_EQ(read_file(dir.path + "/err"), "pendrix: cannot write to standard output: No space left on device\n")
        << args;
  }
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
