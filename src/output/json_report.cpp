// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/json_report.h"

#include <nlohmann/json.hpp>
#include <string>

#include "base/config.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "output/hold_report.h"
#include "output/plain_text.h"
#include "output/poll_limits.h"
#include "output/poll_notice.h"
#include "output/waiting_list_text.h"
#include "platform/clock.h"
#include "base/node_pattern.h"
#include "scan/findings.h"
#include "scan/waiting_list.h"

namespace pendrix {

namespace {

using json = nlohmann::ordered_json;

// Names and other texts of the configuration are CP437, as the report
// writes them; JSON wants UTF-8.
json cp437_string(const char* text) {
  char out[256 * 3 + 1];
  int length = 0;
  while (text[length] != '\0' && length < 256) ++length;
  cp437_to_text(text, length, true, out, sizeof out);
  return json(std::string(out));
}

// Paths are the file system's bytes, which on Linux are UTF-8 or nothing
// in particular; the dump below replaces what is not UTF-8.
json path_string(const char* path) { return json(std::string(path)); }

json limit_value(int64_t limit) { return limit < 0 ? json(nullptr) : json(limit); }

json time_or_null(int64_t t) {
  char text[40];
  if (t == 0 || !platform::iso_local_time(t, text, sizeof text)) return json(nullptr);
  return json(std::string(text));
}

json address_text(const fido_addr& addr) {
  char text[32];
  short_addr_text(addr, text, sizeof text);
  return json(std::string(text));
}

json notice_flags() {
  static constexpr struct {
    const char* word;
    uint16_t bit;
  } words[] = {{"PVT", 0x0001}, {"CRA", 0x0002}, {"IMM", 0x0040}, {"K/S", 0x0080}, {"HLD", 0x0200}};
  json list = json::array();
  for (const auto& w : words) {
    if ((settings.msg_attr & w.bit) != 0) list.push_back(w.word);
  }
  return list;
}

json settings_object() {
  const settings_record& s = settings;
  json limits = {{"files", limit_value(s.netlimf)}, {"days", limit_value(s.netlimd)},
                 {"size", limit_value(s.netlimk)}};
  char unit[2] = {s.unit_letter, '\0'};
  return json{
      {"outbound", path_string(s.outbound.data())},
      {"main_zone", s.mainzone},
      {"max_zone", s.maxzone},
      {"domain", s.domain},
      {"main_aka", address_text(main_aka)},
      {"report", path_string(s.ascfile.data())},
      {"sysop", cp437_string(s.sysop.data())},
      {"sysname", cp437_string(s.sysname.data())},
      {"ticfile", s.ticfile},
      {"mailfile", s.mailfile},
      {"packets", s.packets},
      {"separate", s.separate},
      {"bmode", cp437_string(unit)},
      {"byte_unit", s.byte_unit},
      {"netmail", s.netmail_on ? path_string(s.netmail.data()) : json(nullptr)},
      {"limits", limits},
      {"netflag", notice_flags()},
      {"bundle_routes", route_count},
      {"busyhours", s.busyhours},
  };
}

json notice_object(const notice_record* notice) {
  if (notice == nullptr) return json(nullptr);
  json file(nullptr);
  json path(nullptr);
  char text[PATH_MAX + 16];
  if (notice->number >= 0 && notice_file_name(notice->number, text, sizeof text)) file = std::string(text);
  if (notice->number >= 0 && notice_path(notice->number, text, sizeof text)) path = path_string(text);
  return json{{"file", file}, {"path", path}, {"written", notice->state == notice_state::written}};
}

json downlink_object(int k) {
  const downlink& row = downlink_table[static_cast<size_t>(k)];
  static constexpr const char* flavours[] = {"crash", "immediate", "direct", "normal", "hold"};
  json flavour_list = json::array();
  for (int i = 0; i < 5; ++i) {
    if (row.flags[i] != '-' && row.flags[i] != ' ') flavour_list.push_back(flavours[i]);
  }
  json limit_list = json::array();
  if (settings.netmail_on) {
    if (files_reached(row)) limit_list.push_back("files");
    if (days_reached(row)) limit_list.push_back("days");
    if (bytes_reached(row)) limit_list.push_back("size");
  }
  char name[16];
  return json{
      {"address", address_text(row.address)},
      {"zone", row.address.zone},
      {"net", row.address.net},
      {"node", row.address.node},
      {"point", row.address.point},
      {"name", find_downlink_name(row.address, name) ? cp437_string(name) : json(nullptr)},
      {"files", row.files},
      {"bytes", row.bytes},
      {"days", row.days},
      {"flavours", flavour_list},
      {"bundled", row.flags[6] == 'B'},
      {"nothing_waiting", row.days == 0 && row.files == 0 && row.bytes == 0},
      {"limits_reached", limit_list},
      {"notice", notice_object(notice_of_row(k))},
      {"missing", row.missing},
      {"packets", row.packets},
      {"packet_bytes", row.packet_bytes},
      {"busy", row.busy},
      {"calling", row.calling},
      // Held tells it alone: a time past the calendar's last year has no
      // date to show, and held_until is then null while the row is held.
      {"held", row.held_until != 0},
      {"held_until", time_or_null(row.held_until)},
      {"last_try", row.last_try[0] != '\0' ? json(std::string(row.last_try)) : json(nullptr)},
  };
}

const char* action_word(char action) {
  switch (action) {
    case '^': return "delete";
    case '#': return "truncate";
    default: return "keep";
  }
}

json waiting_file_object(const waiting_file& f, const waiting_source* source) {
  json o{{"source", source_kind_name(f.kind)}};
  if (source != nullptr) {
    o["flow_file"] = path_string((source->dir + "/" + source->name).c_str());
    o["flavour"] = source->flavour;
  }
  o["path"] = path_string(f.path.c_str());
  bool found = f.state == file_state::waiting || f.state == file_state::empty;
  o["size"] = found ? json(f.size) : json(nullptr);
  o["days"] = found ? json(f.days) : json(nullptr);
  if (f.kind == source_kind::flow_file) o["action"] = action_word(f.action);
  o["state"] = file_state_name(f.state);
  if (f.kind == source_kind::request) {
    json names = json::array();
    for (size_t at = 0; at < f.names.size();) {
      size_t comma = f.names.find(", ", at);
      if (comma == std::string::npos) comma = f.names.size();
      names.push_back(f.names.substr(at, comma - at));
      at = comma + 2;
    }
    o["names"] = names;
  }
  return o;
}

// Every waiting file of one destination, in the list's order.
json waiting_of(const fido_addr& to, const std::vector<list_entry>& entries, size_t& at,
                const std::vector<std::vector<int32_t>>& by) {
  json list = json::array();
  const auto& sources = waiting_sources();
  const auto& files = waiting_files();
  while (at < entries.size() && compare_addr(entries[at].destination, to) < 0) ++at;
  for (; at < entries.size() && same_addr(entries[at].destination, to); ++at) {
    int32_t item = entries[at].item;
    if (item < 0) {
      list.push_back(waiting_file_object(files[static_cast<size_t>(-1 - item)], nullptr));
      continue;
    }
    const waiting_source& source = sources[static_cast<size_t>(item)];
    for (int32_t i : by[static_cast<size_t>(item)]) {
      list.push_back(waiting_file_object(files[static_cast<size_t>(i)], &source));
    }
  }
  return list;
}

json findings_array() {
  json list = json::array();
  for (int32_t i = 0; i < finding_count(); ++i) {
    const finding& f = finding_at(i);
    if (f.has_destination ? !node_shown(f.destination) : node_patterns_set()) continue;
    list.push_back(json{{"kind", finding_kind_name(f.kind)},
                        {"destination", f.has_destination ? address_text(f.destination) : json(nullptr)},
                        {"path", path_string(f.path)},
                        {"text", std::string(f.text)}});
  }
  return list;
}

}  // namespace

void print_json_report(std::FILE* out, const run_outcome& run) {
  json doc;
  doc["program"] = "pendrix";
  doc["version"] = PENDRIX_VERSION;
  doc["time"] = time_or_null(now_seconds);
  doc["config"] = path_string(run.config_path != nullptr ? run.config_path : "");
  doc["dry_run"] = run.dry_run;
  doc["settings"] = settings_object();
  json list = json::array();
  std::vector<list_entry> entries;
  std::vector<std::vector<int32_t>> by;
  if (waiting_list_wanted) {
    entries = waiting_entries();
    by = files_by_source();
  }
  size_t at = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    list.push_back(downlink_object(k));
    if (waiting_list_wanted) {
      list.back()["waiting"] = waiting_of(downlink_table[static_cast<size_t>(k)].address, entries, at, by);
    }
  }
  doc["downlinks"] = list;
  doc["totals"] = {{"downlinks", downlink_count}, {"files", total_files}, {"bytes", total_bytes}};
  doc["report"] = {{"path", path_string(settings.ascfile.data())}, {"written", run.report_written}};
  json notices = json::array();
  for (int32_t i = 0; i < notice_count(); ++i) {
    const notice_record& notice = notice_at(i);
    json entry = notice_object(&notice);
    entry["to"] = address_text(downlink_table[static_cast<size_t>(notice.row)].address);
    notices.push_back(entry);
  }
  doc["notices"] = notices;
  json problems = json::array();
  for (int i = 0; i < problems_kept(); ++i) problems.push_back(std::string(problem_text(i)));
  doc["findings"] = findings_array();
  doc["findings_not_kept"] = findings_dropped();
  doc["problems"] = problems;
  doc["problem_count"] = problem_count();
  // Text that is not UTF-8 (a path's bytes) is replaced rather than thrown
  // at: the document is always written whole.
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

}  // namespace pendrix
