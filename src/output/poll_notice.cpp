#include "output/poll_notice.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/layout.h"
#include "base/banner.h"
#include "output/hold_report.h"
#include "output/poll_limits.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/write_files.h"
#include "base/config.h"
#include "base/config_problems.h"
#include "base/problems.h"
#include "base/run_state.h"
#include "base/text.h"

namespace pendrix {

msg_header_record msg_header;

namespace {

constexpr int header_size = 190;
constexpr int32_t msg_number_max = 32767;
// Tossers on this system take 1.msg for the area's high-water mark and
// never send it, so no notice is given that number.
constexpr int32_t msg_number_min = 2;
// Local: written on this system. Tossers send only messages that carry it.
constexpr uint16_t attr_local = 0x0100;

constexpr char cr = '\r';
constexpr char kludge = '\x01';

// The message as it goes to disk: the header in its little-endian layout,
// then the text. The longest text, with a SYSNAME and addresses at their
// longest, stays well within this.
constexpr int message_max = 2048;
std::array<char, message_max> message;
int message_length;

void add(const char* text) {
  int n = str_len(text);
  if (message_length + n > message_max) n = message_max - message_length;
  mem_copy_n(message.data() + message_length, text, n);
  message_length += n;
}

void add_char(char c) {
  if (message_length < message_max) message[message_length++] = c;
}

void add_line(const char* text) {
  add(text);
  add_char(cr);
}

void add_signed(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  add(text);
}

void put_le16(int offset, uint16_t value) {
  message[offset] = static_cast<char>(value & 0xFF);
  message[offset + 1] = static_cast<char>(value >> 8);
}

void put_header() {
  const msg_header_record& h = msg_header;
  std::memcpy(message.data(), h.from_name, sizeof h.from_name);
  std::memcpy(message.data() + 36, h.to_name, sizeof h.to_name);
  std::memcpy(message.data() + 72, h.subject, sizeof h.subject);
  std::memcpy(message.data() + 144, h.date_time, sizeof h.date_time);
  const uint16_t numbers[] = {h.times_read, h.dest_node, h.orig_node, h.cost,       h.orig_net,
                              h.dest_net,   h.dest_zone, h.orig_zone, h.dest_point, h.orig_point,
                              h.reply_to,   h.attribute, h.next_reply};
  int offset = 164;
  for (uint16_t n : numbers) {
    put_le16(offset, n);
    offset += 2;
  }
  message_length = header_size;
}

void add_limit(int64_t limit) {
  add("  ( limit: ");
  add_signed(limit);
  add(" )");
}

// The notice's date field: "07 Mar 96  09:05:03", the moment of writing in
// local time. Every number is cut to its two digits, so the text is always
// 19 characters.
void fill_date(int64_t t) {
  struct tm tm;
  platform::local_time(t, tm);
  calendar_time c = calendar_from_tm(tm);
  std::snprintf(msg_header.date_time, sizeof msg_header.date_time, "%02u %.3s %02u  %02u:%02u:%02u",
                static_cast<unsigned>(c.day) % 100, month_name(c.month),
                static_cast<unsigned>(c.year + 1900) % 100, static_cast<unsigned>(c.hours) % 100,
                static_cast<unsigned>(c.minutes) % 100, static_cast<unsigned>(c.seconds) % 100);
}

void fill_header(const downlink& row, const char* dest_text) {
  // Every text field is cleared whole, so that nothing of an earlier,
  // longer text stays behind its NUL in a later notice.
  std::memset(msg_header.from_name, 0, sizeof msg_header.from_name);
  std::memset(msg_header.to_name, 0, sizeof msg_header.to_name);
  std::memset(msg_header.subject, 0, sizeof msg_header.subject);
  std::memset(msg_header.date_time, 0, sizeof msg_header.date_time);
  fill_date(platform::current_time());
  str_copy_bounded(msg_header.from_name, sizeof msg_header.from_name, settings.sysname.data());
  str_copy_bounded(msg_header.to_name, sizeof msg_header.to_name, "SysOp of ");
  int used = str_len(msg_header.to_name);
  str_copy_bounded(msg_header.to_name + used, static_cast<int>(sizeof msg_header.to_name) - used,
                   dest_text);
  str_copy(msg_header.subject, "Pendrix Automatic DownLink Notify");
  msg_header.dest_zone = static_cast<uint16_t>(row.address.zone);
  msg_header.dest_net = static_cast<uint16_t>(row.address.net);
  msg_header.dest_node = static_cast<uint16_t>(row.address.node);
  msg_header.dest_point = static_cast<uint16_t>(row.address.point);
  msg_header.orig_zone = static_cast<uint16_t>(main_aka.zone);
  msg_header.orig_net = static_cast<uint16_t>(main_aka.net);
  msg_header.orig_node = static_cast<uint16_t>(main_aka.node);
  msg_header.orig_point = static_cast<uint16_t>(main_aka.point);
  msg_header.attribute = static_cast<uint16_t>(settings.msg_attr | attr_local);
}

void build_text(const downlink& row, const char* dest_text, const char* own_text) {
  add_char(cr);
  if (main_aka.point != 0) {
    add_char(kludge);
    add("FMPT ");
    add_signed(main_aka.point);
    add_char(cr);
  }
  // Tossers here find a point destination only by this line.
  if (row.address.point != 0) {
    add_char(kludge);
    add("TOPT ");
    add_signed(row.address.point);
    add_char(cr);
  }
  add_char(kludge);
  add("MSGID: ");
  add(own_text);
  add(" ");
  format_number(static_cast<uint32_t>(platform::current_time()), 8, 16);
  add_line(scratch.data());
  add_char(kludge);
  add_line("PID: Pendrix " PENDRIX_VERSION);
  add_char(kludge);
  add_line("FLAGS K/S ");
  add_char(kludge);
  add("INTL ");
  add(dest_text);
  add(" ");
  add_line(own_text);
  for (int i = 2; i <= 6; ++i) add_line(banner_lines(i));
  add_char(cr);
  add("Your AKA : ");
  add_line(dest_text);
  add("My AKA   : ");
  add_line(own_text);
  add_char(cr);
  add_char(cr);
  add_line("and that's 'On Hold' for you:");
  add_char(cr);

  add("Files    : ");
  format_number(static_cast<uint32_t>(row.files), 10, 10);
  add(scratch.data());
  if (files_reached(row)) add_limit(settings.netlimf);
  add_char(cr);
  add("Days     : ");
  format_decimal(row.days, 10);
  add(scratch.data());
  if (days_reached(row)) add_limit(settings.netlimd);
  add_char(cr);
  // The byte count is 64 bits wide; its field keeps the low-order ten
  // digits, as format_number would for a narrower one.
  add("Bytes    : ");
  char field[16];
  std::snprintf(field, sizeof field, "%10" PRIu64,
                static_cast<uint64_t>(row.bytes) % UINT64_C(10000000000));
  add(field);
  if (bytes_reached(row)) add_limit(static_cast<int64_t>(settings.netlimk) * settings.byte_unit);
  add_char(cr);
  add_char(cr);
  add_line("Please, wake up and poll!");
  add_char(cr);
  add(settings.sysname.data());
  add(", ");
  add_line(own_text);
  add_char('\0');
}

// The path of message number n in the NETMAIL directory; false when it does
// not fit.
bool message_path(char* out, int size, int32_t n) {
  int written = std::snprintf(out, static_cast<size_t>(size), "%s/%d.msg", settings.netmail.data(),
                              static_cast<int>(n));
  return written > 0 && written < size;
}

int notices_due() {
  int due = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (over_limit(downlink_table[k])) ++due;
  }
  return due;
}

}  // namespace

bool check_netmail_dir(int due) {
  char count[64] = "";
  if (due > 0) std::snprintf(count, sizeof count, ", so none of the %d poll notices due was written", due);
  const char* dir = settings.netmail.data();
  // The keyword alone names no directory, and the file system's root is
  // no place for messages.
  if (dir[0] == '\0') {
    note_problem("%sNETMAIL names no directory%s", setting_place("NETMAIL"), count);
    return false;
  }
  // The directory is listed for the next number, then written in.
  int error = platform::directory_error(dir, platform::dir_list | platform::dir_write);
  if (error == 0) return true;
  note_problem("%sNETMAIL '%s': %s%s", setting_place("NETMAIL"), dir, std::strerror(error), count);
  return false;
}

bool write_poll_notices() {
  // A limit that could not be read would have given every downlink, or
  // none, a notice; it has been told, and no notice is written at all.
  if (settings.unreadable_limits != 0) return false;
  if (downlink_count == 0) return true;
  show_netmail_label();
  int due = notices_due();
  if (due == 0) return true;
  if (!check_netmail_dir(due)) return false;
  bool all_written = true;
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (!write_poll_notice(k)) all_written = false;
  }
  return all_written;
}

bool write_poll_notice(int row_index) {
  const downlink& row = downlink_table[row_index];
  if (!over_limit(row)) return true;
  if (settings.netmail[0] == '\0') {
    note_problem("no poll notice written: NETMAIL names no directory");
    return false;
  }

  char dest_text[32];
  char own_text[32];
  format_addr(row.address);
  str_copy_bounded(dest_text, sizeof dest_text, scratch.data());
  // Made here from MAINAKA, so that a notice does not depend on the screen
  // having been drawn.
  format_addr(main_aka);
  str_copy_bounded(own_text, sizeof own_text, scratch.data());

  fill_header(row, dest_text);

  // Another program may take a number between the search and the creation;
  // the file is then left alone and the next number tried.
  static char path[PATH_MAX + 16];
  int32_t n = next_msg_number();
  int fd = -1;
  for (;;) {
    if (n < 0 || n > msg_number_max) {
      note_problem("no poll notice written for %s: no message number above 32767 is left in '%s'",
                   dest_text, settings.netmail.data());
      return false;
    }
    if (!message_path(path, sizeof path, n)) {
      note_problem("no poll notice written for %s: the path in '%s' is too long", dest_text,
                   settings.netmail.data());
      return false;
    }
    fd = platform::create_new(path);
    if (fd >= 0) break;
    if (errno != EEXIST) {
      note_problem("cannot create the poll notice '%s': %s", path, std::strerror(errno));
      return false;
    }
    ++n;
  }
  platform::set_cleanup_path(path);
  show_netmail_address(row.address);

  put_header();
  build_text(row, dest_text, own_text);
  bool written = platform::write_all(fd, message.data(), message_length);
  int error = errno;
  if (!platform::close_file(fd) && written) {
    written = false;
    error = errno;
  }
  if (!written) platform::remove_file(path);
  platform::set_cleanup_path(nullptr);
  if (!written) {
    note_problem("cannot write the poll notice '%s': %s", path, std::strerror(error));
    return false;
  }
  return true;
}

int32_t next_msg_number() {
  int32_t highest = 0;
  platform::dir_search search;
  platform::dir_entry entry;
  bool found = platform::find_first(search, settings.netmail.data(), "*.MSG", platform::mask_files, entry);
  while (found) {
    int length = str_len(entry.name);
    set_scratch(entry.name);
    auto number = static_cast<int16_t>(parse_decimal(length - 4));
    if (number > highest) highest = number;
    found = platform::find_next(search, entry);
  }
  if (highest >= msg_number_max) return -1;
  return highest + 1 < msg_number_min ? msg_number_min : highest + 1;
}

}  // namespace pendrix
