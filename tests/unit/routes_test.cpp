// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "scan/downlinks.h"
#include "support/scan_fixture.h"

namespace pendrix {
namespace {

using test::addr_text;
using test::configure;

// The route table as "target<member" texts, in table order.
std::vector<std::string> routes() {
  // Reads only the first route_count entries, so leftovers of an earlier, longer table do not show
  // up.
  std::vector<std::string> out;
  for (int32_t i = 0; i < route_count; ++i) {
    out.push_back(addr_text(route_table[i].target) + "<" + addr_text(route_table[i].member));
  }
  return out;
}

// The texts in routes must follow table order, since the vectors are compared element by element.
struct build_case {
  const char* what;
  std::string config;
  std::vector<std::string> routes;
};

// The first address of a line is the target and each later one adds an entry of its own: BUNDLE
// 1:1/3 1:1/4 1:1/5 gives two entries, both with target 1:1/3.
TEST(BuildRoutes, TokensTargetsAndMembers) {
  const build_case cases[] = {
      {"two members of one target", "BUNDLE 2:500/100 2:500/101 2:500/102\n",
       {"2:500/100.0<2:500/101.0", "2:500/100.0<2:500/102.0"}},
      {"any case of the keyword, runs of blanks", "bundle   2:500/100    2:500/101.3\n",
       {"2:500/100.0<2:500/101.3"}},
      {"lines keep file order", "BUNDLE 1:1/1 1:1/2\nMAINZONE 2\nBundle 1:1/3 1:1/4 1:1/5\n",
       {"1:1/1.0<1:1/2.0", "1:1/3.0<1:1/4.0", "1:1/3.0<1:1/5.0"}},
      {"a trailing blank before a comment adds no member", "BUNDLE 2:500/100 2:500/101 ; comment\n",
       {"2:500/100.0<2:500/101.0"}},
      {"a target alone adds nothing", "BUNDLE 2:500/100\n", {}},
      {"a target alone with a trailing blank adds nothing", "BUNDLE 2:500/100 \n", {}},
      {"nothing after the keyword", "BUNDLE\n", {}},
      {"a tab after the keyword, tabs between the addresses", "BUNDLE\t2:500/100\t\t2:500/101 \t2:500/102\n",
       {"2:500/100.0<2:500/101.0", "2:500/100.0<2:500/102.0"}},
      {"the keyword only at the start of a line", "; BUNDLE 1:1/1 1:1/2\n NAME BUNDLE 1:1/1 1:1/2\n", {}},
      {"no BUNDLE lines", "OUTBOUND /x\nMAINZONE 2\n", {}},
  };
  for (const build_case& c : cases) {
    configure(c.config);
    EXPECT_EQ(routes(), c.routes) << c.what;
    EXPECT_EQ(route_count, static_cast<int32_t>(c.routes.size())) << c.what;
    // Lines that add nothing, such as a target alone or a bare keyword, are accepted without a
    // report.
    EXPECT_EQ(problem_count(), 0) << c.what;
  }
}

// A word that is no whole address leaves the whole line out: what remains
// of it would fold one node's traffic into another's row.
TEST(BuildRoutes, ALineWithAWordThatIsNoAddressAddsNothing) {
  // In the first case the valid member 2:500/102 is lost with its line, while the next line still
  // counts. 32768 is one more than a signed 16-bit address part can hold.
  const build_case cases[] = {
      {"a member without a zone", "BUNDLE 2:500/100 500/101 2:500/102\nBUNDLE 1:1/1 1:1/2\n", {"1:1/1.0<1:1/2.0"}},
      {"a target without a node", "BUNDLE 2:5020.1234 2:500/101\n", {}},
      {"a part that does not fit", "BUNDLE 2:500/100 2:32768/1\n", {}},
      {"zone 0", "BUNDLE 2:500/100 0:500/101\n", {}},
      {"a domain", "BUNDLE 2:500/100 2:500/101@fidonet\n", {}},
  };
  for (const build_case& c : cases) {
    configure(c.config);
    EXPECT_EQ(routes(), c.routes) << c.what;
  }
}

// marked tells whether the B flag is expected, which shows that a row's address was substituted.
struct apply_case {
  const char* what;
  fido_addr destination;
  const char* result;
  bool marked;
};

// The table is searched in order, once, for an entry whose member equals the whole address, point
// included. 2:500/101 becomes 2:500/100 by the first line and stays there, although 2:500/100 is
// itself a member of 2:500/200.
TEST(ApplyRoute, FirstMemberMatchWinsAndIsNotFollowed) {
  configure(
      "BUNDLE 2:500/100 2:500/101 2:500/102\n"
      "BUNDLE 2:500/200 2:500/101 2:500/100\n"  // 101 again: the first entry wins
      "BUNDLE 2:500/300 2:500/200\n"            // a chain: 200 goes to 300, no further
      "BUNDLE 2:500/400 2:500/401 2:500/402.7\n");
  const apply_case cases[] = {
      {"a member goes to its target", {2, 500, 102, 0}, "2:500/100.0", true},
      {"the first of two entries for one member", {2, 500, 101, 0}, "2:500/100.0", true},
      {"a member that is a target itself is still substituted once", {2, 500, 100, 0}, "2:500/200.0",
       true},
      {"a target's own address stays", {2, 500, 300, 0}, "2:500/300.0", false},
      {"a member matches its own zone only", {1, 500, 401, 0}, "1:500/401.0", false},
      {"... and does match it there", {2, 500, 401, 0}, "2:500/400.0", true},
      {"a member without a point is the node, not its points", {2, 500, 102, 1}, "2:500/102.1", false},
      {"a point member matches that point", {2, 500, 402, 7}, "2:500/400.0", true},
      {"no member at all", {1, 1, 1, 0}, "1:1/1.0", false},
  };
  for (const apply_case& c : cases) {
    downlink t;
    clear_downlink(t);
    t.address = c.destination;
    // This flag and the file count are set beforehand to show that routing changes the address and
    // the B flag and leaves the rest of the row alone.
    t.flags[4] = 'H';
    t.files = 3;
    apply_route(t);
    EXPECT_EQ(addr_text(t.address), c.result) << c.what;
    // The whole flag text is compared: H stays at index 4 and B appears at index 6 only after a
    // substitution.
    EXPECT_EQ(std::string(t.flags), c.marked ? "----H B-" : "----H --") << c.what;
    EXPECT_EQ(t.files, 3) << c.what;
  }
}

TEST(ApplyRoute, NoRoutesChangeNothing) {
  configure("");
  EXPECT_EQ(route_count, 0);
  downlink t;
  clear_downlink(t);
  // An address of zeros is what a blank table entry would match, so the unchanged flags show that
  // the search does not look at entries beyond route_count.
  t.address = fido_addr{0, 0, 0, 0};
  apply_route(t);
  EXPECT_EQ(addr_text(t.address), "0:0/0.0");
  EXPECT_EQ(std::string(t.flags), "----- --");
}

// Two members too many are enough to tell the count of dropped members from the number of reports:
// two are dropped, but one problem is told.
TEST(BuildRoutes, MembersBeyondTheCapacityAreDroppedAndReported) {
  // Lines of 300 members each, until two more than the table holds.
  std::string config;
  int members = 0;
  while (members < route_capacity + 2) {
    config += "BUNDLE 1:1/1";
    // Both bounds are needed: 300 ends a line, and the total ends the last line early so that
    // exactly two members are over.
    for (int k = 0; k < 300 && members < route_capacity + 2; ++k, ++members) {
      // Gives each member a different address with small parts: member 0 is 2:1/0, member 4999 is
      // 2:5/999, and the two left over are 2:6/0 and 2:6/1.
      config += " 2:" + std::to_string(members / 1000 + 1) + "/" + std::to_string(members % 1000);
    }
    config += "\n";
  }
  configure(config);
  EXPECT_EQ(route_count, route_capacity);
  EXPECT_EQ(routes_dropped, 2);
  ASSERT_EQ(problem_count(), 1);
  EXPECT_NE(std::string(problem_text(0)).find("5000"), std::string::npos) << problem_text(0);
  // The last entry holds the last member that fits, so the table is filled to its end and the
  // later members overwrote nothing.
  EXPECT_EQ(addr_text(route_table[route_capacity - 1].member), "2:5/999.0");
  // The members that were kept still route; a dropped one does not.
  downlink t;
  clear_downlink(t);
  t.address = fido_addr{2, 5, 999, 0};
  apply_route(t);
  EXPECT_EQ(addr_text(t.address), "1:1/1.0");
  // The first call changed the row's address and flags, so it is cleared before it is used again.
  clear_downlink(t);
  t.address = fido_addr{2, 6, 1, 0};
  apply_route(t);
  EXPECT_EQ(addr_text(t.address), "2:6/1.0");
  // The report was expected; clearing it keeps it from being counted in a later test of the same
  // process.
  clear_problems();
}

}  // namespace
}  // namespace pendrix
