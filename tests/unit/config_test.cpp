// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/config.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

// Checks how configuration bytes become stored lines, how a keyword's value is looked up, and how
// load_settings turns the values into the global settings and main_aka. The tests share one path:
// load() empties the line table and fills it from a string, then the test reads the lines back,
// asks config_value, or calls load_settings and compares fields. load_settings has to come after
// load(), since it works from the stored lines. The line table and the settings are shared state,
// so each test resets and loads its own input before it looks at anything. Table cases pass a
// label or their input as the failure message, so a broken row names itself.
std::vector<std::string> stored_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < config_line_count; ++i) lines.emplace_back(config_line(i));
  return lines;
}

// The length goes along with the pointer, so a NUL inside the string reaches the reader instead of
// ending the input. settings is not refreshed here: a test that looks at it calls load_settings
// itself.
void load(const std::string& bytes) {
  reset_config();
  read_config_bytes(bytes.data(), static_cast<long>(bytes.size()));
}

// bytes is a std::string because some cases hold a NUL; those give their length explicitly, as in
// std::string("A\0B\n", 4), or the literal would end at the NUL. lines is what stored_lines() must
// return, in file order.
struct reader_case {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

// An empty line is not stored, but a line of blanks is: three blanks collapse to one and are
// stored as " ". A comment is cut at its semicolon and the blank before it stays, so "OUTBOUND
// /out " keeps its last blank and trimming is left to the code that reads the value.
TEST(ConfigReader, LineEndsCommentsAndBlanks) {
  const reader_case cases[] = {
      {"CR LF", "ONE 1\r\nTWO 2\r\n", {"ONE 1", "TWO 2"}},
      {"LF", "ONE 1\nTWO 2\n", {"ONE 1", "TWO 2"}},
      {"lone CR", "ONE 1\rTWO 2\r", {"ONE 1", "TWO 2"}},
      {"mixed, CR then two LFs", "A\r\n\nB\n\rC", {"A", "B", "C"}},
      {"no final line end", "ONE 1\nTWO 2", {"ONE 1", "TWO 2"}},
      {"comment keeps the blank before it", "OUTBOUND /out ; where mail waits\n",
       {"OUTBOUND /out "}},
      {"comment-only and empty lines are not stored", "; head\n\n   \nA\n", {" ", "A"}},
      {"comment ended by CR LF", "A;x\r\nB\n", {"A", "B"}},
      {"NUL ends a comment and the line", std::string("A;x\0B\n", 6), {"A", "B"}},
      {"NUL then LF after a comment", std::string("A;x\0\nB\n", 7), {"A", "B"}},
      {"NUL outside a comment is stored", std::string("A\0B\n", 4), {"A"}},
      {"runs of blanks collapse, leading blank kept", "  OUTBOUND    /a  b\n",
       {" OUTBOUND /a b"}},
      {"tabs are stored as they are", "KEY\t\tv\n", {"KEY\t\tv"}},
      {"empty file", "", {}},
      {"only line ends", "\r\n\n\r", {}},
      {"a byte-order mark is no part of the first line", "\xEF\xBB\xBFOUTBOUND /a\r\nB\r\n", {"OUTBOUND /a", "B"}},
      {"... and alone it is nothing", "\xEF\xBB\xBF", {}},
      {"elsewhere the bytes are kept", "A\n\xEF\xBB\xBF" "B\n", {"A", "\xEF\xBB\xBF" "B"}},
  };
  for (const reader_case& c : cases) {
    load(c.bytes);
    std::vector<std::string> got = stored_lines();
    // A NUL stored in a line ends its text there.
    EXPECT_EQ(got, c.lines) << c.what;
  }
}

// Lines past the limit are dropped from the end: of config_max_lines + 5 lines the first
// config_max_lines stay and lines_dropped is 5. The numbering starts at 0, so the last line kept
// reads config_max_lines - 1.
TEST(ConfigReader, BoundsDropInputAndSayHowMuch) {
  std::string many;
  for (int i = 0; i < config_max_lines + 5; ++i) many += "LINE " + std::to_string(i) + "\n";
  load(many);
  EXPECT_EQ(config_line_count, config_max_lines);
  EXPECT_EQ(config_dropped.lines_dropped, 5);
  EXPECT_EQ(std::string(config_line(config_max_lines - 1)),
            "LINE " + std::to_string(config_max_lines - 1));

  // About a million bytes in all, yet nothing may be dropped or cut, because neither the number of
  // lines nor the length of one is out of bounds.
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += std::string(1023, static_cast<char>('a' + i % 26)) + "\n";
  load(thousand);
  EXPECT_EQ(config_line_count, 1000);
  EXPECT_EQ(config_dropped.lines_dropped + config_dropped.lines_cut, 0);
  EXPECT_EQ(std::string(config_line(999)).size(), 1023u);

  // PATH_MAX counts the terminating NUL, so PATH_MAX - 1 characters is the longest path that fits,
  // and it must survive with its keyword in front. The ASCFILE value alone is longer than
  // config_max_line, so that is the one line counted as cut, and what is left must still end
  // inside path_field.
  std::string path(PATH_MAX - 1, 'p');
  path[0] = '/';
  load("OUTBOUND " + path + "\nASCFILE " + std::string(config_max_line + 10, 'x') + "\n");
  load_settings();
  EXPECT_EQ(std::string(settings.outbound.data()), path);
  EXPECT_EQ(config_dropped.lines_cut, 1);
  EXPECT_LT(std::string(settings.ascfile.data()).size(), static_cast<size_t>(path_field));
}

// The lookup ignores case and the first match wins, so "outbound /first" hides the later OUTBOUND.
// A keyword without a value gives "", an absent one nullptr. "ASCFILE  x" gives "x" because the
// reader has already made one blank of the two.
TEST(ConfigValue, FirstMatchingLineAndOneSeparator) {
  load("outbound /first\nOUTBOUND /second\n OUTBOUND /indented\nNETMAIL\nSYSOP\tJoe\nASCFILE  x\n");
  ASSERT_NE(config_value("OUTBOUND"), nullptr);
  EXPECT_STREQ(config_value("OUTBOUND"), "/first");
  EXPECT_STREQ(config_value("NETMAIL"), "");
  EXPECT_STREQ(config_value("SYSOP"), "Joe");
  EXPECT_STREQ(config_value("ASCFILE"), "x");
  EXPECT_EQ(config_value("MAINAKA"), nullptr);
  EXPECT_EQ(config_value("OUTBOUNDS"), nullptr);
}

// With no lines stored, load_settings has to write each default itself; values left by an earlier
// test must not show through.
TEST(LoadSettings, DefaultsWhenNothingIsSet) {
  load("");
  load_settings();
  EXPECT_STREQ(settings.outbound.data(), "");
  EXPECT_STREQ(settings.ascfile.data(), "");
  EXPECT_STREQ(settings.sysop.data(), "SysOp");
  EXPECT_STREQ(settings.sysname.data(), "Pen Drix");
  EXPECT_EQ(settings.mainzone, 2);
  EXPECT_FALSE(settings.domain);
  EXPECT_TRUE(settings.ticfile);
  EXPECT_TRUE(settings.mailfile);
  EXPECT_FALSE(settings.packets);
  EXPECT_EQ(settings.separate, 5);
  EXPECT_EQ(settings.maxzone, 1024);
  EXPECT_EQ(settings.unit_letter, 'B');
  EXPECT_EQ(settings.byte_unit, 1);
  EXPECT_FALSE(settings.netmail_on);
  EXPECT_EQ(settings.netlimf, -1);
  EXPECT_EQ(settings.netlimd, -1);
  EXPECT_EQ(settings.netlimk, -1);
  EXPECT_EQ(settings.msg_attr, 0x0081);
  EXPECT_TRUE(same_addr(main_aka, fido_addr{0, 0, 0, 0}));
}

// Some values are odd on purpose: MAINZONE 12345 is read as 1234, MAXZONE 99999 falls back to the
// default 1024, a SYSNAME of 60 characters is cut to 49, and the underscore in Joe_Smith becomes a
// blank. NETLIMK 4294967296 is 2 to the 32nd, which would wrap to 0 in 32 bits; it must give -1.
TEST(LoadSettings, EachKeywordReadsItsValue) {
  load("OUTBOUND /var/spool/ftn/out ; the mailer's outbound\r\n"
       "mainaka 2:500/1.3\r\n"
       "ASCFILE /srv/bbs/hold.txt\r\n"
       "MAINZONE 12345\r\n"
       "DOMAIN Yes\r\n"
       "TICFILE No\r\n"
       "MAILFILE no\r\n"
       "SEPARATE 0\r\n"
       "SYSOP Joe_Smith\r\n"
       "SYSNAME " + std::string(60, 'n') + "\r\n"
       "MAXZONE 99999\r\n"
       "BMODE K\r\n"
       "NETMAIL /var/spool/ftn/netmail\r\n"
       "NETLIMF 70000\r\n"
       "NETLIMD x\r\n"
       "NETLIMK 4294967296\r\n"
       "NETFLAG CRA HLD\r\n");
  load_settings();
  EXPECT_STREQ(settings.outbound.data(), "/var/spool/ftn/out");
  EXPECT_TRUE(same_addr(main_aka, fido_addr{2, 500, 1, 3}));
  EXPECT_STREQ(settings.ascfile.data(), "/srv/bbs/hold.txt");
  EXPECT_EQ(settings.mainzone, 1234);
  EXPECT_TRUE(settings.domain);
  EXPECT_FALSE(settings.ticfile);
  EXPECT_FALSE(settings.mailfile);
  EXPECT_EQ(settings.separate, 0);
  EXPECT_STREQ(settings.sysop.data(), "Joe Smith");
  EXPECT_EQ(std::string(settings.sysname.data()), std::string(49, 'n'));
  EXPECT_EQ(settings.maxzone, 1024);
  EXPECT_EQ(settings.unit_letter, 'K');
  EXPECT_EQ(settings.byte_unit, 1000);
  EXPECT_TRUE(settings.netmail_on);
  EXPECT_STREQ(settings.netmail.data(), "/var/spool/ftn/netmail");
  // Limits that do not fit, or are no number, count as none; the run then
  // writes no notice at all.
  EXPECT_EQ(settings.netlimf, -1);
  EXPECT_EQ(settings.netlimd, -1);
  EXPECT_EQ(settings.netlimk, -1);
  // A value that cannot be used and an absent one both read as -1; these bits, one for each limit,
  // tell them apart.
  EXPECT_EQ(settings.unreadable_limits, limit_bit_f | limit_bit_d | limit_bit_k);
  EXPECT_EQ(settings.msg_attr, 0x0202);
}

struct flag_case {
  const char* config;
  char domain, ticfile, mailfile;  // expected, as 0 or 1
  char unit;
  int32_t byte_unit;
  uint16_t attr;
};

// DOMAIN is off and needs a y, while TICFILE and MAILFILE are on and need an n. BMODE turns k and
// m into capitals; an unknown x is kept as written with a byte_unit of 1, and a missing value
// gives '\0'. NETFLAG needs a NETMAIL line, even a bare one, so the last case keeps the default
// 0x0081.
TEST(LoadSettings, FirstCharacterSwitchesAndWords) {
  const flag_case cases[] = {
      {"DOMAIN y\nTICFILE no\nBMODE k\nNETMAIL\nNETFLAG pvt crash\n", 1, 0, 1, 'K', 1000, 0x0003},
      {"DOMAIN\t\tyes\nMAILFILE n\nBMODE m\nNETMAIL x\nNETFLAG hld\n", 1, 1, 0, 'M', 1000000, 0x0200},
      {"DOMAIN N\nTICFILE yes\nBMODE x\n", 0, 1, 1, 'x', 1, 0x0081},
      {"DOMAIN Y\nMAILFILE N\nBMODE M\nNETMAIL x\nNETFLAG K/SIMMPVT\n", 1, 1, 0, 'M', 1000000, 0x00C1},
      {"BMODE B\nNETMAIL x\n", 0, 1, 1, 'B', 1, 0x0081},
      {"BMODE\nNETFLAG HLD\n", 0, 1, 1, '\0', 1, 0x0081},
  };
  for (const flag_case& c : cases) {
    load(c.config);
    load_settings();
    EXPECT_EQ(settings.domain, c.domain == 1) << c.config;
    EXPECT_EQ(settings.ticfile, c.ticfile == 1) << c.config;
    EXPECT_EQ(settings.mailfile, c.mailfile == 1) << c.config;
    EXPECT_EQ(settings.unit_letter, c.unit) << c.config;
    EXPECT_EQ(settings.byte_unit, c.byte_unit) << c.config;
    EXPECT_EQ(settings.msg_attr, c.attr) << c.config;
  }
}

// A single Y is enough, while a bare PACKETS or a 1 leaves the setting off.
TEST(LoadSettings, PacketsTakeYesInEitherCase) {
  struct packets_case {
    const char* config;
    bool on;
  };
  const packets_case cases[] = {
      {"PACKETS yes\n", true},  {"packets Yes\n", true}, {"PACKETS Y\n", true},
      {"PACKETS no\n", false},  {"PACKETS\n", false},    {"PACKETS  yes\n", true},
      {"PACKETS 1\n", false},   {"", false},
  };
  for (const packets_case& c : cases) {
    load(c.config);
    load_settings();
    EXPECT_EQ(settings.packets, c.on) << c.config;
  }
}

// Limits are ignored without a NETMAIL line, but that line needs no directory and may come after a
// limit, as NETLIMF 10 shows. "12 34" is not one number, so NETLIMK becomes -1 with its bit set,
// not 12.
TEST(LoadSettings, LimitsNeedANetmailLine) {
  load("NETLIMF 10\nNETLIMD 3\nNETLIMK 5\n");
  load_settings();
  EXPECT_FALSE(settings.netmail_on);
  EXPECT_EQ(settings.netlimf, -1);
  EXPECT_EQ(settings.netlimd, -1);
  EXPECT_EQ(settings.netlimk, -1);
  load("NETLIMF 10\nNETMAIL\nNETLIMK 12 34\n");
  load_settings();
  EXPECT_TRUE(settings.netmail_on);
  EXPECT_STREQ(settings.netmail.data(), "");
  EXPECT_EQ(settings.netlimf, 10);
  EXPECT_EQ(settings.netlimk, -1);
  EXPECT_EQ(settings.unreadable_limits, limit_bit_k);
}

// readable speaks of NETLIMF alone. Both limits get the same text, and the wider NETLIMK accepts
// some that NETLIMF refuses: 32768 gives -1 for one and 32768 for the other.
struct limit_case {
  const char* value;
  int32_t netlimf;  // as read; -1 also for a value that cannot be used
  int32_t netlimk;
  bool readable;
};

// NETLIMF ends at 32767 and NETLIMK at 2147483647; one more makes the limit -1. "-1" itself is
// readable, but "-2" and "+5" are not. Blanks and tabs around the number and zeros before it are
// accepted.
TEST(LoadSettings, LimitsAreMinusOneOrANumberThatFits) {
  const limit_case cases[] = {
      {"-1", -1, -1, true},          {"0", 0, 0, true},
      {"32767", 32767, 32767, true}, {"\t 10 ", 10, 10, true},
      {"0007", 7, 7, true},          {"32768", -1, 32768, false},
      {"50000", -1, 50000, false},   {"2147483647", -1, 2147483647, false},
      {"2147483648", -1, -1, false}, {"-2", -1, -1, false},
      {"", -1, -1, false},           {"ten", -1, -1, false},
      {"10 files", -1, -1, false},   {"+5", -1, -1, false},
  };
  for (const limit_case& c : cases) {
    load(std::string("NETMAIL /n\nNETLIMF ") + c.value + "\nNETLIMK " + c.value + "\n");
    load_settings();
    EXPECT_EQ(settings.netlimf, c.netlimf) << "'" << c.value << "'";
    EXPECT_EQ(settings.netlimk, c.netlimk) << "'" << c.value << "'";
    EXPECT_EQ((settings.unreadable_limits & limit_bit_f) == 0, c.readable) << "'" << c.value << "'";
  }
}

struct path_case {
  const char* line;
  const char* outbound;
  const char* netmail;
  const char* ascfile;
};

// OUTBOUND and NETMAIL lose trailing slashes, ASCFILE keeps them. Blanks and tabs at the end have
// to go before the slashes: in "/var/spool/ftn/outbound//\t" the tab stands behind them. A lone
// "/" must stay, or the root directory would become an empty path.
TEST(LoadSettings, PathsLoseBlanksTabsAndTrailingSlashes) {
  const path_case cases[] = {
      {"\t\t/var/spool/ftn/outbound", "/var/spool/ftn/outbound", "/var/spool/ftn/outbound",
       "/var/spool/ftn/outbound"},
      {"/var/spool/ftn/outbound ; main", "/var/spool/ftn/outbound", "/var/spool/ftn/outbound",
       "/var/spool/ftn/outbound"},
      {"/var/spool/ftn/outbound//\t", "/var/spool/ftn/outbound", "/var/spool/ftn/outbound",
       "/var/spool/ftn/outbound//"},
      {"/", "/", "/", "/"},
      {"a b/", "a b", "a b", "a b/"},
      {" \t ", "", "", ""},
  };
  for (const path_case& c : cases) {
    std::string v = c.line;
    load("OUTBOUND " + v + "\nNETMAIL " + v + "\nASCFILE " + v + "\n");
    load_settings();
    EXPECT_STREQ(settings.outbound.data(), c.outbound) << c.line;
    EXPECT_STREQ(settings.netmail.data(), c.netmail) << c.line;
    EXPECT_STREQ(settings.ascfile.data(), c.ascfile) << c.line;
  }
}

TEST(ConfigReader, LinesKeepTheirNumberInTheFile) {
  load("; head\r\n\r\nONE 1\n\n  \nTWO 2;x\rTHREE\n" + std::string("A;x\0B\n", 6) + "C");
  std::vector<int> numbers;
  for (int i = 0; i < config_line_count; ++i) numbers.push_back(config_line_number(i));
  EXPECT_EQ(stored_lines(), (std::vector<std::string>{"ONE 1", " ", "TWO 2", "THREE", "A", "B", "C"}));
  EXPECT_EQ(numbers, (std::vector<int>{3, 5, 6, 7, 8, 8, 9}));
  // Letters after a complete keyword do not stop the match, so NAMES is taken for kw_name.
  // OUTBOUNT differs within the keyword and gives -1.
  EXPECT_EQ(line_keyword("outbound x"), kw_outbound);
  EXPECT_EQ(line_keyword("NAMES x"), kw_name);
  EXPECT_EQ(line_keyword("OUTBOUNT x"), -1);
}

TEST(ReadConfig, FilesOnDisk) {
  test::temp_dir dir = test::make_temp_dir();
  reset_config();
  EXPECT_FALSE(read_config((dir.path + "/missing.cfg").c_str()));
  EXPECT_FALSE(read_config(dir.path.c_str()));  // a directory is no configuration
  std::string path = test::write_file(dir.path + "/p.cfg", "SYSOP Ann\r\nOUTBOUND /o");
  EXPECT_TRUE(read_config(path.c_str()));
  load_settings();
  EXPECT_STREQ(settings.sysop.data(), "Ann");
  EXPECT_STREQ(settings.outbound.data(), "/o");
  std::string binary;
  // 7919 is odd, so the low byte takes all 256 values in every 256 steps, and NUL, CR, LF and ';'
  // all turn up. The largest product, 69999 * 7919, still fits a 32-bit int.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  path = test::write_file(dir.path + "/b.cfg", binary);
  EXPECT_TRUE(read_config(path.c_str()));
  load_settings();  // whatever it finds, nothing goes out of bounds
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
