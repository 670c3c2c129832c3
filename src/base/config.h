// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file: its stored lines and the settings they give.
#pragma once
#include <array>
#include <cstdint>
#include <limits.h>
#include "base/addr.h"

namespace pendrix {

// Capacity of the line table: at least 1,000 lines of 1,023 characters, and
// single lines long enough for a keyword and a path of PATH_MAX.
inline constexpr int config_max_lines = 2000;
inline constexpr int config_max_line = PATH_MAX + 64;
inline constexpr int config_pool_size = 1100 * 1024;

extern int config_line_count;
// The stored line i (0 <= i < config_line_count), NUL-terminated.
const char* config_line(int i);
// The line of the file, counted from 1, that stored line i came from.
int config_line_number(int i);
// The path the configuration was last read from, as it was given; empty
// when the lines came from elsewhere.
const char* config_file();

// The keywords, in the order of their settings; BUNDLE and NAME, which
// may stand on many lines, come last. NETLIMF to NETFLAG are read only
// with a NETMAIL line.
enum keyword_index {
  kw_outbound, kw_mainaka, kw_ascfile, kw_mainzone, kw_domain,  kw_ticfile, kw_mailfile,
  kw_packets,  kw_separate, kw_sysop,  kw_sysname,  kw_maxzone, kw_bmode,   kw_netmail,
  kw_netlimf,  kw_netlimd, kw_netlimk, kw_netflag,  kw_busyhours, kw_bundle, kw_name, keyword_count
};
inline constexpr int setting_count = kw_bundle;
extern const char* const config_keywords[keyword_count];
// The keyword a stored line begins with (its index above), or -1.
int line_keyword(const char* line);

// What the reader had to drop because a bound was reached.
struct config_overflow {
  int32_t lines_dropped;  // whole lines beyond the table's capacity
  int32_t lines_cut;      // lines cut at config_max_line or by the pool
};
extern config_overflow config_dropped;

inline constexpr int path_field = PATH_MAX;  // OUTBOUND, ASCFILE, NETMAIL
inline constexpr int name_field = 50;        // SYSOP, SYSNAME: 49 characters

struct settings_record {
  std::array<char, path_field> outbound;  // the main outbound directory
  std::array<char, path_field> ascfile;   // the hold report's path
  std::array<char, path_field> netmail;   // the netmail directory of the notices
  std::array<char, name_field> sysop;     // title of the hold report
  std::array<char, name_field> sysname;   // sender name of the notices
  int16_t mainzone;                       // zone of the main outbound
  bool domain;                            // domain-style zone directories
  bool ticfile;                           // count TIC files named in flow files
  bool mailfile;                          // count "#" mail lines
  bool packets;                           // count netmail packets (*.?ut) as waiting files
  int16_t separate;                       // separator row every so many rows, 0 none
  int16_t maxzone;                        // bound of the zone loop, at most 1024
  char unit_letter;                       // BMODE letter shown with byte figures
  int32_t byte_unit;                      // divisor of byte figures: 1, 1000, 1000000
  bool netmail_on;                        // a NETMAIL line is present
  int16_t netlimf;                        // file-count limit, -1 none
  int16_t netlimd;                        // age limit in days, -1 none
  int32_t netlimk;                        // size limit in byte_unit units, -1 none
  uint16_t msg_attr;                      // attribute word of the notices
  // The limits whose value is neither -1 nor a number that fits their
  // field (limit_bit_f, _d, _k): they count as no limit, and no poll
  // notice at all is written.
  uint8_t unreadable_limits;
  // Hours after which a busy or calling flag counts as left by a mailer
  // that died; 0 never.
  int32_t busyhours;
};
inline constexpr uint8_t limit_bit_f = 1;
inline constexpr uint8_t limit_bit_d = 2;
inline constexpr uint8_t limit_bit_k = 4;
extern settings_record settings;

// The words of NETFLAG and the attribute bit of each, in the order read.
struct netflag_word {
  const char* word;
  uint16_t bit;
};
inline constexpr int netflag_count = 5;
extern const netflag_word netflag_words[netflag_count];
extern fido_addr main_aka;

// Every setting at its default; the table emptied.
void reset_config();
// Reads the file into the line table; false (errno kept) when it cannot be
// opened, and then nothing changes.
bool read_config(const char* path);
// Reads raw bytes as the file reader does, for tests and fuzzers.
void read_config_bytes(const char* data, long size);
// The first stored line that begins with the keyword, or -1.
int config_find(const char* keyword);
// The value of that line (after the one separator character), or null.
const char* config_value(const char* keyword);
void load_settings();

}  // namespace pendrix
