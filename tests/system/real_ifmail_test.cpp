// SPDX-License-Identifier: GPL-2.0-or-later
// An outbound made by Debian's ifmail and ifcico, as a new user would make
// one: netmail that waits for the packer in a ".?pk" directory, a file
// request, a call that failed; then the packer's bundle and flow file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <pwd.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

const char ifmail_dir[] = "/usr/lib/ifmail";

TEST(RealIfmail, PackerStagingRequestAndFailedCallAreFindings) {
  for (const char* tool : {"ifmail", "ifreq", "ifcico", "ifpack"}) {
    if (::access((std::string(ifmail_dir) + "/" + tool).c_str(), F_OK) != 0) {
      GTEST_SKIP() << ifmail_dir << "/" << tool
                   << " is not there (Debian packages ifgate and ifcico; .ci/run installs them)";
    }
  }
  // ifmail runs set-user-ID as the user ftn and may be run by its group
  // only: the spool must be ftn's, which takes root to arrange.
  struct passwd* ftn = ::getpwnam("ftn");
  if (::geteuid() != 0 || ftn == nullptr) GTEST_SKIP() << "needs root and the user ftn, whose spool ifmail writes";
  std::string base = read_file("/etc/ifmail/config");
  if (base.empty()) GTEST_SKIP() << "/etc/ifmail/config (of ifgate) is not there";

  temp_dir dir = make_temp_dir();
  const std::string t = dir.path;
  for (const char* sub : {"/outb", "/inb", "/log"}) ::mkdir((t + sub).c_str(), 0755);
  base = std::regex_replace(base, std::regex("/var/spool/ftn"), t);
  base = std::regex_replace(base, std::regex("/var/log/ifmail"), t + "/log");
  base = std::regex_replace(base, std::regex("\ninclude[^\n]*"), "\ninclude " + t + "/passwds");
  base = std::regex_replace(base, std::regex("\naddress[^\n]*"), "\naddress 2:500/1");
  write_file(t + "/cfg", base);
  write_file(t + "/passwds", "");
  write_file(t + "/msg", "From: sysop@localhost\nTo: bob@f77.n5020.z2.fidonet\nSubject: test\n\nHello.\n");
  ASSERT_EQ(std::system(("chown -R ftn '" + t + "' && chmod 755 '" + t + "'").c_str()), 0);
  const std::string cfg = " -I '" + t + "/cfg' ";
  const std::string quiet = " >/dev/null 2>&1";
  ASSERT_EQ(std::system((std::string(ifmail_dir) + "/ifmail" + cfg + "-r f77.n5020.z2.fidonet bob@f77.n5020.z2.fidonet <'" +
                         t + "/msg'" + quiet).c_str()), 0);
  ASSERT_EQ(std::system((std::string(ifmail_dir) + "/ifreq" + cfg + "f77.n5020.z2.fidonet FILES NODELIST" + quiet).c_str()),
            0);
  // Port 1 of the loopback refuses the call.
  std::system((std::string("timeout 30 ") + ifmail_dir + "/ifcico" + cfg + "-a 127.0.0.1:1 f77.n5020.z2.fidonet" + quiet)
                  .c_str());

  const std::string node = t + "/outb/139c004d";  // 2:5020/77
  struct stat packet;
  ASSERT_EQ(::stat((node + ".opk/current.tmp").c_str(), &packet), 0) << "ifmail left no packet to pack";
  ASSERT_TRUE(exists(node + ".req"));
  unsigned long long called = 0;
  unsigned tries = 0;
  unsigned code = 0;
  ASSERT_EQ(std::sscanf(read_file(node + ".sts").c_str(), "%llu %u %u", &called, &tries, &code), 3);
  EXPECT_EQ(tries, 1u);
  EXPECT_EQ(code, 2u);
  char when[32];
  std::time_t at = static_cast<std::time_t>(called);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::gmtime(&at));

  write_file(t + "/pendrix.cfg", "OUTBOUND outb\nMAXZONE 1\nASCFILE hold.txt\n");
  run_result run = run_pendrix_with("env TZ=UTC ", t, "--audit --dry-run pendrix.cfg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2:5020/77 outb/139c004d.sts: 1 failed call, last: dial failed (code 2) at " + std::string(when) +
                         "\n2:5020/77 outb/139c004d.opk: " + std::to_string(packet.st_size) +
                         " bytes of mail wait to be packed (run the packer)\n"
                         "2:5020/77 outb/139c004d.req: requests 2 files: FILES, NODELIST\n");

  // Packed: the bundle is listed by the new flow file, nothing waits to be
  // packed, and no bundle is an orphan.
  ASSERT_EQ(std::system((std::string(ifmail_dir) + "/ifpack" + cfg + quiet).c_str()), 0);
  run = run_pendrix_with("env TZ=UTC ", t, "--audit --dry-run pendrix.cfg");
  EXPECT_EQ(run.out, "2:5020/77 outb/139c004d.sts: 1 failed call, last: dial failed (code 2) at " + std::string(when) +
                         "\n2:5020/77 outb/139c004d.req: requests 2 files: FILES, NODELIST\n");
  std::string flow = read_file(node + ".flo");
  std::smatch bundle;
  ASSERT_TRUE(std::regex_search(flow, bundle, std::regex("\\^(/[^\r\n]*/([0-9a-f]{8}\\.[a-z]{2}[0-9a-z]))")))
      << flow;
  struct stat packed;
  ASSERT_EQ(::stat(bundle[1].str().c_str(), &packed), 0);
  run = run_pendrix_with("env LC_ALL=C ", t, "--list pendrix.cfg");
  EXPECT_EQ(run.out.substr(0, run.out.find("\n\nFindings:")),
            "2:5020/77\n+- outb/139c004d.flo (normal)\n|  +- ^ " + bundle[1].str() + ": " +
                std::to_string(packed.st_size) + " bytes, 0 days, waiting\n"
                "+- outb/139c004d.req (file request): FILES, NODELIST");
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
