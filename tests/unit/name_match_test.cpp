// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS-style patterns of the directory searches, matched by hand: they
// must agree with fnmatch (C locale, letters folded, leading dot kept) on
// every pattern the program searches with and on awkward names.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include "platform/files.h"

namespace pendrix {
namespace {

TEST(NameMatches, AgreesWithFnmatchOnEveryPatternOfTheProgram) {
  const char* patterns[] = {"*.?LO", "*.PNT", "*.???", "*.MSG", "*", ".*", "*.001", "OUT*.0?A", "*LO*", "??", ""};
  const char* names[] = {
      "01f40064.hlo", "01F40064.HLO", "0064000a.Flo", "x.lo",  ".hlo",       "..",        ".",
      "a.b.clo",      "abc.clo.bak",  "01f40064.pnt", "p.PNT", ".pnt",       "out.001",   "OUT.00a",
      "outbound.01a", "a.lo",         "lolo",         "1.msg", "nodot",      "x.",        "ab",
      "a",            "*.hlo",        "?.hlo",        "a*b",   "\xE9t\xE9.clo", "name.\x80LO", "",
  };
  for (const char* p : patterns) {
    for (const char* n : names) {
      bool want = ::fnmatch(p, n, FNM_CASEFOLD | FNM_PERIOD | FNM_NOESCAPE) == 0;
      EXPECT_EQ(platform::name_matches(p, n), want) << "pattern \"" << p << "\", name \"" << n << "\"";
    }
  }
}

TEST(NameMatches, OnlyTheLettersAToZAreFolded) {
  EXPECT_TRUE(platform::name_matches("*.PNT", "x.pnt"));
  EXPECT_FALSE(platform::name_matches("\xC4.MSG", "\xE4.msg"));  // CP437 has no case here
  EXPECT_FALSE(platform::name_matches("*[ab]", "xa"));           // a bracket is a literal
  EXPECT_TRUE(platform::name_matches("*[ab]", "x[ab]"));
}

}  // namespace
}  // namespace pendrix
