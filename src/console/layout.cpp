#include "console/layout.h"

#include "base/banner.h"
#include "base/config.h"
#include "base/routes.h"
#include "base/run_state.h"
#include "base/text.h"
#include "console/control.h"
#include "console/screen.h"

namespace pendrix {

char own_addr_text[32];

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
  text_at(5, 13, "USAGE:   pendrix [OPTION]... CONFIG", yellow);
  text_at(5, 15, "         CONFIG: path of pendrix.cfg", grey);
  // Two rows further on, like the rows above, so that the example is seen
  // on the 25 rows the screen has.
  text_at(5, 17, "Example: pendrix /etc/ftn/pendrix.cfg", grey);
  screen_changed();
}

void draw_status_panel() {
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

  format_addr(main_aka);
  str_copy_bounded(own_addr_text, sizeof own_addr_text, scratch.data());
  show_addr(13, 23, main_aka);

  draw_options();
  draw_limits();
  screen_changed();
}

void progress_pass(int16_t zone) {
  clear_window(13, 10, 60, 6);
  put_number(field_column, 10, static_cast<uint16_t>(zone), field_width);
  screen_changed();
}

void progress_entered() {
  clear_window(22, 10, 30, 5);
  screen_changed();
}

void progress_flow_file(const char* name) {
  text_at(field_column, 15, name, grey);
  screen_changed();
}

void progress_destination(const fido_addr& addr) {
  put_addr_fields(field_column, field_width, addr);
  screen_changed();
}

void progress_listed_path(const char* path) {
  // The path, then blanks to the end of the field where it is shorter: the
  // cells that blanking the field first would give, each written once, as
  // this runs for every listed file.
  put_field(field_column, 16, path, path_blank_width, grey);
  screen_changed();
}

void progress_listed_file(int32_t count, int64_t size) {
  put_long(field_column, 17, static_cast<uint32_t>(count), field_width);
  put_size(field_column, 18, size, field_width);
  screen_changed();
}

void show_file_creation_error() {
  text_at(0, 24, "File Creation Error", yellow);
  screen_changed();
}

void show_netmail_label() {
  text_at(40, 10, "Netmail to :", grey);
  screen_changed();
}

void show_netmail_address(const fido_addr& addr) {
  put_addr_fields(53, 4, addr);
  screen_changed();
}

}  // namespace pendrix
