// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "base/addr.h"
#include "base/text.h"

#include <string>

namespace pendrix {
namespace {

// Checks two readers and one writer of addresses made of zone, net, node and point. The lenient
// reader takes its text from the shared scratch buffer and leaves its result in parsed_addr, so
// each case fills the buffer before parsing and compares before the next round. The strict reader
// gets text and length as arguments and reports success. The writer puts its text back into
// scratch.
struct parse_case {
  const char* text;
  fido_addr expected;
};

TEST(ParseAddr, PartsLeftOutReadAsZero) {
  // Numbers wrap to signed 16 bits: 65636 - 65536 gives 100, and 40000 - 65536 gives -25536.
  // Characters that are not digits or separators drop out, so "7 5" reads as 75. A second point
  // replaces the node, so "1:2/3.4.5" ends as node 4, point 5.
  const parse_case cases[] = {
      {"2:500/100", {2, 500, 100, 0}},
      {"2:500/100.7", {2, 500, 100, 7}},
      {"500/100", {0, 500, 100, 0}},
      {"100", {0, 0, 100, 0}},
      {".7", {0, 0, 0, 7}},
      {"", {0, 0, 0, 0}},
      {"2:500/100 ", {2, 500, 100, 0}},
      {"2:500/100.7 abc", {2, 500, 100, 7}},
      {"2:500/100.7 5", {2, 500, 100, 75}},
      {"2:500/", {2, 500, 0, 0}},
      {"2:/100", {2, 0, 100, 0}},
      {"2:65636/1", {2, 100, 1, 0}},
      {"2:40000/1", {2, -25536, 1, 0}},
      {"x:y/z.w", {0, 0, 0, 0}},
      {"1:2/3.4.5", {1, 2, 4, 5}},
  };
  for (const parse_case& c : cases) {
    set_scratch(c.text);
    parse_addr();
    EXPECT_TRUE(same_addr(parsed_addr, c.expected))
        << '"' << c.text << "\" gave " << parsed_addr.zone << ':' << parsed_addr.net << '/'
        << parsed_addr.node << '.' << parsed_addr.point;
  }
}

// The configuration's addresses are read whole or not at all.
TEST(ReadAddr, OnlyWholeAddressesThatFit) {
  const struct {
    const char* text;
    bool read;
    fido_addr expected;
  } cases[] = {
      {"2:500/100", true, {2, 500, 100, 0}},
      {"2:500/100.7", true, {2, 500, 100, 7}},
      {"32767:32767/32767.32767", true, {32767, 32767, 32767, 32767}},
      {"1:0/0.0", true, {1, 0, 0, 0}},
      {"0:500/100", false, {}},
      {"2:5020.1234", false, {}},
      {"500/100", false, {}},
      {"2:500", false, {}},
      {"2:500/", false, {}},
      {"2:500/100.", false, {}},
      {"2:500/100.7.1", false, {}},
      {"2:32768/1", false, {}},
      {"2:500/65636", false, {}},
      {"2:500/100 ", false, {}},
      {"2:500/100x", false, {}},
      {"2:500/100@fidonet", false, {}},
      {"-2:500/100", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // The nines are a marker: a refused text must leave the caller's address untouched, so they
    // have to survive the call.
    fido_addr got{9, 9, 9, 9};
    bool read = read_addr(c.text, static_cast<int>(std::string(c.text).size()), got);
    EXPECT_EQ(read, c.read) << '"' << c.text << '"';
    fido_addr want = c.read ? c.expected : fido_addr{9, 9, 9, 9};
    EXPECT_TRUE(same_addr(got, want)) << '"' << c.text << '"';
  }
}

TEST(ParseAddr, LongTextStaysInBounds) {
  // The separators come after the 3000 digits, so the parser must get past the overlong number to
  // reach them.
  std::string text(3000, '9');
  text += ":1/2.3";
  set_scratch(text.c_str());
  parse_addr();
  // Whatever it reads, it reads within its bounds and never crashes.
  SUCCEED();
}

TEST(FormatAddr, AlwaysWritesThePointAndSigns) {
  struct format_case {
    fido_addr addr;
    const char* expected;
  };
  // Negative parts keep their sign, and a zero point is still written, unlike in the short form
  // the parsers accept.
  const format_case cases[] = {
      {{0, 0, 0, 0}, "0:0/0.0"},
      {{2, 500, 100, 0}, "2:500/100.0"},
      {{2, -25536, 1, 7}, "2:-25536/1.7"},
      {{-32768, 32767, -1, 1}, "-32768:32767/-1.1"},
  };
  for (const format_case& c : cases) {
    format_addr(c.addr);
    EXPECT_STREQ(scratch.data(), c.expected);
  }
}

}  // namespace
}  // namespace pendrix
