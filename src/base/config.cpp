#include "base/config.h"

#include <cstring>

#include "platform/files.h"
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

// The file is read whole into this buffer; what lies beyond is dropped.
constexpr long config_file_max = 4L * 1024 * 1024;
std::array<char, config_file_max> file_bytes;

struct line_builder {
  int32_t used;    // pool bytes taken by the lines stored so far
  int32_t length;  // characters stored of the line being built
  bool any;        // the line being built holds characters
  bool cut;        // the line being built lost characters
  char previous;   // last character of the line, 0 for none
};

void end_line(line_builder& b) {
  if (b.any) {
    if (config_line_count < config_max_lines) {
      pool[b.used + b.length] = '\0';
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

void store(line_builder& b, char c) {
  b.any = true;
  b.previous = c;
  if (config_line_count >= config_max_lines) return;  // the whole line is dropped
  if (b.length >= config_max_line - 1 || b.used + b.length >= config_pool_size - 1) {
    b.cut = true;
    return;
  }
  pool[b.used + b.length++] = c;
}

// Settings that are whole text values; `size` is the field's size.
void copy_value(const char* keyword, char* field, int size, bool underscores) {
  const char* value = config_value(keyword);
  if (value == nullptr) return;
  str_copy_bounded(field, size, value);
  if (underscores) {
    for (char* p = field; *p != '\0'; ++p) {
      if (*p == '_') *p = ' ';
    }
  }
}

// The first `count` characters of a value through the number parser.
bool number_value(const char* keyword, int count, int base, int32_t& out) {
  const char* value = config_value(keyword);
  if (value == nullptr) return false;
  set_scratch(value);
  out = parse_number(count, base);
  return true;
}

bool first_char(const char* keyword, char& out) {
  const char* value = config_value(keyword);
  if (value == nullptr) return false;
  out = value[0];
  return true;
}

}  // namespace

const char* config_line(int i) { return pool.data() + line_start[i]; }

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
  main_aka = fido_addr{0, 0, 0, 0};
}

void read_config_bytes(const char* data, long size) {
  config_line_count = 0;
  line_builder b{0, 0, false, false, 0};
  long i = 0;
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
      if ((stop == '\r' || stop == '\0') && i < size && data[i] == '\n') ++i;
    } else if (c == '\r') {
      line_end = true;
      if (i < size && data[i] == '\n') ++i;
    } else if (c == '\n') {
      line_end = true;
    }
    if (line_end) {
      end_line(b);
    } else if (c == ' ' && b.previous == ' ') {
      continue;
    } else {
      store(b, c);
    }
  }
  end_line(b);
}

bool read_config(const char* path) {
  bool truncated = false;
  long got = platform::read_file(path, file_bytes.data(), config_file_max, &truncated);
  if (got < 0) return false;
  read_config_bytes(file_bytes.data(), got);
  if (truncated) ++config_dropped.lines_dropped;
  return true;
}

const char* config_value(const char* keyword) {
  int n = str_len(keyword);
  for (int i = 0; i < config_line_count; ++i) {
    const char* line = config_line(i);
    if (str_ncase_compare(line, keyword, n) != 0) continue;
    return line[n] == '\0' ? line + n : line + n + 1;
  }
  return nullptr;
}

void load_settings() {
  copy_value("OUTBOUND", settings.outbound.data(), path_field, false);
  if (config_value("MAINAKA") != nullptr) {
    set_scratch(config_value("MAINAKA"));
    parse_addr();
    main_aka = parsed_addr;
  }
  copy_value("ASCFILE", settings.ascfile.data(), path_field, false);
  int32_t number = 0;
  if (number_value("MAINZONE", 4, 10, number)) settings.mainzone = static_cast<int16_t>(number);
  char c = 0;
  if (first_char("DOMAIN", c)) settings.domain = c == 'Y';
  if (first_char("TICFILE", c)) settings.ticfile = c != 'N';
  if (first_char("MAILFILE", c)) settings.mailfile = c != 'N';
  // A keyword the older configurations never had: "yes" is as good as "Yes".
  if (first_char("PACKETS", c)) settings.packets = c == 'Y' || c == 'y';
  if (number_value("SEPARATE", 4, 10, number)) settings.separate = static_cast<int16_t>(number);
  copy_value("SYSOP", settings.sysop.data(), name_field, true);
  copy_value("SYSNAME", settings.sysname.data(), name_field, true);
  if (number_value("MAXZONE", 4, 10, number)) {
    settings.maxzone = static_cast<int16_t>(number > 1024 ? 1024 : number);
  }
  if (first_char("BMODE", c)) {
    settings.unit_letter = c;
    if (c == 'B') settings.byte_unit = 1;
    if (c == 'K') settings.byte_unit = 1000;
    if (c == 'M') settings.byte_unit = 1000000;
  }
  if (config_value("NETMAIL") != nullptr) {
    copy_value("NETMAIL", settings.netmail.data(), path_field, false);
    settings.netmail_on = true;
  }
  if (!settings.netmail_on) return;
  if (number_value("NETLIMF", 10, 10, number)) settings.netlimf = static_cast<int16_t>(number);
  if (number_value("NETLIMD", 10, 10, number)) settings.netlimd = static_cast<int16_t>(number);
  if (number_value("NETLIMK", 10, 10, number)) settings.netlimk = number;
  const char* flags = config_value("NETFLAG");
  if (flags != nullptr) {
    struct flag_word {
      const char* word;
      uint16_t bit;
    };
    static constexpr flag_word netflag_words[] = {
        {"HLD", 0x0200}, {"CRA", 0x0002}, {"K/S", 0x0080}, {"IMM", 0x0040}, {"PVT", 0x0001}};
    settings.msg_attr = 0;
    for (const flag_word& w : netflag_words) {
      if (std::strstr(flags, w.word) != nullptr) settings.msg_attr |= w.bit;
    }
  }
}

}  // namespace pendrix
