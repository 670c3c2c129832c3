// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/poll_notice.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/layout.h"
#include "base/banner.h"
#include "output/hold_report.h"
#include "output/notice_state.h"
#include "output/poll_limits.h"
#include "platform/clock.h"
#include "platform/files.h"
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

// The run's notices, each with a MSGID serial of its own: the first is the
// time, each next one the time or one more than the one before, whichever
// is greater. And the next message number, found by one listing of the
// NETMAIL directory and then counted up.
struct notice_run {
  bool started;
  int64_t last_serial;
  bool listed;
  int32_t next_number;
  int list_error;  // why the listing failed, when next_number is number_unlisted
};
notice_run notices;

uint32_t next_serial() {
  int64_t t = platform::current_time();
  if (notices.started && t <= notices.last_serial) t = notices.last_serial + 1;
  notices.started = true;
  notices.last_serial = t;
  return static_cast<uint32_t>(t);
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
  format_number(next_serial(), 8, 16);
  add_line(scratch.data());
  add_char(kludge);
  add_line("PID: Pendrix " PENDRIX_VERSION);
  // The banner is drawn in code page 437, which readers set to another
  // character set show wrongly without this line.
  add_char(kludge);
  add_line("CHRS: CP437 2");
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
  // The byte count keeps its low-order ten digits, as the report's does.
  add("Bytes    : ");
  format_wide(static_cast<uint64_t>(row.bytes), 10);
  add(scratch.data());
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

// What became of the notice of each row that was due one, in row order.
std::array<notice_record, downlink_capacity> records;
int32_t record_count;
std::array<int32_t, downlink_capacity> record_of_row;  // -1: none

void keep_record(int row, int32_t number, notice_state state) {
  if (record_count >= downlink_capacity) return;
  int64_t last = last_notice(downlink_table[static_cast<size_t>(row)].address);
  records[static_cast<size_t>(record_count)] = notice_record{row, number, state, last};
  record_of_row[static_cast<size_t>(row)] = record_count;
  ++record_count;
}

int notices_due() {
  int due = 0;
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (over_limit(downlink_table[k])) ++due;
  }
  return due;
}

}  // namespace

void clear_notice_records() {
  record_count = 0;
  record_of_row.fill(-1);
}

int32_t notice_count() { return record_count; }

const notice_record& notice_at(int32_t i) { return records[static_cast<size_t>(i)]; }

const notice_record* notice_of_row(int row) {
  if (row < 0 || row >= downlink_capacity || record_count == 0) return nullptr;
  int32_t i = record_of_row[static_cast<size_t>(row)];
  return i >= 0 && i < record_count ? &records[static_cast<size_t>(i)] : nullptr;
}

bool notice_file_name(int32_t number, char* out, int size) {
  int written = std::snprintf(out, static_cast<size_t>(size), "%d.msg", static_cast<int>(number));
  return written > 0 && written < size;
}

bool notice_path(int32_t number, char* out, int size) {
  int written = std::snprintf(out, static_cast<size_t>(size), "%s/%d.msg", settings.netmail.data(),
                              static_cast<int>(number));
  return written > 0 && written < size;
}

namespace {

// NETMAIL as check_netmail_dir resolved it, every link in it followed by
// the checked walk (as root, links of root and of the running user only);
// the notices are listed and written there. Empty until it is resolved.
char netmail_dir[PATH_MAX];

const char* netmail_where() { return netmail_dir[0] != '\0' ? netmail_dir : settings.netmail.data(); }

}  // namespace

// A run starts from NETMAIL as configured, until check_netmail_dir has
// resolved it for this run.
void begin_poll_notices() {
  notices = notice_run{};
  netmail_dir[0] = '\0';
}

namespace {

// The path a notice is written to: its number in the resolved directory.
bool notice_write_path(int32_t number, char* out, int size) {
  int written = std::snprintf(out, static_cast<size_t>(size), "%s/%d.msg", netmail_where(), static_cast<int>(number));
  return written > 0 && written < size;
}

}  // namespace



namespace {

void fail_due_notices() {
  for (int32_t k = 0; k < downlink_count; ++k) {
    if (over_limit(downlink_table[k])) keep_record(k, -1, notice_state::failed);
  }
}

int32_t& next_number_of_run() {
  // NETMAIL is listed once a run; later notices count on from there.
  if (!notices.listed) {
    notices.next_number = next_msg_number();
    notices.list_error = errno;
    notices.listed = true;
  }
  return notices.next_number;
}

}  // namespace

bool check_netmail_dir(int due) {
  char count[64] = "";
  if (due == 1) std::snprintf(count, sizeof count, ", so the poll notice due was not written");
  if (due > 1) std::snprintf(count, sizeof count, ", so none of the %d poll notices due was written", due);
  const char* dir = settings.netmail.data();
  // The keyword alone names no directory, and the file system's root is
  // no place for messages.
  if (dir[0] == '\0') {
    note_output_problem("%sNETMAIL names no directory%s", setting_place("NETMAIL"), count);
    return false;
  }
  netmail_dir[0] = '\0';
  bool refused = false;
  char link[PATH_MAX];
  if (!platform::resolve_checked(dir, netmail_dir, sizeof netmail_dir, &refused, link, sizeof link)) {
    int error = errno;
    netmail_dir[0] = '\0';
    if (refused) {
      note_output_problem("%sNETMAIL '%s': '%s' is a symbolic link of another user than root or the one running "
                          "the program%s",
                          setting_place("NETMAIL"), dir, link, count);
      return false;
    }
    note_output_problem("%sNETMAIL '%s': %s%s", setting_place("NETMAIL"), dir, std::strerror(error), count);
    return false;
  }
  // The directory is listed for the next number, then written in.
  int error = platform::directory_error(netmail_dir, platform::dir_list | platform::dir_write);
  if (error == 0) return true;
  note_output_problem("%sNETMAIL '%s': %s%s", setting_place("NETMAIL"), dir, std::strerror(error), count);
  return false;
}

bool write_poll_notices(bool dry_run) {
  begin_poll_notices();
  clear_notice_records();
  // A limit that could not be read would have given every downlink, or
  // none, a notice; it has been told, and no notice is written at all.
  if (settings.unreadable_limits != 0) return false;
  // Without MAINAKA a notice would come from 0:0/0.0, and no answer could
  // reach it; that too has been told. What else keeps them is told as the
  // check tells it.
  if (main_aka.zone == 0 && notices_due() > 0) {
    check_netmail_dir(0);
    return false;
  }
  if (downlink_count == 0) return true;
  show_netmail_label();
  int due = notices_due();
  if (due == 0) return true;
  // Which destinations got one too lately to get another is read from the
  // state file; when that cannot be told, none is written.
  bool dir_usable = check_netmail_dir(due);
  bool usable = load_notice_state() != state_load::failed && dir_usable;
  if (!usable) {
    fail_due_notices();
    return false;
  }
  // A listing cut short could miss the highest number in use, and a
  // notice would then take a number that a message already has.
  if (next_number_of_run() == number_unlisted) {
    note_output_problem("cannot list the NETMAIL directory '%s': %s, so %s", settings.netmail.data(),
                        std::strerror(notices.list_error),
                        due == 1 ? "the poll notice due was not written" : "none of the poll notices due was written");
    fail_due_notices();
    return false;
  }
  int64_t now = platform::current_time();
  bool all_written = true;
  for (int32_t k = 0; k < downlink_count; ++k) {
    const downlink& row = downlink_table[k];
    if (over_limit(row) && notice_held_back(row.address, now)) {
      keep_record(k, -1, notice_state::held);
      continue;
    }
    if (!write_poll_notice(k, dry_run)) all_written = false;
    const notice_record* done = notice_of_row(k);
    if (!dry_run && done != nullptr && done->state == notice_state::written) remember_notice(row.address, now);
  }
  if (!dry_run && !save_notice_state(now)) all_written = false;
  return all_written;
}

bool write_poll_notice(int row_index, bool dry_run) {
  const downlink& row = downlink_table[row_index];
  if (!over_limit(row)) return true;
  if (settings.netmail[0] == '\0') {
    keep_record(row_index, -1, notice_state::failed);
    note_output_problem("no poll notice written: NETMAIL names no directory");
    return false;
  }
  if (dry_run) {
    // Nothing is made; the screen and the record say where it would go,
    // the numbers counted on from the first free one as the files would be.
    int32_t& next = next_number_of_run();
    if (next < 0 || next > msg_number_max) {
      keep_record(row_index, -1, notice_state::failed);
      note_output_problem("no poll notice would be written: no message number above 32767 is left in '%s'",
                   settings.netmail.data());
      return false;
    }
    show_netmail_address(row.address);
    keep_record(row_index, next++, notice_state::dry_run);
    return true;
  }

  char dest_text[32];
  char own_text[32];
  format_addr(row.address);
  str_copy_bounded(dest_text, sizeof dest_text, scratch.data());
  // Made here from MAINAKA, so that a notice does not depend on the screen
  // having been drawn.
  format_addr(main_aka);
  str_copy_bounded(own_text, sizeof own_text, scratch.data());

  int32_t& n = next_number_of_run();
  // Static, as the signal clean-up may hold the path that it keeps.
  static platform::new_file file;
  if (!platform::new_begin(file, netmail_where())) {
    keep_record(row_index, -1, notice_state::failed);
    note_output_problem("cannot create the poll notice for %s in '%s': %s", dest_text, settings.netmail.data(),
                        std::strerror(errno));
    return false;
  }
  show_netmail_address(row.address);
  fill_header(row, dest_text);
  put_header();
  build_text(row, dest_text, own_text);

  // The message is whole before it gets a name. Another program may take
  // a number meanwhile; its file is then left alone and the next tried.
  char path[PATH_MAX + 16];
  for (;;) {
    if (n < 0 || n > msg_number_max) {
      keep_record(row_index, -1, notice_state::failed);
      platform::new_abort(file);
      note_output_problem("no poll notice written for %s: no message number above 32767 is left in '%s'",
                          dest_text, settings.netmail.data());
      return false;
    }
    char shown[PATH_MAX + 16];
    if (!notice_path(n, shown, sizeof shown) || !notice_write_path(n, path, sizeof path)) {
      keep_record(row_index, -1, notice_state::failed);
      platform::new_abort(file);
      note_output_problem("no poll notice written for %s: the path in '%s' is too long", dest_text,
                          settings.netmail.data());
      return false;
    }
    if (platform::new_commit(file, path, message.data(), message_length)) break;
    if (errno != EEXIST) {
      int error = errno;
      // A notice whose bytes could not be written took no number: the
      // line says so, rather than name one that stays free for the next.
      bool named = file.written;
      keep_record(row_index, -1, notice_state::failed);
      platform::new_abort(file);
      if (named) {
        note_output_problem("cannot write the poll notice for %s as '%s': %s", dest_text, shown,
                            std::strerror(error));
      } else {
        note_output_problem("cannot write the poll notice for %s in '%s': %s", dest_text, settings.netmail.data(),
                            std::strerror(error));
      }
      return false;
    }
    ++n;
  }
  keep_record(row_index, n, notice_state::written);
  ++n;
  return true;
}

int32_t next_msg_number() {
  int32_t highest = 0;
  platform::dir_search search;
  platform::dir_entry entry;
  bool found = platform::find_first(search, netmail_where(), "*.MSG", platform::mask_files, entry);
  while (found) {
    int length = str_len(entry.name);
    set_scratch(entry.name);
    auto number = static_cast<int16_t>(parse_decimal(length - 4));
    if (number > highest) highest = number;
    found = platform::find_next(search, entry);
  }
  if (search.error != 0) {
    errno = search.error;
    return number_unlisted;
  }
  if (highest >= msg_number_max) return -1;
  return highest + 1 < msg_number_min ? msg_number_min : highest + 1;
}

}  // namespace pendrix
