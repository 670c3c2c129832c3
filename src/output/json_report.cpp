// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/json_report.h"

#include <cstdio>
#include <limits.h>
#include <nlohmann/json.hpp>
#include <string>

#include "base/config.h"
#include "base/filebox_lines.h"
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

json optional_path(const char* path) { return path[0] != '\0' ? path_string(path) : json(nullptr); }

// The boxes of the FILEBOX lines that name one.
json filebox_list() {
  static constexpr const char* flavours[] = {"crash", "immediate", "direct", "normal", "hold"};
  static filebox_line box;
  json list = json::array();
  for (int i = 0; i < config_line_count; ++i) {
    const char* why = "";
    if (line_keyword(config_line(i)) != kw_filebox || !read_filebox_line(i, box, &why)) continue;
    list.push_back({{"address", address_text(box.address)},
                    {"path", path_string(box.path)},
                    {"flavour", flavours[box.flavour_position]}});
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
      {"notice_days", s.noticedays},
      {"state_file", path_string(s.statefile.data())},
      {"fileboxes", optional_path(s.fileboxes.data())},
      {"aso", optional_path(s.aso.data())},
      {"filebox", filebox_list()},
  };
}

json notice_object(const notice_record* notice) {
  if (notice == nullptr) return json(nullptr);
  json file(nullptr);
  json path(nullptr);
  char text[PATH_MAX + 16];
  if (notice->number >= 0 && notice_file_name(notice->number, text, sizeof text)) file = std::string(text);
  if (notice->number >= 0 && notice_path(notice->number, text, sizeof text)) path = path_string(text);
  return json{{"file", file},
              {"path", path},
              {"written", notice->state == notice_state::written},
              {"held_back", notice->state == notice_state::held},
              {"last_sent", time_or_null(notice->last_sent)}};
}

}  // namespace

namespace {

// The document is written as it goes, a member or an element of a list at
// a time, in the layout that the library's own dump of the whole document
// would give (two spaces a level): the library's serializer writes each
// value at the depth where it stands, and this writes what lies between
// them. So the table is never held twice, once as rows and once as a tree.
struct json_writer {
  std::FILE* out;
  std::string& text;
  nlohmann::detail::serializer<json>& values;
  bool first;  // no member of the document written yet
};

void flush(json_writer& w) {
  std::fwrite(w.text.data(), 1, w.text.size(), w.out);
  w.text.clear();
}

// A member's name and the space before its value, after the comma that
// ends the member before it.
void begin_member(json_writer& w, const char* name) {
  w.text += w.first ? "\n  \"" : ",\n  \"";
  w.first = false;
  w.text += name;
  w.text += "\": ";
}

// Text that is not UTF-8 (a path's bytes) is replaced rather than thrown
// at: the document is always written whole.
void member(json_writer& w, const char* name, const json& value) {
  begin_member(w, name);
  w.values.dump(value, true, false, 2, 2);
}

// A member whose value is a list of `count` elements, each written by
// put(i) at the depth of the list's elements.
template <typename Put>
void list_member(json_writer& w, const char* name, int32_t count, Put put) {
  begin_member(w, name);
  if (count == 0) {
    w.text += "[]";
    return;
  }
  w.text += "[\n";
  for (int32_t i = 0; i < count; ++i) {
    w.text += "    ";
    put(i);
    w.text += i + 1 < count ? ",\n" : "\n";
    flush(w);
  }
  w.text += "  ]";
}

// A downlink's object at the depth of the list's elements, written field by
// field as the library lays it out, without a tree of its own: the rows
// are most of a large document. Text that needs escaping or may not be
// UTF-8 goes through the library's serializer.
struct row_writer {
  json_writer& w;
  bool first;
};

void row_key(row_writer& r, const char* key, int indent) {
  r.w.text += r.first ? "\n" : ",\n";
  r.first = false;
  r.w.text.append(static_cast<size_t>(indent), ' ');
  r.w.text += '"';
  r.w.text += key;
  r.w.text += "\": ";
}

void put_number(json_writer& w, int64_t value) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  w.text.append(digits, static_cast<size_t>(n));
}

void number_field(row_writer& r, const char* key, int64_t value) {
  row_key(r, key, 6);
  put_number(r.w, value);
}

void flag_field(row_writer& r, const char* key, bool value) {
  row_key(r, key, 6);
  r.w.text += value ? "true" : "false";
}

void put_text(json_writer& w, const char* text, unsigned depth) {
  const char* p = text;
  while (*p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\') ++p;
  if (*p != '\0') {
    w.values.dump(json(std::string(text)), true, false, 2, depth);
    return;
  }
  w.text += '"';
  w.text.append(text, static_cast<size_t>(p - text));
  w.text += '"';
}

void put_text_or_null(json_writer& w, const char* text, unsigned depth) {
  if (text == nullptr) {
    w.text += "null";
  } else {
    put_text(w, text, depth);
  }
}

// A list of words at the depth of a row's fields.
void put_words(json_writer& w, const char* const* words, int count) {
  if (count == 0) {
    w.text += "[]";
    return;
  }
  w.text += "[\n";
  for (int i = 0; i < count; ++i) {
    w.text += "        \"";
    w.text += words[i];
    w.text += i + 1 < count ? "\",\n" : "\"\n";
  }
  w.text += "      ]";
}

// With `waiting`, the row's waiting files follow its fields (--list).
void put_row(json_writer& w, int k, const json* waiting) {
  const downlink& row = downlink_table[static_cast<size_t>(k)];
  row_writer r{w, true};
  char text[PATH_MAX + 16];
  w.text += "{";
  short_addr_text(row.address, text, sizeof text);
  row_key(r, "address", 6);
  put_text(w, text, 6);
  number_field(r, "zone", row.address.zone);
  number_field(r, "net", row.address.net);
  number_field(r, "node", row.address.node);
  number_field(r, "point", row.address.point);
  row_key(r, "name", 6);
  char name[16];
  if (find_downlink_name(row.address, name)) {
    w.values.dump(cp437_string(name), true, false, 2, 6);
  } else {
    w.text += "null";
  }
  number_field(r, "files", row.files);
  number_field(r, "bytes", row.bytes);
  number_field(r, "days", row.days);
  static constexpr const char* flavours[] = {"crash", "immediate", "direct", "normal", "hold"};
  const char* words[5];
  int count = 0;
  for (int i = 0; i < 5; ++i) {
    if (row.flags[i] != '-' && row.flags[i] != ' ') words[count++] = flavours[i];
  }
  row_key(r, "flavours", 6);
  put_words(w, words, count);
  flag_field(r, "bundled", row.flags[6] == 'B');
  flag_field(r, "nothing_waiting", row.days == 0 && row.files == 0 && row.bytes == 0);
  count = 0;
  if (settings.netmail_on) {
    if (files_reached(row)) words[count++] = "files";
    if (days_reached(row)) words[count++] = "days";
    if (bytes_reached(row)) words[count++] = "size";
  }
  row_key(r, "limits_reached", 6);
  put_words(w, words, count);
  row_key(r, "notice", 6);
  const notice_record* notice = notice_of_row(k);
  if (notice == nullptr) {
    w.text += "null";
  } else {
    row_writer n{w, true};
    w.text += "{";
    row_key(n, "file", 8);
    put_text_or_null(w, notice->number >= 0 && notice_file_name(notice->number, text, sizeof text) ? text : nullptr, 8);
    row_key(n, "path", 8);
    put_text_or_null(w, notice->number >= 0 && notice_path(notice->number, text, sizeof text) ? text : nullptr, 8);
    row_key(n, "written", 8);
    w.text += notice->state == notice_state::written ? "true" : "false";
    row_key(n, "held_back", 8);
    w.text += notice->state == notice_state::held ? "true" : "false";
    row_key(n, "last_sent", 8);
    put_text_or_null(w, notice->last_sent != 0 && platform::iso_local_time(notice->last_sent, text, sizeof text) ? text : nullptr, 8);
    w.text += "\n      }";
  }
  number_field(r, "missing", row.missing);
  number_field(r, "packets", row.packets);
  number_field(r, "packet_bytes", row.packet_bytes);
  flag_field(r, "busy", row.busy);
  flag_field(r, "calling", row.calling);
  // Held tells it alone: a time past the calendar's last year has no
  // date to show, and held_until is then null while the row is held.
  flag_field(r, "held", row.held_until != 0);
  row_key(r, "held_until", 6);
  put_text_or_null(w, row.held_until != 0 && platform::iso_local_time(row.held_until, text, sizeof text) ? text : nullptr, 6);
  row_key(r, "last_try", 6);
  put_text_or_null(w, row.last_try[0] != '\0' ? row.last_try : nullptr, 6);
  if (waiting != nullptr) {
    row_key(r, "waiting", 6);
    w.values.dump(*waiting, true, false, 2, 6);
  }
  w.text += "\n    }";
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
  std::string text;
  nlohmann::detail::serializer<json> values(nlohmann::detail::output_adapter<char>(text), ' ',
                                            json::error_handler_t::replace);
  json_writer w{out, text, values, true};
  std::vector<list_entry> entries;
  std::vector<std::vector<int32_t>> by;
  if (waiting_list_wanted) {
    entries = waiting_entries();
    by = files_by_source();
  }
  size_t at = 0;
  w.text += "{";
  member(w, "program", "pendrix");
  member(w, "version", PENDRIX_VERSION);
  member(w, "time", time_or_null(now_seconds));
  member(w, "config", path_string(run.config_path != nullptr ? run.config_path : ""));
  member(w, "dry_run", run.dry_run);
  json settings_member = settings_object();
  // METRICS, or --metrics where it was given.
  settings_member["metrics"] = run.metrics_path != nullptr ? path_string(run.metrics_path) : json(nullptr);
  member(w, "settings", settings_member);
  list_member(w, "downlinks", downlink_count, [&](int32_t k) {
    if (!waiting_list_wanted) {
      put_row(w, k, nullptr);
      return;
    }
    json waiting = waiting_of(downlink_table[static_cast<size_t>(k)].address, entries, at, by);
    put_row(w, k, &waiting);
  });
  member(w, "totals", {{"downlinks", downlink_count}, {"files", total_files}, {"bytes", total_bytes}});
  member(w, "report", {{"path", path_string(settings.ascfile.data())}, {"written", run.report_written}});
  list_member(w, "notices", notice_count(), [&w](int32_t i) {
    const notice_record& notice = notice_at(i);
    json entry = notice_object(&notice);
    entry["to"] = address_text(downlink_table[static_cast<size_t>(notice.row)].address);
    w.values.dump(entry, true, false, 2, 4);
  });
  member(w, "findings", findings_array());
  member(w, "findings_not_kept", findings_dropped());
  list_member(w, "problems", problems_kept(), [&w](int32_t i) { put_text(w, problem_text(i), 4); });
  member(w, "problem_count", problem_count());
  w.text += "\n}\n";
  flush(w);
}

}  // namespace pendrix
