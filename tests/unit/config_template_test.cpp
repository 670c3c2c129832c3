// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration template installed as /etc/ftn/pendrix.cfg sets the
// Debian paths, PACKETS for crashmail's netmail and a MAINAKA that must be
// replaced, and nothing else; every value it shows commented out is what
// the program takes when the keyword is absent, so a sysop who uncomments a
// line gets what the comment says.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "base/config.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

const std::string template_path = std::string(PENDRIX_SOURCE_DIR) + "/packaging/pendrix.cfg";

void load(const std::string& bytes) {
  reset_config();
  read_config_bytes(bytes.data(), static_cast<long>(bytes.size()));
  load_settings();
}

// The template with every line that shows a keyword (";KEYWORD value") made
// a setting.
std::string uncommented(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == ';' && line[1] >= 'A' && line[1] <= 'Z') line.erase(0, 1);
    out += line + "\n";
  }
  return out;
}

std::string text(const char* field) { return std::string(field); }

void expect_settings(const settings_record& want, const fido_addr& want_aka, const char* what) {
  EXPECT_EQ(text(settings.outbound.data()), text(want.outbound.data())) << what;
  EXPECT_EQ(text(settings.ascfile.data()), text(want.ascfile.data())) << what;
  EXPECT_EQ(text(settings.netmail.data()), text(want.netmail.data())) << what;
  EXPECT_EQ(text(settings.sysop.data()), text(want.sysop.data())) << what;
  EXPECT_EQ(text(settings.sysname.data()), text(want.sysname.data())) << what;
  EXPECT_EQ(settings.mainzone, want.mainzone) << what;
  EXPECT_EQ(settings.domain, want.domain) << what;
  EXPECT_EQ(settings.ticfile, want.ticfile) << what;
  EXPECT_EQ(settings.mailfile, want.mailfile) << what;
  EXPECT_EQ(settings.packets, want.packets) << what;
  EXPECT_EQ(settings.separate, want.separate) << what;
  EXPECT_EQ(settings.maxzone, want.maxzone) << what;
  EXPECT_EQ(settings.unit_letter, want.unit_letter) << what;
  EXPECT_EQ(settings.byte_unit, want.byte_unit) << what;
  EXPECT_EQ(settings.netmail_on, want.netmail_on) << what;
  EXPECT_EQ(settings.netlimf, want.netlimf) << what;
  EXPECT_EQ(settings.netlimd, want.netlimd) << what;
  EXPECT_EQ(settings.netlimk, want.netlimk) << what;
  EXPECT_EQ(settings.msg_attr, want.msg_attr) << what;
  EXPECT_EQ(settings.unreadable_limits, want.unreadable_limits) << what;
  EXPECT_EQ(main_aka.zone, want_aka.zone) << what;
  EXPECT_EQ(main_aka.net, want_aka.net) << what;
  EXPECT_EQ(main_aka.node, want_aka.node) << what;
  EXPECT_EQ(main_aka.point, want_aka.point) << what;
}

// The defaults with the two paths and PACKETS that the template sets; its
// MAINAKA 0:0/0.0 is no address and sets nothing.
settings_record template_settings() {
  reset_config();
  settings_record want = settings;
  std::strcpy(want.outbound.data(), "/var/spool/ftn/outb");
  std::strcpy(want.ascfile.data(), "/var/spool/ftn/hold.txt");
  want.packets = true;
  return want;
}

TEST(ConfigTemplate, SetsTheDebianPathsAndNothingElse) {
  const std::string bytes = test::read_file(template_path);
  ASSERT_FALSE(bytes.empty()) << template_path;
  settings_record want = template_settings();
  load(bytes);
  expect_settings(want, fido_addr{0, 0, 0, 0}, "the template as installed");
  // Every comment line starts with ";": nothing else may look like a keyword.
  std::istringstream in(bytes);
  std::string line;
  int settings_lines = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ';') ++settings_lines;
  }
  EXPECT_EQ(settings_lines, 4) << "only OUTBOUND, MAINAKA, ASCFILE and PACKETS are set";
}

TEST(ConfigTemplate, ShowsEveryKeywordWithTheDefaultItHas) {
  const std::string bytes = test::read_file(template_path);
  // Every keyword is shown, in the order --check lists them.
  std::size_t previous = 0;
  for (const char* keyword : config_keywords) {
    std::size_t at = bytes.find("\n;" + std::string(keyword) + " ");
    if (at == std::string::npos) at = bytes.find("\n" + std::string(keyword) + " ");
    EXPECT_NE(at, std::string::npos) << keyword << " is not shown";
    if (at == std::string::npos) continue;
    EXPECT_GT(at, previous) << keyword << " is out of order";
    previous = at;
  }
  // Uncommented, the lines give the defaults; only NETMAIL, which has no
  // default directory, shows one, and so turns the notices on (with no
  // limit, none is written).
  settings_record want = template_settings();
  want.netmail_on = true;
  std::strcpy(want.netmail.data(), "/var/spool/ftn/netmail");
  load(uncommented(bytes));
  expect_settings(want, fido_addr{0, 0, 0, 0}, "every shown line uncommented");
  const char* bundle = config_value("BUNDLE");
  ASSERT_NE(bundle, nullptr);
  EXPECT_STREQ(bundle, "2:5047/100 2:5047/104");
  const char* name = config_value("NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "2:5047/100 Alice_Hubbard");
}

}  // namespace
}  // namespace pendrix
