#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

const char usage_text[] =
    "USAGE:   PENDRIX cfgpath\n"
    "         cfgpath: path of PENDRIX.CFG\n"
    "Example: PENDRIX G:CVLPENDRIX.CFG\n";

struct usage_case {
  const char* what;
  std::string args;
};

TEST(ProgramRun, UsagePathOffATerminal) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/good.cfg", "");
  const usage_case cases[] = {
      {"no argument", ""},
      {"two arguments, the first a valid file", "good.cfg other"},
      {"three arguments", "a b c"},
  };
  for (const usage_case& c : cases) {
    run_result r = run_pendrix(dir.path, c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, usage_text) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  remove_temp_dir(dir);
}

TEST(ProgramRun, ConfigurationThatCannotBeOpenedNamesItself) {
  temp_dir dir = make_temp_dir();
  ::mkdir((dir.path + "/adir").c_str(), 0755);
  struct open_case {
    std::string arg;
    std::string reason;
  };
  const open_case cases[] = {
      {"missing.cfg", "No such file or directory"},
      {"adir", "Is a directory"},
      {"''", "No such file or directory"},
      {std::string(PATH_MAX + 10, 'x'), "File name too long"},
  };
  for (const open_case& c : cases) {
    run_result r = run_pendrix(dir.path, "'" + c.arg + "'");
    EXPECT_EQ(r.status, 2) << c.arg.substr(0, 20);
    std::string shown = c.arg == "''" ? "" : c.arg;
    EXPECT_EQ(r.err, std::string(usage_text) + "pendrix: cannot open configuration file '" + shown +
                         "': " + c.reason + "\n")
        << c.arg.substr(0, 20);
  }
  remove_temp_dir(dir);
}

TEST(ProgramRun, EmptyConfigurationTakesTheScanPath) {
  temp_dir dir = make_temp_dir();
  write_file(dir.path + "/empty.cfg", "");
  run_result r = run_pendrix(dir.path, "empty.cfg");
  // No ASCFILE means no report can be written, which the run reports; but
  // it is the scan path, not the usage.
  EXPECT_NE(r.status, 2);
  EXPECT_EQ(r.err.find("USAGE"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  remove_temp_dir(dir);
}

TEST(ProgramRun, HelpAndVersion) {
  temp_dir dir = make_temp_dir();
  for (const char* arg : {"--help", "-h"}) {
    run_result r = run_pendrix(dir.path, arg);
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.out, usage_text) << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
  run_result r = run_pendrix(dir.path, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Pendrix 0.7\n");
  remove_temp_dir(dir);
}

TEST(ProgramRun, ConfigurationBeyondItsBoundsIsReportedAtTheEnd) {
  temp_dir dir = make_temp_dir();
  std::string many;
  for (int i = 0; i < 2100; ++i) many += "; filler\nX" + std::to_string(i) + "\n";
  write_file(dir.path + "/big.cfg", "ASCFILE hold.txt\nMAXZONE 0\n" + many);
  run_result r = run_pendrix(dir.path, "big.cfg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("big.cfg: 102 lines beyond the 2000"), std::string::npos) << r.err;
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
