// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON document of a run, its dry run, and the README's jq line, on a
// copy of the example outbound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

using json = nlohmann::ordered_json;

// The example tree in a temporary directory, with the directory its
// configuration sends the notices to; the report and notices go below
// dir/build/example as they do in the source tree. An empty hold flow file
// adds a poll with nothing waiting.
temp_dir example_copy() {
  // The tree is made of two sibling directories, examples and build, because the example
  // configuration names its outputs as ../build/example/... relative to the directory the program
  // runs in.
  temp_dir dir = make_temp_dir();
  // Single quotes keep a path with spaces in one piece for the shell, and && stops at a failed
  // copy, so one exit status covers both commands.
  std::string cmd = "cp -r '" PENDRIX_SOURCE_DIR "/examples' '" + dir.path + "/examples' && mkdir -p '" +
                    dir.path + "/build/example/netmail'";
  // This has to be EXPECT: the ASSERT macros return without a value, which a function returning
  // temp_dir cannot do. After a failure the test goes on with whatever tree there is.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // The name holds the address in hex, net then node: 01f4 is 500 and 0069 is 105, which gives the
  // row of 2:500/105 in example_rows with hold flavour and zero files.
  write_file(dir.path + "/examples/outbound/01f40069.hlo", "");
  return dir;
}

// The third argument turns exceptions off: text that is not valid JSON comes back as a discarded
// value. The tests therefore check is_discarded() before they look into the document.
json parse(const std::string& text) { return json::parse(text, nullptr, false); }

// The schema: every key of an object in its order, with the kinds of value
// it may hold.
enum kind : unsigned { k_null = 1, k_bool = 2, k_int = 4, k_string = 8, k_array = 16, k_object = 32 };
// kinds is a set of bits from the enum, so a field that may be text or null has k_string | k_null,
// which is 8 | 1 = 9. The order of the entries in a list of fields is part of the schema.
struct field {
  const char* key;
  unsigned kinds;
};

// Gives the one bit that stands for the value. Unsigned integers count as k_int too. A
// floating-point number gives 0, which fits no mask, so the callers report it as the wrong kind.
unsigned kind_of(const json& v) {
  if (v.is_null()) return k_null;
  if (v.is_boolean()) return k_bool;
  if (v.is_number_integer()) return k_int;
  if (v.is_string()) return k_string;
  if (v.is_array()) return k_array;
  if (v.is_object()) return k_object;
  return 0;
}

// Returns one line of text for each difference and an empty string when the object fits, so a test
// can compare the result with "" and have the differences printed on failure.
std::string schema_differences(const json& object, const std::vector<field>& fields, const std::string& where) {
  if (!object.is_object()) return where + ": not an object\n";
  std::string out;
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  std::vector<std::string> want;
  for (const field& f : fields) want.push_back(f.key);
  // The two lists are compared in order. ordered_json keeps the keys as they stood in the text, so
  // a missing key, an extra one and two swapped ones each make a difference here.
  if (keys != want) {
    std::string got;
    for (const auto& k : keys) got += k + " ";
    out += where + ": keys " + got + "\n";
  }
  // The kinds are checked even when the key lists differ. contains() comes first because
  // operator[] on a const object must not be asked for a key that is absent.
  for (const field& f : fields) {
    if (object.contains(f.key) && (kind_of(object[f.key]) & f.kinds) == 0) {
      out += where + "." + f.key + ": " + object[f.key].dump() + " is of the wrong kind\n";
    }
  }
  return out;
}

// Checks the kind of each element but not what is inside it; for an array of objects
// document_differences goes on to check every object against its own fields. An empty array has no
// differences.
std::string array_differences(const json& list, unsigned item_kinds, const std::string& where) {
  if (!list.is_array()) return where + ": not an array\n";
  std::string out;
  for (const auto& item : list) {
    if ((kind_of(item) & item_kinds) == 0) out += where + "[]: " + item.dump() + " is of the wrong kind\n";
  }
  return out;
}

// The entries stand in the order in which the program must write the keys, so a new key of the
// document has to be added here at its place and not at the end.
const std::vector<field> top_fields = {
    {"program", k_string}, {"version", k_string},  {"time", k_string},     {"config", k_string},
    {"dry_run", k_bool},   {"settings", k_object}, {"downlinks", k_array}, {"totals", k_object},
    {"report", k_object},  {"notices", k_array},   {"findings", k_array},  {"findings_not_kept", k_int},
    {"problems", k_array}, {"problem_count", k_int},
};
// k_string | k_null marks the settings that may be left unset, such as metrics and aso, which the
// dry run of the example expects as null.
const std::vector<field> settings_fields = {
    {"outbound", k_string}, {"main_zone", k_int},         {"max_zone", k_int},      {"domain", k_bool},
    {"main_aka", k_string}, {"report", k_string},         {"sysop", k_string},      {"sysname", k_string},
    {"ticfile", k_bool},    {"mailfile", k_bool},         {"packets", k_bool},      {"separate", k_int},
    {"bmode", k_string},
    {"byte_unit", k_int},   {"netmail", k_string | k_null}, {"limits", k_object}, {"netflag", k_array},
    {"bundle_routes", k_int}, {"busyhours", k_int}, {"notice_days", k_int}, {"state_file", k_string},
    {"fileboxes", k_string | k_null}, {"aso", k_string | k_null}, {"filebox", k_array},
    {"metrics", k_string | k_null},
};
const std::vector<field> limit_fields = {
    {"files", k_int | k_null}, {"days", k_int | k_null}, {"size", k_int | k_null}};
const std::vector<field> downlink_fields = {
    {"address", k_string},     {"zone", k_int},           {"net", k_int},
    {"node", k_int},           {"point", k_int},          {"name", k_string | k_null},
    {"files", k_int},          {"bytes", k_int},          {"days", k_int},
    {"flavours", k_array},     {"bundled", k_bool},       {"nothing_waiting", k_bool},
    {"limits_reached", k_array}, {"notice", k_object | k_null}, {"missing", k_int},
    {"packets", k_int},        {"packet_bytes", k_int},   {"busy", k_bool},
    {"calling", k_bool},       {"held", k_bool},          {"held_until", k_string | k_null},
    {"last_try", k_string | k_null},
};
const std::vector<field> finding_fields = {
    {"kind", k_string}, {"destination", k_string | k_null}, {"path", k_string}, {"text", k_string}};
// Used for a destination that has the key "waiting". It must be the last key of the object, as the
// key lists are compared in order.
std::vector<field> listed_downlink_fields() {
  std::vector<field> f = downlink_fields;
  f.push_back({"waiting", k_array});
  return f;
}
const std::vector<field> notice_fields = {
    {"file", k_string | k_null}, {"path", k_string | k_null}, {"written", k_bool},
    {"held_back", k_bool}, {"last_sent", k_string | k_null}};
// An entry of the top-level "notices" has the same fields as the "notice" of a destination,
// followed by "to". Building it from notice_fields keeps the two in step.
std::vector<field> listed_notice_fields() {
  std::vector<field> f = notice_fields;
  f.push_back({"to", k_string});
  return f;
}
const std::vector<field> totals_fields = {{"downlinks", k_int}, {"files", k_int}, {"bytes", k_int}};
const std::vector<field> report_fields = {{"path", k_string}, {"written", k_bool}};

// The whole document against the schema.
std::string document_differences(const json& doc) {
  // A difference at the top ends the check, since the lines below index these keys on a const
  // document and rely on their being there and of the right kind.
  std::string out = schema_differences(doc, top_fields, "");
  if (!out.empty()) return out;
  out += schema_differences(doc["settings"], settings_fields, "settings");
  out += schema_differences(doc["settings"]["limits"], limit_fields, "settings.limits");
  out += array_differences(doc["settings"]["netflag"], k_string, "settings.netflag");
  out += array_differences(doc["downlinks"], k_object, "downlinks");
  for (const auto& d : doc["downlinks"]) {
    // The address goes into the label so that a difference names its destination, as in
    // downlinks[2:500/100].flavours.
    std::string where = "downlinks[" + d.value("address", std::string("?")) + "]";
    out += schema_differences(d, d.contains("waiting") ? listed_downlink_fields() : downlink_fields, where);
    out += array_differences(d["flavours"], k_string, where + ".flavours");
    out += array_differences(d["limits_reached"], k_string, where + ".limits_reached");
    // A null notice has already passed the kind check of downlink_fields, so there is nothing more
    // to look at in it.
    if (d["notice"].is_object()) out += schema_differences(d["notice"], notice_fields, where + ".notice");
  }
  out += schema_differences(doc["totals"], totals_fields, "totals");
  out += schema_differences(doc["report"], report_fields, "report");
  for (const auto& n : doc["notices"]) out += schema_differences(n, listed_notice_fields(), "notices[]");
  for (const auto& f : doc["findings"]) out += schema_differences(f, finding_fields, "findings[]");
  out += array_differences(doc["problems"], k_string, "problems");
  return out;
}

// One destination as these tests expect it.
struct expected_downlink {
  // name and notice are json values and not strings so that a row can expect null, as 2:500/105
  // does for both.
  std::string address;
  int zone, net, node, point;
  json name;
  int files;
  long long bytes;
  std::vector<std::string> flavours;
  bool bundled, nothing_waiting;
  std::vector<std::string> limits;
  json notice;  // its "file", or null
  int packets;
  long long packet_bytes;
  bool busy;
};

// The example outbound, from its flow files, packets and busy flag and the
// sizes of the files they name (README's report shows the same figures),
// with an empty hold poll for 2:500/105 added by the tests, and the
// filebox of 2:500/106.
const expected_downlink example_rows[] = {
    {"1:100/200", 1, 100, 200, 0, "Bob Zonegate", 1, 1503, {"normal"}, false, false, {}, nullptr, 0, 0, false},
    {"2:500/100", 2, 500, 100, 0, "Alice Hubbard", 6, 23343, {"crash", "normal", "hold"}, true, false,
     {"files"}, "2.msg", 0, 0, false},
    {"2:500/100.3", 2, 500, 100, 3, "Alice's point", 3, 3943, {"hold"}, false, false, {"files"}, "3.msg", 0, 0,
     false},
    {"2:500/101", 2, 500, 101, 0, "Carl Lindqvist", 2, 10015, {"direct"}, false, false, {}, nullptr, 0, 0, true},
    {"2:500/102", 2, 500, 102, 0, "Dora Quist", 1, 388, {"immediate"}, false, false, {}, nullptr, 0, 0, false},
    {"2:500/103", 2, 500, 103, 0, "Erik Nodeson", 1, 304, {"crash", "normal"}, false, false, {}, nullptr, 1, 304, false},
    {"2:500/105", 2, 500, 105, 0, nullptr, 0, 0, {"hold"}, false, true, {}, nullptr, 0, 0, false},
    {"2:500/106", 2, 500, 106, 0, "Frida Boxholm", 2, 4697, {"hold"}, false, false, {}, nullptr, 0, 0, false},
};

// written is what each notice must say of itself, false for a dry run and true for one that
// writes. netmail is the directory as the configuration spells it, since the document gives paths
// in that form.
void expect_example_rows(const json& doc, bool written, const std::string& netmail) {
  // The loop indexes both lists by the same i, so the sizes must agree first. A failed ASSERT
  // leaves this helper but not the test that called it.
  ASSERT_EQ(doc["downlinks"].size(), std::size(example_rows));
  for (size_t i = 0; i < std::size(example_rows); ++i) {
    const expected_downlink& e = example_rows[i];
    const json& d = doc["downlinks"][i];
    EXPECT_EQ(d["address"], e.address);
    EXPECT_EQ(d["zone"], e.zone) << e.address;
    EXPECT_EQ(d["net"], e.net) << e.address;
    EXPECT_EQ(d["node"], e.node) << e.address;
    EXPECT_EQ(d["point"], e.point) << e.address;
    EXPECT_EQ(d["name"], e.name) << e.address;
    EXPECT_EQ(d["files"], e.files) << e.address;
    EXPECT_EQ(d["bytes"], e.bytes) << e.address;
    // cp -r without -p gives the copies the time of copying, so every waiting file is less than a
    // day old whatever the age of the source tree.
    EXPECT_EQ(d["days"], 0) << e.address;
    EXPECT_EQ(d["flavours"], json(e.flavours)) << e.address;
    EXPECT_EQ(d["bundled"], e.bundled) << e.address;
    EXPECT_EQ(d["nothing_waiting"], e.nothing_waiting) << e.address;
    EXPECT_EQ(d["limits_reached"], json(e.limits)) << e.address;
    if (e.notice.is_null()) {
      EXPECT_TRUE(d["notice"].is_null()) << e.address;
    } else {
      // Objects of ordered_json are equal when their keys also come in the same order, so this
      // compares the layout of the notice as well as its values. For 2.msg the path expected is
      // ../build/example/netmail/2.msg.
      EXPECT_EQ(d["notice"], (json{{"file", e.notice}, {"path", netmail + "/" + e.notice.get<std::string>()},
                                   {"written", written}, {"held_back", false}, {"last_sent", nullptr}}))
          << e.address;
    }
    // The example's agenda.txt is listed and not there.
    EXPECT_EQ(d["missing"], std::string(e.address) == "2:500/100" ? 1 : 0) << e.address;
    EXPECT_EQ(d["packets"], e.packets) << e.address;
    EXPECT_EQ(d["packet_bytes"], e.packet_bytes) << e.address;
    EXPECT_EQ(d["busy"], e.busy) << e.address;
    EXPECT_EQ(d["calling"], false) << e.address;
    for (const char* none : {"held_until", "last_try"}) EXPECT_TRUE(d[none].is_null()) << e.address << none;
  }
}

TEST(Json, ExampleDryRunAgainstTheSchemaAndByHand) {
  temp_dir dir = example_copy();
  // The clock is read on both sides of the run, so the time in the document can be checked without
  // knowing the second in which it was taken.
  std::time_t before = std::time(nullptr);
  run_result r = run_pendrix(dir.path + "/examples", "--json --dry-run pendrix.cfg");
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  json doc = parse(r.out);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(document_differences(doc), "");
  // Written as it goes, laid out as the library lays out the whole document.
  EXPECT_EQ(r.out, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");

  EXPECT_EQ(doc["program"], "pendrix");
  EXPECT_EQ(doc["version"], "0.7");
  std::string time = doc["time"];
  // The checks below pick the offset out by position, which holds only for this exact shape: the
  // sign is at index 19, the hours at 20 and the minutes at 23.
  EXPECT_TRUE(std::regex_match(time, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}")))
      << time;
  // Zeroed first, because strptime sets just the fields its format names. It stops after the
  // seconds and leaves the offset from UTC to the lines below.
  struct tm tm {};
  ASSERT_NE(strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
  // The offset in seconds: "+05:30" gives (5 * 60 + 30) * 60 = 19800.
  int offset = (std::atoi(time.substr(20, 2).c_str()) * 60 + std::atoi(time.substr(23, 2).c_str())) * 60;
  if (time[19] == '-') offset = -offset;
  // timegm reads the fields as UTC whatever the zone of the test machine, and taking the offset
  // off makes that true: 12:00:00+01:00 becomes 11:00:00 UTC. The document's time has whole
  // seconds, so both bounds below include equality.
  std::time_t at = timegm(&tm) - offset;
  EXPECT_LE(before, at);
  EXPECT_LE(at, after);
  EXPECT_EQ(doc["config"], "pendrix.cfg");
  EXPECT_EQ(doc["dry_run"], true);

  // A braced list of pairs that begin with a string becomes an object, as for "limits", while the
  // plain strings of "netflag" become an array. The empty "filebox" needs json::array(), since
  // empty braces would not make one.
  const json settings = {
      {"outbound", "outbound"},
      {"main_zone", 2},
      {"max_zone", 8},
      {"domain", false},
      {"main_aka", "2:500/1"},
      {"report", "../build/example/hold.txt"},
      {"sysop", "Sam Sysop of 2:500/1"},
      {"sysname", "Sam Sysop"},
      {"ticfile", true},
      {"mailfile", true},
      {"packets", true},
      {"separate", 3},
      {"bmode", "B"},
      {"byte_unit", 1},
      {"netmail", "../build/example/netmail"},
      {"limits", {{"files", 3}, {"days", nullptr}, {"size", nullptr}}},
      {"netflag", {"PVT", "K/S"}},
      {"bundle_routes", 1},
      {"busyhours", 24},
      {"notice_days", 0},
      {"state_file", "../build/example/hold.txt.state"},
      {"fileboxes", "boxes"},
      {"aso", nullptr},
      {"filebox", json::array()},
      {"metrics", nullptr},
  };
  EXPECT_EQ(doc["settings"], settings);
  expect_example_rows(doc, false, "../build/example/netmail");
  // The sums of example_rows: 1 + 6 + 3 + 2 + 1 + 1 + 0 + 2 = 16 files in 8 rows. A change to a
  // row there has to be carried into these figures.
  EXPECT_EQ(doc["totals"], (json{{"downlinks", 8}, {"files", 16}, {"bytes", 44193}}));
  EXPECT_EQ(doc["report"], (json{{"path", "../build/example/hold.txt"}, {"written", false}}));
  // The second finding is the same file that gives 2:500/100 its "missing" count of 1; the flow
  // file's name, 01f40064, is 500 and 100 in hex.
  const json findings = json::parse(R"([
    {"kind": "orphan", "destination": null, "path": "outbound/00c8fffe.th2",
     "text": "1187 bytes that no flow file lists: nothing will send them"},
    {"kind": "missing", "destination": "2:500/100", "path": "../files/attach/agenda.txt",
     "text": "listed in outbound/01f40064.hlo, is missing: it will never be sent"}
  ])");
  EXPECT_EQ(doc["findings"], findings);
  EXPECT_EQ(doc["findings_not_kept"], 0);
  // Notices are due where the limit of 3 files is reached: 2:500/100 has 6 files and 2:500/100.3
  // has exactly 3, while the 2 files of 2:500/101 stay below it. The names are those a real run
  // would use, with "written" false.
  const json notices = json::parse(R"([
    {"file": "2.msg", "path": "../build/example/netmail/2.msg", "written": false, "held_back": false, "last_sent": null, "to": "2:500/100"},
    {"file": "3.msg", "path": "../build/example/netmail/3.msg", "written": false, "held_back": false, "last_sent": null, "to": "2:500/100.3"}
  ])");
  EXPECT_EQ(doc["notices"], notices);
  EXPECT_EQ(doc["problems"], json::array());
  EXPECT_EQ(doc["problem_count"], 0);
  remove_temp_dir(dir);
}

// A run that writes: the notices and the report are there, and a problem
// of the run is listed as stderr has it.
TEST(Json, RunThatWritesAndOneThatFails) {
  temp_dir dir = example_copy();
  run_result r = run_pendrix(dir.path + "/examples", "--json pendrix.cfg");
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = parse(r.out);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(document_differences(doc), "");
  // Written as it goes, laid out as the library lays out the whole document.
  EXPECT_EQ(r.out, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
  EXPECT_EQ(doc["dry_run"], false);
  expect_example_rows(doc, true, "../build/example/netmail");
  EXPECT_EQ(doc["report"]["written"], true);
  EXPECT_TRUE(exists(dir.path + "/build/example/hold.txt"));
  for (const char* n : {"2.msg", "3.msg"}) EXPECT_TRUE(exists(dir.path + "/build/example/netmail/" + n)) << n;
  for (const auto& n : doc["notices"]) EXPECT_EQ(n["written"], true) << n.dump();

  // The variable is reused for the second copy, so the first tree must go while its path is still
  // known.
  remove_temp_dir(dir);

  // The report's directory missing: the run says so on stderr and in the
  // document, and still writes the notices.
  dir = example_copy();
  // Removing build/example takes away the report's directory, and the notices' directory with it,
  // so a separate one is made for them outside it. That way one output fails and the other does
  // not.
  ASSERT_EQ(std::system(("rm -rf '" + dir.path + "/build/example' && mkdir -p '" + dir.path + "/build/netmail'").c_str()), 0);
  std::string config = read_file(dir.path + "/examples/pendrix.cfg");
  config = std::regex_replace(config, std::regex("NETMAIL \\.\\./build/example/netmail"), "NETMAIL ../build/netmail");
  // The changed configuration goes beside the original, so its relative paths still start from the
  // same directory.
  write_file(dir.path + "/examples/other.cfg", config);
  r = run_pendrix(dir.path + "/examples", "--json other.cfg");
  // The status tells of the problem, yet the document is still complete on stdout, as the checks
  // below require.
  EXPECT_EQ(r.status, 1);
  const std::string problem =
      "cannot write the hold report '../build/example/hold.txt': No such file or directory";
  // stderr puts the program's name before the text and a newline after it; the document's
  // "problems" holds the bare text.
  EXPECT_EQ(r.err, "pendrix: " + problem + "\n");
  doc = parse(r.out);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(document_differences(doc), "");
  EXPECT_EQ(doc["report"]["written"], false);
  EXPECT_EQ(doc["problems"], json::array({problem}));
  EXPECT_EQ(doc["problem_count"], 1);
  EXPECT_EQ(doc["notices"][0]["path"], "../build/netmail/2.msg");
  EXPECT_EQ(doc["notices"][0]["written"], true);
  remove_temp_dir(dir);
}

// Texts that JSON must escape or convert: names in CP437, quotes and
// backslashes, a path that is not UTF-8, and bytes beyond 32 bits.
TEST(Json, NamesPathsAndLargeNumbers) {
  temp_dir dir = make_temp_dir();
  // The byte ff cannot occur in UTF-8, so the directory is a valid path whose name JSON cannot
  // hold as it stands.
  const std::string out = dir.path + "/out\xff";
  write_file(out + "/01f40064.flo", "big\n");
  // A sparse file: its size passes 4 GiB without taking the room.
  ASSERT_EQ(std::system(("truncate -s 5000000000 '" + out + "/big'").c_str()), 0);
  // The name holds one of each hard case: 84 is a-umlaut in CP437, the underscore is to be shown
  // as a space, the quotes and the backslash need escaping, and 01 is a control byte that CP437
  // draws as a smiling face.
  write_file(dir.path + "/p.cfg", "OUTBOUND " + out + "\nMAXZONE 3\nASCFILE hold.txt\n" +
                                      "NAME 2:500/100 J\x84rg_\"q\"\\b\x01\n");
  run_result r = run_pendrix(dir.path, "--json --dry-run p.cfg");
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = parse(r.out);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(document_differences(doc), "");
  // Written as it goes, laid out as the library lays out the whole document.
  EXPECT_EQ(r.out, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
  ASSERT_EQ(doc["downlinks"].size(), 1u);
  // The name in UTF-8: C3 A4 is U+00E4 and E2 98 BA is U+263A, the picture of byte 01. The parser
  // has already undone the escapes, so the quotes and the backslash appear here as single
  // characters.
  EXPECT_EQ(doc["downlinks"][0]["name"], "J\xC3\xA4rg \"q\"\\b\xE2\x98\xBA");
  // Held in 32 bits the size would wrap to 5000000000 - 4294967296 = 705032704.
  EXPECT_EQ(doc["downlinks"][0]["bytes"], 5000000000LL);
  EXPECT_EQ(doc["totals"]["bytes"], 5000000000LL);
  // The byte ff comes out as EF BF BD, which is U+FFFD, the replacement character.
  EXPECT_EQ(doc["settings"]["outbound"], dir.path + "/out\xEF\xBF\xBD");
  remove_temp_dir(dir);
}

// Everything in the tree: name, kind, size, modification time, mode.
std::string tree_listing(const std::string& dir) {
  // The listing is written beside the tree, not in it, or it would change the very directory it
  // describes. sort is needed because find gives entries in directory order. Modification times of
  // directories are included, so even a file made and removed again would show.
  std::string cmd = "cd '" + dir + "' && find . -printf '%p %y %s %T@ %m\\n' | sort > '" + dir + "/../listing'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return read_file(dir + "/../listing");
}

TEST(DryRun, LeavesEveryDirectoryAsItWas) {
  temp_dir dir = example_copy();
  const std::string tree = dir.path + "/tree";
  // Both directories move together, which keeps ../build valid from examples and leaves dir.path
  // free for the listing file.
  ASSERT_EQ(std::system(("mkdir '" + tree + "' && mv '" + dir.path + "/examples' '" + dir.path + "/build' '" +
                         tree + "/'")
                            .c_str()),
            0);
  // A report from before and a notice of another program's.
  write_file(tree + "/build/example/hold.txt", "the report of the last run\r\n");
  write_file(tree + "/build/example/netmail/7.msg", std::string(200, 'm'));
  // With a time far in the past, rewriting the report with the very same bytes would still show in
  // the listing.
  set_mtime(tree + "/build/example/hold.txt", 1000000000);
  // Taken once the tree is complete, since each later listing must equal this one.
  std::string before = tree_listing(tree);
  // The long and the short form of the option, the short one also joined to another letter and
  // placed after the configuration's name.
  for (const char* args : {"-n pendrix.cfg", "--dry-run --json pendrix.cfg", "pendrix.cfg -qn"}) {
    run_result r = run_pendrix(tree + "/examples", args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(tree_listing(tree), before) << args;
    if (std::string(args).find("--json") != std::string::npos) {
      json doc = parse(r.out);
      ASSERT_FALSE(doc.is_discarded()) << r.out;
      // The highest number present is 7, so the two notices would take 8 and 9. As nothing is
      // written, the numbers must come from planning alone.
      EXPECT_EQ(doc["notices"][0]["file"], "8.msg");
      EXPECT_EQ(doc["notices"][1]["file"], "9.msg");
      EXPECT_EQ(doc["report"]["written"], false);
    }
  }
  EXPECT_EQ(read_file(tree + "/build/example/hold.txt"), "the report of the last run\r\n");
  remove_temp_dir(dir);
}

// A dry run meets the problems the run would meet where they can be told
// without writing: a report directory and a NETMAIL directory that are not
// there.
TEST(DryRun, TellsWhatCouldNotBeWritten) {
  temp_dir dir = example_copy();
  ASSERT_EQ(std::system(("rm -rf '" + dir.path + "/build'").c_str()), 0);
  run_result r = run_pendrix(dir.path + "/examples", "--json -n pendrix.cfg");
  EXPECT_EQ(r.status, 1);
  const std::string report = "cannot write the hold report '../build/example/hold.txt': No such file or directory";
  const std::string netmail =
      "pendrix.cfg:15: NETMAIL '../build/example/netmail': No such file or directory, so none of the 2 poll "
      "notices due was written";
  // The report's problem comes before that of the notices, and "problems" in the document must
  // have the same order.
  EXPECT_EQ(r.err, "pendrix: " + report + "\npendrix: " + netmail + "\n");
  json doc = parse(r.out);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(document_differences(doc), "");
  // Written as it goes, laid out as the library lays out the whole document.
  EXPECT_EQ(r.out, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
  EXPECT_EQ(doc["problems"], json::array({report, netmail}));
  // Both notices are still listed as due, but with no directory to number them in they have
  // neither file nor path.
  const json notices = json::parse(R"([
    {"file": null, "path": null, "written": false, "held_back": false, "last_sent": null, "to": "2:500/100"},
    {"file": null, "path": null, "written": false, "held_back": false, "last_sent": null, "to": "2:500/100.3"}
  ])");
  EXPECT_EQ(doc["notices"], notices);
  // The missing directories must not be created on the way to finding out that they are missing.
  EXPECT_FALSE(exists(dir.path + "/build"));
  remove_temp_dir(dir);
}

// The README's jq line as it stands there, run on the example with files
// of various ages.
TEST(Json, ReadmeJqLineWorksAsWritten) {
  // A machine without jq skips the test instead of failing it.
  if (std::system("command -v jq >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "jq is not installed (Debian package jq; .ci/run installs it)";
  }
  std::ifstream readme(PENDRIX_SOURCE_DIR "/README.md");
  std::string line;
  std::string command;
  while (std::getline(readme, line)) {
    // rfind with position 0 looks at the start of the line alone, so it serves as a starts-with
    // test. If several lines match, the last one is used.
    if (line.rfind("pendrix --json --dry-run /etc/ftn/pendrix.cfg | jq ", 0) == 0) command = line;
  }
  ASSERT_FALSE(command.empty()) << "the README has no line 'pendrix --json --dry-run /etc/ftn/pendrix.cfg | jq ...'";
  // Only the part before the pipe is exchanged, for the built program and the example's
  // configuration; the jq filter is run letter for letter as the README prints it.
  command.replace(0, std::string("pendrix --json --dry-run /etc/ftn/pendrix.cfg").size(),
                  "'" PENDRIX_BINARY "' --json --dry-run pendrix.cfg");

  temp_dir dir = example_copy();
  const std::string ex = dir.path + "/examples";
  const long long day = 86400;
  // Read once, so the three ages below are measured from the same moment.
  long long now = static_cast<long long>(std::time(nullptr));
  set_mtime(ex + "/files/fileecho/nodediff.a67", now - 10 * day);  // 2:500/100
  set_mtime(ex + "/files/tic/pd000124.tic", now - 8 * day - 3600); // 2:500/101
  set_mtime(ex + "/outbound/3a2b1c0e.pkt", now - 7 * day);  // 2:500/102: a week, not over it
  // The parentheses make the redirection cover the whole pipeline, so messages of the program and
  // of jq land in jq.out too. The cd is needed because the command names pendrix.cfg without a
  // directory.
  std::string cmd = "cd '" + ex + "' && (" + command + ") >'" + dir.path + "/jq.out' 2>&1";
  // The status of a pipeline is that of its last command, here jq, so the program's own failures
  // have to show in the output compared below.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir.path + "/jq.out");
  // Ages are cut to whole days: 8 days and an hour counts as 8. 2:500/102, at 7 days, must be left
  // out, as must the destinations with fresh files.
  EXPECT_EQ(read_file(dir.path + "/jq.out"), "2:500/100 10 days, 6 files\n2:500/101 8 days, 2 files\n");
  remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix::test
