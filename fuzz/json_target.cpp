// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON report from any downlink table, any try texts and any
// configuration: the document must parse as JSON, whatever bytes the texts
// hold, and its downlinks must be the table's rows, each with the table's
// numbers and flags.
//
// The input: one byte of row count (at most 15), then 40 bytes a row (zone,
// net, node, point, days: 16 bits each; files: 32; bytes, packet bytes: 64;
// missing, packets: 32, all least significant byte first; one byte of
// busy, calling and held bits, one of try-text length), the try texts one
// after another, then the rest as configuration lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "fuzz/check.h"
#include "fuzz/rows.h"
#include "fuzz/targets.h"
#include "output/json_report.h"
#include "output/poll_notice.h"
#include "scan/downlinks.h"

namespace pendrix::fuzz {

namespace {

constexpr size_t row_bytes = 40;
constexpr int rows_max = 15;

bool ascii(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The rows are added through the table's own insertion, which keeps them in
// address order and sums the rows of one address into one.
void fill_rows(const uint8_t* rows, int count, const uint8_t*& texts, size_t& size) {
  reset_downlinks();
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = rows + static_cast<size_t>(k) * row_bytes;
    downlink tally;
    clear_downlink(tally);
    read_row_head(p, tally);
    tally.packet_bytes = static_cast<int64_t>(little_endian(p + 22, 8));
    tally.missing = static_cast<int32_t>(little_endian(p + 30, 4));
    tally.packets = static_cast<int32_t>(little_endian(p + 34, 4));
    add_tally(tally);
    int32_t at = find_row(tally.address);
    require(at >= 0, "an added tally has its row");
    downlink& row = downlink_table[at];
    row.busy = (p[38] & 1) != 0;
    row.calling = (p[38] & 2) != 0;
    row.held_until = (p[38] & 4) != 0 ? static_cast<int64_t>(little_endian(p + 22, 8) | 1) : 0;
    size_t length = p[39] % sizeof row.last_try;
    if (length > size) length = size;
    std::memcpy(row.last_try, texts, length);
    row.last_try[length] = '\0';
    texts += length;
    size -= length;
  }
  sum_downlinks();
}

}  // namespace

int json_input(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int count = data[0] & rows_max;
  ++data;
  --size;
  if (size < static_cast<size_t>(count) * row_bytes) count = static_cast<int>(size / row_bytes);
  const uint8_t* rows = data;
  data += static_cast<size_t>(count) * row_bytes;
  size -= static_cast<size_t>(count) * row_bytes;

  clear_problems();
  clear_notice_records();
  reset_config();
  fill_rows(rows, count, data, size);
  read_config_bytes(reinterpret_cast<const char*>(data), static_cast<long>(size));
  load_settings();
  build_routes();
  read_clock();
  // A problem line of any bytes, as a path from the outbound gives one.
  note_problem("%.*s", static_cast<int>(size < 200 ? size : 200), reinterpret_cast<const char*>(data));

  char* text = nullptr;
  size_t length = 0;
  FILE* out = ::open_memstream(&text, &length);
  require(out != nullptr, "a memory stream can be opened");
  print_json_report(out, run_outcome{"pendrix.cfg", false, false, false});
  std::fclose(out);
  nlohmann::json doc = nlohmann::json::parse(text, text + length, nullptr, false);
  std::free(text);
  require(!doc.is_discarded(), "the report is one valid JSON document");
  const nlohmann::json& list = doc["downlinks"];
  require(list.is_array() && list.size() == static_cast<size_t>(downlink_count), "a downlink for every row");
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[k];
    const nlohmann::json& d = list[static_cast<size_t>(k)];
    require(d["zone"] == row.address.zone && d["net"] == row.address.net && d["node"] == row.address.node &&
                d["point"] == row.address.point,
            "the row's address, in table order");
    require(d["files"] == row.files && d["bytes"] == row.bytes && d["days"] == row.days, "the row's figures");
    require(d["missing"] == row.missing && d["packets"] == row.packets && d["packet_bytes"] == row.packet_bytes,
            "the row's missing files and packets");
    require(d["busy"] == row.busy && d["calling"] == row.calling && d["held"] == (row.held_until != 0),
            "the row's session, call and hold");
    if (row.last_try[0] == '\0') {
      require(d["last_try"].is_null(), "no try text is null");
    } else if (ascii(row.last_try)) {
      require(d["last_try"] == std::string(row.last_try), "the try text as it is");
    } else {
      require(d["last_try"].is_string(), "a try text that is not UTF-8 is still a string");
    }
  }
  require(doc["totals"]["downlinks"] == downlink_count, "the total of downlinks");
  require(doc["problem_count"] == problem_count(), "the problem count");
  return 0;
}

}  // namespace pendrix::fuzz
