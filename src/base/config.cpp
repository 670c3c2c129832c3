// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/config.h"

#include <cerrno>
#include <climits>

#include "platform/files.h"
#include "base/address_lines.h"
#include "base/text.h"

namespace pendrix {

int config_line_count;
config_overflow config_dropped;
settings_record settings;
fido_addr main_aka;

namespace {

// The stored lines live one after another in one pool; line_start holds
// where each begins. That keeps 1,000 ordinary lines and a few path-long
// ones in far less memory than fixed slots of the longest line.
std::array<char, config_pool_size> pool;
std::array<int32_t, config_max_lines> line_start;
std::array<int32_t, config_max_lines> line_number;
std::array<char, PATH_MAX> file_path;

// The file is read whole into this buffer; what lies beyond is dropped.
constexpr long config_file_max = 4L * 1024 * 1024;
std::array<char, config_file_max> file_bytes;

struct line_builder {
  int32_t used;    // pool bytes taken by the lines stored so far
  int32_t length;  // characters stored of the line being built
  bool any;        // the line being built holds characters
  bool cut;        // the line being built lost characters
  char previous;   // last character of the line, 0 for none
  int32_t line;    // the file's line that the line being built began on
};

void end_line(line_builder& b) {
  if (b.any) {
    if (config_line_count < config_max_lines) {
      pool[b.used + b.length] = '\0';
      line_number[config_line_count] = b.line;
      line_start[config_line_count++] = b.used;
      b.used += b.length + 1;
      if (b.cut) ++config_dropped.lines_cut;
    } else {
      ++config_dropped.lines_dropped;
    }
  }
  b.length = 0;
  b.any = false;
  b.cut = false;
  b.previous = 0;
}

void store(line_builder& b, char c, int32_t line) {
  if (!b.any) b.line = line;
  b.any = true;
  b.previous = c;
  if (config_line_count >= config_max_lines) return;  // the whole line is dropped
  if (b.length >= config_max_line - 1 || b.used + b.length >= config_pool_size - 1) {
    b.cut = true;
    return;
  }
  pool[b.used + b.length++] = c;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A value with the blanks and tabs that align it in the file skipped.
const char* value_start(const char* keyword) {
  const char* value = config_value(keyword);
  if (value == nullptr) return nullptr;
  while (is_blank(*value)) ++value;
  return value;
}

// SYSOP and SYSNAME: the whole value, every "_" made a blank.
void copy_name(const char* keyword, char* field) {
  const char* value = config_value(keyword);
  if (value == nullptr) return;
  str_copy_bounded(field, name_field, value);
  for (char* p = field; *p != '\0'; ++p) {
    if (*p == '_') *p = ' ';
  }
}

// A path loses the blanks and tabs around it, which no one means as part
// of a name (a comment after it leaves one); a directory also loses its
// trailing "/", which would put "/" before the zone directories' dot.
void copy_path(const char* keyword, char* field, bool directory) {
  const char* value = value_start(keyword);
  if (value == nullptr) return;
  str_copy_bounded(field, path_field, value);
  int n = str_len(field);
  while (n > 0 && is_blank(field[n - 1])) --n;
  while (directory && n > 1 && field[n - 1] == '/') --n;
  field[n] = '\0';
}

// The first `count` characters of a value through the number parser.
bool number_value(const char* keyword, int count, int base, int32_t& out) {
  const char* value = value_start(keyword);
  if (value == nullptr) return false;
  set_scratch(value);
  out = parse_number(count, base);
  return true;
}

// A limit: -1, or a decimal number from 0 to `max`, with nothing else but
// blanks and tabs around it. False when the value is anything else.
bool limit_value(const char* value, int64_t max, int32_t& out) {
  while (is_blank(*value)) ++value;
  int n = str_len(value);
  while (n > 0 && is_blank(value[n - 1])) --n;
  if (n == 2 && value[0] == '-' && value[1] == '1') {
    out = -1;
    return true;
  }
  if (n == 0) return false;
  int64_t number = 0;
  for (int i = 0; i < n; ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    number = number * 10 + (value[i] - '0');
    if (number > max) return false;
  }
  out = static_cast<int32_t>(number);
  return true;
}

void read_limit(const char* keyword, int64_t max, uint8_t bit, int32_t& out) {
  const char* value = config_value(keyword);
  if (value == nullptr) return;
  if (!limit_value(value, max, out)) {
    out = -1;
    settings.unreadable_limits |= bit;
  }
}

bool first_letter(const char* keyword, char& out) {
  const char* value = value_start(keyword);
  if (value == nullptr) return false;
  out = value[0];
  return true;
}

// The letters of switches and units are taken in either case.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a word stands anywhere in the text, letters in either case.
bool has_word(const char* text, const char* word) {
  int n = str_len(word);
  for (const char* p = text; *p != '\0'; ++p) {
    if (str_ncase_compare(p, word, n) == 0) return true;
  }
  return false;
}

}  // namespace

const netflag_word netflag_words[netflag_count] = {
    {"HLD", 0x0200}, {"CRA", 0x0002}, {"K/S", 0x0080}, {"IMM", 0x0040}, {"PVT", 0x0001}};

const char* const config_keywords[keyword_count] = {
    "OUTBOUND", "MAINAKA",  "ASCFILE", "MAINZONE", "DOMAIN",  "TICFILE", "MAILFILE",
    "PACKETS",  "SEPARATE", "SYSOP",   "SYSNAME",  "MAXZONE", "BMODE",   "NETMAIL",
    "NETLIMF",  "NETLIMD",  "NETLIMK", "NETFLAG",  "BUSYHOURS", "BUNDLE", "NAME"};

const char* config_line(int i) { return pool.data() + line_start[i]; }

int config_line_number(int i) { return line_number[i]; }

const char* config_file() { return file_path.data(); }

int line_keyword(const char* line) {
  for (int k = 0; k < keyword_count; ++k) {
    if (str_ncase_compare(line, config_keywords[k], str_len(config_keywords[k])) == 0) return k;
  }
  return -1;
}

void reset_config() {
  config_line_count = 0;
  config_dropped = config_overflow{0, 0};
  settings = settings_record{};
  str_copy(settings.sysop.data(), "SysOp");
  str_copy(settings.sysname.data(), "Pen Drix");
  settings.mainzone = 2;
  settings.domain = false;
  settings.ticfile = true;
  settings.mailfile = true;
  settings.packets = false;
  settings.separate = 5;
  settings.maxzone = 1024;
  settings.unit_letter = 'B';
  settings.byte_unit = 1;
  settings.netmail_on = false;
  settings.netlimf = -1;
  settings.netlimd = -1;
  settings.netlimk = -1;
  settings.msg_attr = 0x0081;
  settings.unreadable_limits = 0;
  settings.busyhours = 24;
  file_path[0] = '\0';
  main_aka = fido_addr{0, 0, 0, 0};
}

void read_config_bytes(const char* data, long size) {
  config_line_count = 0;
  line_builder b{0, 0, false, false, 0, 0};
  // The file's own line count, for messages: LF, CR LF and a lone CR each
  // end a line; a NUL that ends a comment ends no line an editor shows.
  int32_t line = 1;
  long i = 0;
  // An editor's UTF-8 byte-order mark is no part of the first line.
  if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') i = 3;
  while (i < size) {
    char c = data[i++];
    bool line_end = false;
    if (c == ';') {
      // A comment runs to the line end or to a NUL, which ends the line too.
      char stop = 0;
      while (i < size) {
        stop = data[i++];
        if (stop == '\r' || stop == '\n' || stop == '\0') break;
        stop = 0;
      }
      line_end = true;
      if ((stop == '\r' || stop == '\0') && i < size && data[i] == '\n') {
        ++i;
        stop = '\n';
      }
      end_line(b);
      if (stop != 0 && stop != '\0') ++line;
      continue;
    } else if (c == '\r') {
      line_end = true;
      if (i < size && data[i] == '\n') ++i;
    } else if (c == '\n') {
      line_end = true;
    }
    if (line_end) {
      end_line(b);
      ++line;
    } else if (c == ' ' && b.previous == ' ') {
      continue;
    } else {
      store(b, c, line);
    }
  }
  end_line(b);
}

bool read_config(const char* path) {
  // A path too long to keep is refused as the system refuses it.
  if (str_len(path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  bool truncated = false;
  long got = platform::read_file(path, file_bytes.data(), config_file_max, &truncated);
  if (got < 0) return false;
  str_copy(file_path.data(), path);
  read_config_bytes(file_bytes.data(), got);
  if (truncated) ++config_dropped.lines_dropped;
  return true;
}

int config_find(const char* keyword) {
  int n = str_len(keyword);
  for (int i = 0; i < config_line_count; ++i) {
    if (str_ncase_compare(config_line(i), keyword, n) == 0) return i;
  }
  return -1;
}

const char* config_value(const char* keyword) {
  int i = config_find(keyword);
  if (i < 0) return nullptr;
  const char* line = config_line(i);
  int n = str_len(keyword);
  return line[n] == '\0' ? line + n : line + n + 1;
}

void load_settings() {
  copy_path("OUTBOUND", settings.outbound.data(), true);
  // An address that cannot be read leaves MAINAKA unset, as told.
  const char* aka = nullptr;
  int aka_length = 0;
  int aka_line = config_find("MAINAKA");
  if (aka_line >= 0 && !bad_address(aka_line, &aka, &aka_length)) read_addr(aka, aka_length, main_aka);
  copy_path("ASCFILE", settings.ascfile.data(), false);
  int32_t number = 0;
  if (number_value("MAINZONE", 4, 10, number)) settings.mainzone = static_cast<int16_t>(number);
  char c = 0;
  if (first_letter("DOMAIN", c)) settings.domain = upper(c) == 'Y';
  if (first_letter("TICFILE", c)) settings.ticfile = upper(c) != 'N';
  if (first_letter("MAILFILE", c)) settings.mailfile = upper(c) != 'N';
  if (first_letter("PACKETS", c)) settings.packets = upper(c) == 'Y';
  if (number_value("SEPARATE", 4, 10, number)) settings.separate = static_cast<int16_t>(number);
  copy_name("SYSOP", settings.sysop.data());
  copy_name("SYSNAME", settings.sysname.data());
  if (number_value("MAXZONE", 4, 10, number)) {
    settings.maxzone = static_cast<int16_t>(number > 1024 ? 1024 : number);
  }
  if (first_letter("BMODE", c)) {
    // Another letter is shown as it was written and leaves the unit.
    if (upper(c) == 'B' || upper(c) == 'K' || upper(c) == 'M') c = upper(c);
    settings.unit_letter = c;
    if (c == 'B') settings.byte_unit = 1;
    if (c == 'K') settings.byte_unit = 1000;
    if (c == 'M') settings.byte_unit = 1000000;
  }
  if (number_value("BUSYHOURS", 5, 10, number)) settings.busyhours = number < 0 ? 0 : number;
  if (config_value("NETMAIL") != nullptr) {
    copy_path("NETMAIL", settings.netmail.data(), true);
    settings.netmail_on = true;
  }
  if (!settings.netmail_on) return;
  number = -1;
  read_limit("NETLIMF", INT16_MAX, limit_bit_f, number);
  settings.netlimf = static_cast<int16_t>(number);
  number = -1;
  read_limit("NETLIMD", INT16_MAX, limit_bit_d, number);
  settings.netlimd = static_cast<int16_t>(number);
  read_limit("NETLIMK", INT32_MAX, limit_bit_k, settings.netlimk);
  const char* flags = config_value("NETFLAG");
  if (flags != nullptr) {
    settings.msg_attr = 0;
    for (const netflag_word& w : netflag_words) {
      if (has_word(flags, w.word)) settings.msg_attr |= w.bit;
    }
  }
}

}  // namespace pendrix
