// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON document from a downlink table filled by hand: the fields that
// the report does not show, the time with its offset, and the limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "base/problems.h"
#include "base/run_state.h"
#include "output/json_report.h"
#include "output/poll_notice.h"
#include "scan/downlinks.h"
#include "support/scan_fixture.h"

namespace pendrix::test {
namespace {

using json = nlohmann::ordered_json;

std::string document_text(const run_outcome& run) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  print_json_report(out, run);
  std::fclose(out);
  std::string bytes(text, size);
  std::free(text);
  return bytes;
}

json document(const run_outcome& run) { return json::parse(document_text(run), nullptr, false); }

downlink& add_row(fido_addr addr) {
  downlink& row = downlink_table[static_cast<size_t>(downlink_count++)];
  clear_downlink(row);
  row.address = addr;
  return row;
}

TEST(JsonReport, OutboundStateUnderItsNames) {
  const struct {
    const char* tz;
    const char* held;  // 2027-01-02 03:04:05 UTC in that zone
    const char* now;   // 2026-12-24 05:00:36 UTC
  } zones[] = {
      {"UTC0", "2027-01-02T03:04:05+00:00", "2026-12-24T05:00:36+00:00"},
      {"CET-1", "2027-01-02T04:04:05+01:00", "2026-12-24T06:00:36+01:00"},
      {"<-0330>3:30", "2027-01-01T23:34:05-03:30", "2026-12-24T01:30:36-03:30"},
  };
  for (const auto& z : zones) {
    time_guard zone(z.tz, utc_time(2026, 12, 24, 5, 0, 36));
    configure("NETMAIL nm\nNETLIMD 3\nNETLIMK 2\nBMODE K\n");
    read_clock();
    clear_notice_records();
    downlink& busy = add_row({2, 500, 100, 0});
    busy.files = 4;
    busy.bytes = 2500;
    busy.days = 3;
    std::memcpy(busy.flags, "----H -N", 9);
    busy.missing = 2;
    busy.packets = 1;
    busy.packet_bytes = 300;
    busy.busy = true;
    busy.calling = true;
    busy.held_until = utc_time(2027, 1, 2, 3, 4, 5);
    std::strcpy(busy.last_try, "Connection refused");
    add_row({2, 500, 101, 7}).files = 1;
    sum_downlinks();

    json doc = document(run_outcome{"p.cfg", false, true, true});
    ASSERT_FALSE(doc.is_discarded()) << z.tz;
    EXPECT_EQ(doc["time"], z.now) << z.tz;
    const json& d = doc["downlinks"][0];
    EXPECT_EQ(d["missing"], 2);
    EXPECT_EQ(d["packets"], 1);
    EXPECT_EQ(d["packet_bytes"], 300);
    EXPECT_EQ(d["busy"], true);
    EXPECT_EQ(d["calling"], true);
    EXPECT_EQ(d["held_until"], z.held) << z.tz;
    EXPECT_EQ(d["last_try"], "Connection refused");
    EXPECT_EQ(d["flavours"], json({"hold"}));
    EXPECT_EQ(d["limits_reached"], json({"days", "size"}));
    EXPECT_EQ(doc["settings"]["limits"], (json{{"files", nullptr}, {"days", 3}, {"size", 2}}));
    const json& other = doc["downlinks"][1];
    EXPECT_EQ(other["address"], "2:500/101.7");
    EXPECT_EQ(other["busy"], false);
    EXPECT_TRUE(other["held_until"].is_null());
    EXPECT_TRUE(other["last_try"].is_null());
    EXPECT_EQ(other["limits_reached"], json::array());
    EXPECT_EQ(doc["totals"], (json{{"downlinks", 2}, {"files", 5}, {"bytes", 2500}}));
  }
}

// The document is written a row at a time, laid out to the byte as the
// library lays out the whole document when it dumps it: with no row, one,
// and a full table; with problems and none; with a path and a name whose
// bytes are not UTF-8, which are replaced.
TEST(JsonReport, WrittenAsItGoesLaidOutAsTheWholeDocument) {
  for (int rows : {0, 1, downlink_capacity}) {
    for (bool with_problems : {false, true}) {
      std::string what = std::to_string(rows) + (with_problems ? " rows, problems" : " rows");
      time_guard zone("UTC0", utc_time(2026, 12, 24, 5, 0, 36));
      configure("NETMAIL nm\nNETLIMF 3\nNAME 2:1/3 Bj\x94rn\nOUTBOUND out\xff\n");
      read_clock();
      clear_notice_records();
      clear_problems();
      for (int k = 0; k < rows; ++k) {
        downlink& row = add_row({2, static_cast<int16_t>(1 + k / 1000), static_cast<int16_t>(k % 1000), 0});
        row.files = k % 7;
        row.bytes = 1'000'000'007LL * k;
        row.days = static_cast<int16_t>(k % 999);
        std::memcpy(row.flags, k % 3 == 0 ? "C-D-H B-" : "---N- --", 9);
        row.busy = k % 5 == 0;
        row.held_until = k % 4 == 0 ? utc_time(2027, 1, 2, 3, 4, 5) : 0;
        if (k % 6 == 0) std::strcpy(row.last_try, k % 12 == 0 ? "said \"busy\" \\ twice" : "Connection refused");
      }
      sum_downlinks();
      if (with_problems) {
        note_problem("cannot read the flow file 'out/00010002.flo': \xfe");
        note_problem("a second \"one\"\t");
      }
      const std::string text = document_text(run_outcome{"p.cfg", false, true, true});
      json doc = json::parse(text, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << what;
      EXPECT_EQ(doc["downlinks"].size(), static_cast<size_t>(rows)) << what;
      EXPECT_EQ(text, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n") << what;
      reset_downlinks();
      clear_problems();
    }
  }
}

}  // namespace
}  // namespace pendrix::test
