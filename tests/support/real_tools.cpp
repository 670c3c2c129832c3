// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/real_tools.h"

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace pendrix::test {

// The point is written even when it is 0, as in "2:500/1.0", which is also the form
// hold_report_rows builds, so the two texts can be compared directly.
std::string address_text(const address& a) {
  return std::to_string(std::get<0>(a)) + ":" + std::to_string(std::get<1>(a)) + "/" +
         std::to_string(std::get<2>(a)) + "." + std::to_string(std::get<3>(a));
}

std::string write_crashmail_prefs(const std::string& work, const std::string& netmail,
                                  const std::string& extra) {
  // Missing parents are made as well, so `work` itself need not exist yet.
  for (const char* sub : {"/outbound", "/packets", "/inbound", "/temp"}) {
    std::filesystem::create_directories(work + sub);
  }
  const std::string prefs = work + "/crashmail.prefs";
  // The paths stand between double quotes and so must not contain one. `extra` follows the last
  // newline directly and has to consist of whole lines.
  write_file(prefs, "SYSOP \"Sysop\"\n"
                    "LOGFILE \"" + work + "/crashmail.log\"\n"
                    "LOGLEVEL 3\n"
                    "DUPEFILE \"" + work + "/dupes\" 200\n"
                    "DUPEMODE IGNORE\n"
                    "STATSFILE \"" + work + "/crashmail.stats\"\n"
                    "INBOUND \"" + work + "/inbound\"\n"
                    "OUTBOUND \"" + work + "/outbound\"\n"
                    "TEMPDIR \"" + work + "/temp\"\n"
                    "CREATEPKTDIR \"" + work + "/temp\"\n"
                    "PACKETDIR \"" + work + "/packets\"\n"
                    "AKA 2:500/1.0\n"
                    "AKA 2:500/1.5\n"
                    // Every netmail goes straight to its own destination.
                    "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:500/1.0\n"
                    "NETMAIL \"NETMAIL\" 2:500/1.0 MSG \"" + netmail + "\"\n" + extra);
  return prefs;
}

int run_crashmail(const std::string& work, const std::string& command) {
  // `work` is put in single quotes and must not contain one. `command` is pasted unquoted, so it
  // may hold several words with quotes of their own.
  const std::string line = "cd '" + work + "' && '" + find_tool("crashmail") + "' SETTINGS '" + work + "/crashmail.prefs' " +
                           command + " </dev/null >'" + work + "/crashmail.out' 2>&1";
  int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

namespace {

// The number in a field of the report, blanks around it allowed.
long long field_number(const std::string& line, size_t column, size_t width) {
  // The width keeps the number from running into the next field. A field without a number makes
  // stoll throw, which fails the calling test.
  return std::stoll(line.substr(column, width));
}

}  // namespace

std::vector<row> hold_report_rows(const std::string& report) {
  // A downlink row: a stroke at column 0 and the address's colon at 5;
  // the point, when there is one, follows a dot at 15.
  std::vector<row> rows;
  // The report has no line ends to split at, so rows are cut by length. A last piece shorter than
  // 80 bytes is passed over.
  for (size_t at = 0; at + 80 <= report.size(); at += 80) {
    const std::string line = report.substr(at, 80);
    // Titles, rulers and other lines of the report fail one of these two tests and are skipped.
    if (line[0] != '\xB3' || line[5] != ':') continue;
    const long long point = line[15] == '.' ? field_number(line, 16, 4) : 0;
    row r;
    // With the stroke at column 0, "   2: 500/ 100.   3" from column 1 on gives "2:500/100.3":
    // zone at 1, net at 6, node at 11, point at 16.
    r.addr = std::to_string(field_number(line, 1, 4)) + ":" + std::to_string(field_number(line, 6, 4)) +
             "/" + std::to_string(field_number(line, 11, 4)) + "." + std::to_string(point);
    r.days = static_cast<int>(field_number(line, 40, 4));
    // The flags keep all eight characters, blanks too, so an expected row must be padded the same
    // way.
    r.flags = line.substr(47, 8);
    r.files = static_cast<int32_t>(field_number(line, 57, 6));
    r.bytes = field_number(line, 66, 10);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace pendrix::test
