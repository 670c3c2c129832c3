// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/layout.h"

#include "base/banner.h"
#include "base/config.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "base/text.h"
#include "console/control.h"
#include "console/screen.h"

namespace pendrix {

namespace {

// CP437 FA is the middle dot, as on the caps at the bar's ends.
constexpr char title[] = "Pendrix " PENDRIX_VERSION " \xFA the outbound at a glance";
static_assert(sizeof title - 1 <= 80, "the title bar holds at most 80 characters");

constexpr uint8_t grey = 7;
constexpr uint8_t dark_grey = 8;
constexpr uint8_t yellow = 14;
constexpr uint8_t white = 15;
constexpr uint8_t cap_attr = 0x20;
constexpr int title_background = 1;  // blue
constexpr int bar_mode = 2;

// The full text of an address at (column, row) in light grey.
void show_addr(int column, int row, const fido_addr& addr) {
  format_addr(addr);
  put_text(column, row, scratch.data(), grey, 0);
}

struct label {
  int row;
  const char* text;
};

constexpr label panel_labels[] = {
    {10, "Zone     :"}, {11, "Net      :"}, {12, "Node     :"}, {13, "Point    :"},
    {15, "Outbound :"}, {16, "File     :"}, {17, "File #   :"}, {18, "Size     :"},
    {21, "Mainzone :"}, {22, "Scan Zone:  1 -"}, {23, "MainAKA  :"},
};

// The field of the progress lines, from column 15 on.
constexpr int field_column = 15;
constexpr int field_width = 10;
constexpr int path_blank_width = 60;

void text_at(int column, int row, const char* text, uint8_t attr) {
  put_text(column, row, text, attr, 0);
}

const char* unit_name(char letter) {
  switch (letter) {
    case 'B':
      return "Bytes";
    case 'K':
      return "KiloBytes";
    case 'M':
      return "MegaBytes";
    default:
      return nullptr;
  }
}

void draw_options() {
  if (settings.ticfile) text_at(37, 21, "TIC", yellow);
  if (route_count != 0) text_at(37, 22, "BUNDLE", yellow);
  if (settings.separate != 0) {
    text_at(37, 23, "SEPAR:", yellow);
    put_number(44, 23, static_cast<uint16_t>(settings.separate), 2);
  }
  if (settings.mailfile) text_at(49, 21, "MAIL", yellow);
  if (settings.domain) text_at(49, 22, "DOMAIN", yellow);
  if (settings.netmail_on) text_at(61, 21, "NETMAIL", yellow);
}

void draw_limits() {
  if (!settings.netmail_on) return;
  if (settings.netlimf >= 0) {
    put_number(69, 21, static_cast<uint16_t>(settings.netlimf), 5);
    text_at(75, 21, "File", grey);
  }
  if (settings.netlimd >= 0) {
    put_number(69, 22, static_cast<uint16_t>(settings.netlimd), 5);
    text_at(75, 22, "Days", grey);
  }
  if (settings.netlimk >= 0) {
    put_long(69, 23, static_cast<uint32_t>(settings.netlimk), 5);
    put_cell(75, 23, static_cast<uint8_t>(settings.unit_letter), grey);
  }
}

// A file's size may pass what 32 bits hold; like every other number it
// keeps its low-order digits in the field rather than wrapping round.
void put_size(int column, int row, int64_t size, int width) {
  uint64_t value = size < 0 ? 0 : static_cast<uint64_t>(size);
  if (value <= UINT32_MAX) {
    put_long(column, row, static_cast<uint32_t>(value), width);
    return;
  }
  char field[24];
  if (width > 20) width = 20;
  str_fill(field, ' ', width);
  for (int pos = width - 1; pos >= 0 && value != 0; --pos) {
    field[pos] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text_at(column, row, field, white);
}

void put_addr_fields(int column, int width, const fido_addr& addr) {
  put_number(column, 10, static_cast<uint16_t>(addr.zone), width);
  put_number(column, 11, static_cast<uint16_t>(addr.net), width);
  put_number(column, 12, static_cast<uint16_t>(addr.node), width);
  put_number(column, 13, static_cast<uint16_t>(addr.point), width);
}

}  // namespace

void draw_screen() {
  format_progress();
  clear_screen();
  put_text(0, 0, title, title_background, bar_mode);
  text_at(0, 0, " \xFA ", cap_attr);
  text_at(77, 0, " \xFA ", cap_attr);
  for (int i = 0; i <= 5; ++i) text_at(1, 2 + i, banner_lines(i), white);
  char date[25];
  date_text(now, date);
  text_at(54, 8, date, grey);
  if (usage_wanted) show_usage();
  // The top part is a phase of its own; it is shown whole at once.
  screen_flush();
}

void show_usage() {
  format_progress();
  text_at(5, 13, "USAGE:   pendrix [OPTION]... CONFIG", yellow);
  text_at(5, 15, "         CONFIG: path of pendrix.cfg", grey);
  // Two rows further on, like the rows above, so that the example is seen
  // on the 25 rows the screen has.
  text_at(5, 17, "Example: pendrix /etc/ftn/pendrix.cfg", grey);
  // The screen waits for a key; the last row says so, or a new user would
  // think it hung.
  text_at(5, 24, "Press any key to end.", yellow);
  screen_changed();
}

void draw_status_panel() {
  format_progress();
  for (const label& l : panel_labels) text_at(1, l.row, l.text, grey);
  const char* unit = unit_name(settings.unit_letter);
  if (unit != nullptr) text_at(49, 23, unit, yellow);
  text_at(30, 21, "Flags:", white);

  draw_line(1, 20, 79, 20, '-', dark_grey);
  draw_line(28, 21, 28, 24, '|', dark_grey);
  draw_line(47, 21, 47, 24, '|', dark_grey);
  draw_line(59, 21, 59, 24, '|', dark_grey);
  draw_line(1, 24, 79, 24, '-', dark_grey);

  char zone[12];
  signed_text(settings.mainzone, zone);
  text_at(13, 21, zone, grey);
  put_number(17, 22, static_cast<uint16_t>(settings.maxzone), 4);

  show_addr(13, 23, main_aka);

  draw_options();
  draw_limits();
  screen_changed();
}

namespace {

// The fields of the progress record, as bits of `pending`.
constexpr unsigned pass_changed = 1;         // the pass's window is to be blanked
constexpr unsigned entered_changed = 2;      // the window of an entered directory too
constexpr unsigned flow_file_changed = 4;
constexpr unsigned destination_changed = 8;
constexpr unsigned path_changed = 16;
constexpr unsigned number_changed = 32;

// The window that a pass blanks, and the one entering blanks within it.
constexpr int pass_window_column = 13;
constexpr int pass_window_width = 60;
constexpr int pass_window_row = 10;
constexpr int pass_window_height = 6;
constexpr int entered_window_column = 22;
constexpr int entered_window_width = 30;
constexpr int entered_window_height = 5;
constexpr int flow_file_row = 15;
constexpr int path_row = 16;
constexpr int number_row = 17;
constexpr int size_row = 18;
// A run of text goes on into the next row: a name longer than this reaches
// the path's row, a path longer than this the number's.
constexpr int run_to_next_row = grid_cols - field_column;

bool changed(unsigned field) { return (progress.pending & field) != 0; }

// The cells a path covers: itself, or its blanked field where it is shorter.
int path_cover(int length) { return length > path_blank_width ? length : path_blank_width; }

// Whether the pass's blanking reaches every cell that the entered window,
// the destination and the flow file's name are written to: the whole window
// is on the screen, and the name ends inside it.
bool pass_window_holds_all() {
  return screen_cols >= pass_window_column + pass_window_width &&
         screen_rows >= pass_window_row + pass_window_height &&
         (!changed(flow_file_changed) ||
          field_column + progress.flow_file_length <= pass_window_column + pass_window_width);
}

// The length of a text as a field of the record keeps it: cut to what the
// field holds. The scan meets nothing longer than its field, and the grid
// ends long before a field's end.
template <std::size_t size>
int kept_length(const std::array<char, size>&, const char* text) {
  int length = str_len(text);
  return length < static_cast<int>(size) ? length : static_cast<int>(size) - 1;
}

template <std::size_t size>
void keep_text(std::array<char, size>& field, const char* text, int length) {
  mem_copy_n(field.data(), text, length);
  field[static_cast<std::size_t>(length)] = '\0';
}

// A frame shows the record as it stands; between frames nothing is formatted.
void progress_changed() {
  if (!frame_due()) return;
  format_progress();
  screen_changed();
}

}  // namespace

// The record keeps each field's latest value only. Formatting the changed
// fields in one fixed order gives the cells that writing every change as it
// came would have given, as long as no later write leaves cells of an earlier
// one standing that the record no longer holds, or lands before an earlier
// write it overlaps. Where a change would do that, which only names and
// paths longer than their fields can, what is pending is formatted first.
scan_progress progress;

void progress_pass(int16_t zone) {
  if (!pass_window_holds_all()) format_progress();
  // The window holds the cells of an entered directory, a destination and
  // a name: the pass's blanking leaves nothing of them to show.
  progress.pending &= ~(entered_changed | destination_changed | flow_file_changed);
  progress.pending |= pass_changed;
  progress.zone = zone;
  progress_changed();
}

void progress_entered() {
  // A destination formatted after the blanking would show where the
  // blanking left nothing.
  if (changed(destination_changed)) format_progress();
  progress.pending |= entered_changed;
  progress_changed();
}

void progress_flow_file(const char* name) {
  int length = kept_length(progress.flow_file, name);
  // A name is written without blanking its field: a longer one before it
  // leaves its tail, which the record cannot keep.
  if (changed(flow_file_changed) && progress.flow_file_length > length) format_progress();
  if (length > run_to_next_row && changed(path_changed | number_changed)) format_progress();
  keep_text(progress.flow_file, name, length);
  progress.flow_file_length = length;
  progress.pending |= flow_file_changed;
  progress_changed();
}

void progress_destination(const fido_addr& addr) {
  progress.zone = addr.zone;
  progress.net = addr.net;
  progress.node = addr.node;
  progress.point = addr.point;
  progress.pending |= destination_changed;
  progress_changed();
}

void progress_listed_path(const char* path) {
  int length = kept_length(progress.path, path);
  if (changed(path_changed) && path_cover(progress.path_length) > path_cover(length)) format_progress();
  // A path that runs on over the number is written after it.
  if (changed(number_changed) && length > run_to_next_row) progress.number_first = true;
  keep_text(progress.path, path, length);
  progress.path_length = length;
  progress.pending |= path_changed;
  progress_changed();
}

void progress_listed_file(int32_t count, int64_t size) {
  progress.number = count;
  progress.size = size;
  progress.pending |= number_changed;
  progress.number_first = false;
  progress_changed();
}

namespace {

void format_path() {
  // The path, then blanks to the end of the field where it is shorter: the
  // cells that blanking the field first would give.
  put_field(field_column, path_row, progress.path.data(), path_blank_width, grey);
}

void format_number_and_size() {
  put_long(field_column, number_row, static_cast<uint32_t>(progress.number), field_width);
  put_size(field_column, size_row, progress.size, field_width);
}

}  // namespace

void format_progress() {
  if (progress.pending == 0) return;
  if (changed(pass_changed)) {
    clear_window(pass_window_column, pass_window_row, pass_window_width, pass_window_height);
    put_number(field_column, pass_window_row, static_cast<uint16_t>(progress.zone), field_width);
  }
  if (changed(entered_changed)) {
    clear_window(entered_window_column, pass_window_row, entered_window_width, entered_window_height);
  }
  if (changed(flow_file_changed)) text_at(field_column, flow_file_row, progress.flow_file.data(), grey);
  if (changed(destination_changed)) {
    put_addr_fields(field_column, field_width,
                    fido_addr{progress.zone, progress.net, progress.node, progress.point});
  }
  bool number_first = progress.number_first;
  if (changed(number_changed) && number_first) format_number_and_size();
  if (changed(path_changed)) format_path();
  if (changed(number_changed) && !number_first) format_number_and_size();
  progress.pending = 0;
  progress.number_first = false;
}

void end_phase() {
  format_progress();
  screen_flush();
}

void show_busy_count(int32_t count) {
  format_progress();
  if (count <= 0) return;
  text_at(1, 14, "Busy     :", grey);
  put_long(field_column, 14, static_cast<uint32_t>(count), field_width);
  screen_changed();
}

void show_file_creation_error() {
  format_progress();
  text_at(0, 24, "File Creation Error", yellow);
  screen_changed();
}

void show_netmail_label() {
  format_progress();
  text_at(40, 10, "Netmail to :", grey);
  screen_changed();
}

void show_netmail_address(const fido_addr& addr) {
  format_progress();
  put_addr_fields(53, 4, addr);
  screen_changed();
}

}  // namespace pendrix
