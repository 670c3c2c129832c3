// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the tests in which real FidoNet tools from Debian (crashmail,
// binkd) write what the program reads or read what it writes, and of the
// checks on the hold report that such a run leaves.
#pragma once
#include <string>
#include <tuple>
#include <vector>

#include "support/scan_fixture.h"

namespace pendrix::test {

// An address as these tests keep it: zone, net, node, point.
using address = std::tuple<int, int, int, int>;
// Its text, "zone:net/node.point".
std::string address_text(const address& a);

// Makes the directories crashmail works in below `work` (outbound,
// packets, inbound, temp) and writes work/crashmail.prefs for the node
// 2:500/1 and its point 2:500/1.5: the *.MSG netmail area `netmail`, every
// netmail routed straight to its destination, then the lines of `extra`.
// Returns the path of the prefs file.
std::string write_crashmail_prefs(const std::string& work, const std::string& netmail,
                                  const std::string& extra);

// Runs "crashmail SETTINGS work/crashmail.prefs <command>" in `work`, with
// its output in work/crashmail.out; returns the exit status (-1 when it did
// not end by itself).
int run_crashmail(const std::string& work, const std::string& command);

// The downlink rows of a hold report (80-byte lines in code page 437), as
// the report shows them: address, files, bytes in the report's unit, days
// and flags.
std::vector<row> hold_report_rows(const std::string& report);

// A socket listening on the loopback address at a port the system chose,
// which goes into *port; -1 when there is none.
int listen_loopback(int* port);

}  // namespace pendrix::test
