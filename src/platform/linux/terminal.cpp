// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal.h"

#include "platform/signals.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <ncursesw/termcap.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

namespace pendrix::platform {

namespace {

// What the PC showed for each byte of code page 437, 0 to 31 and 127 included.
constexpr char32_t glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Without UTF-8 the frame lines are drawn with the terminal's line-drawing
// set (a blank here means the byte has no such character), and everything
// else with the nearest plain ASCII character.
constexpr char acs_letters[] =
    "    `  ~        "
    "+,      -.+,  -."
    "                "
    "                "
    "                "
    "                "
    "                "
    "                "
    "                "
    "            }   "
    "                "
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000"
    "   {            "
    " gzy    f~~     ";
static_assert(sizeof acs_letters == 257, "one letter for each byte");

constexpr char ascii_letters[] =
    " oo*****#o#*****"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof ascii_letters == 257, "one character for each byte");

// PC colour numbers 0 to 7 in curses' order of the same colours.
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int max_cols = 256;  // the widest grid that is ever shown

SCREEN* term_screen;
bool open_now;
bool mono;
bool utf8;
bool bright_colours;  // the terminal has colours 8 to 15 of its own
bool cursor_saved;
int saved_cursor = ERR;
short pair_of[128];  // by attribute without blink: 0 unset, -1 none left
short next_pair;
refresh_clock refreshes;
const screen_cell* last_cells;

// The rows as curses was last given them, and the shapes they were given
// in; not valid before the first copy after opening or a resize.
constexpr int max_drawn_rows = 64;
struct drawn_rows {
  bool valid;
  int cols;     // the grid's row length
  int term_rows;  // the terminal's size
  int term_cols;
  screen_cell rows[max_drawn_rows][max_cols];
};
drawn_rows drawn;
int last_cols;
int last_rows;

// What a signal handler needs, ready before it can be needed: the bytes
// that leave the program's terminal state, and the modes from before.
volatile sig_atomic_t restore_armed;
char restore_bytes[512];
int restore_length;
struct termios saved_modes;
bool modes_saved;

// The coarse clock (a few milliseconds fine, far finer than the refresh
// interval) is read without the time-stamp counter: a scan asks for it at
// every progress write, some hundreds of thousands of times.
int64_t monotonic_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool no_color_asked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

int append_restore_byte(int c) {
  if (restore_length < static_cast<int>(sizeof restore_bytes)) {
    restore_bytes[restore_length++] = static_cast<char>(c);
  }
  return c;
}

void prepare_restore_bytes() {
  restore_length = 0;
  // Keypad back to normal mode, plain attributes, the cursor shown, the
  // main screen back: what leaving curses does.
  static constexpr const char* caps[] = {"rmkx", "sgr0", "cnorm", "rmcup"};
  for (const char* cap : caps) {
    const char* text = ::tigetstr(cap);
    if (text != nullptr && text != reinterpret_cast<char*>(-1)) {
      ::tputs(text, 1, append_restore_byte);
    }
  }
}

void attributes_for(uint8_t pc, attr_t& attrs, short& pair) {
  // Bit 7 (blink on the PC) is never used by the program and not shown.
  int fg = pc & 0x0F;
  int bg = (pc >> 4) & 0x07;
  pair = 0;
  if (!mono) {
    short& p = pair_of[pc & 0x7F];
    if (p == 0) {
      short curses_fg = curses_colour[fg & 7];
      if (bright_colours && fg >= 8) curses_fg = static_cast<short>(curses_fg + 8);
      p = next_pair < COLOR_PAIRS && init_pair(next_pair, curses_fg, curses_colour[bg]) == OK
              ? next_pair++
              : -1;
    }
    if (p > 0) {
      pair = p;
      attrs = !bright_colours && fg >= 8 ? A_BOLD : A_NORMAL;
      return;
    }
  }
  // Without colours: a light background shows reversed, a bright
  // foreground bold and dark grey dim.
  attrs = A_NORMAL;
  if (bg != 0) attrs |= A_REVERSE;
  if (fg == 8) {
    attrs |= A_DIM;
  } else if (fg > 8) {
    attrs |= A_BOLD;
  }
}

void make_cell(cchar_t& out, screen_cell cell) {
  attr_t attrs;
  short pair;
  attributes_for(cell.attr, attrs, pair);
  wchar_t text[2] = {0, 0};
  if (utf8) {
    text[0] = static_cast<wchar_t>(glyphs[cell.ch]);
  } else if (acs_letters[cell.ch] != ' ') {
    text[0] = acs_letters[cell.ch];
    attrs |= A_ALTCHARSET;
  } else {
    text[0] = ascii_letters[cell.ch];
  }
  setcchar(&out, text, attrs, pair, nullptr);
}

// What the first row says on a terminal too small for the whole grid,
// black on light grey like a bar.
constexpr char smaller_note[] = "Terminal smaller than the 80 x 25 screen";
constexpr uint8_t note_attr = 0x70;

void draw_note_row(int width) {
  cchar_t line[max_cols];
  int length = static_cast<int>(sizeof smaller_note) - 1;
  for (int c = 0; c < width; ++c) {
    make_cell(line[c], screen_cell{static_cast<uint8_t>(c < length ? smaller_note[c] : ' '), note_attr});
  }
  mvadd_wchnstr(0, 0, line, width);
}

void draw(const screen_cell* cells, int cols, int rows) {
  // A larger terminal shows the grid in its middle; a smaller one the part
  // that fits, from the top left, under a first row that says so.
  int width = cols < COLS ? cols : COLS;
  int height = rows < LINES ? rows : LINES;
  if (width > max_cols) width = max_cols;
  int left = COLS > cols ? (COLS - cols) / 2 : 0;
  int top = LINES > rows ? (LINES - rows) / 2 : 0;
  bool smaller = COLS < cols || LINES < rows;
  // Most rows have not changed since the last copy (a scan changes a few
  // fields); only the others are made into curses cells again. A change of
  // the terminal's size or of the grid's shape copies every row, on a
  // screen blanked first, so that nothing of the old place stays around it.
  bool same_shape = drawn.valid && drawn.cols == cols && drawn.term_rows == LINES && drawn.term_cols == COLS;
  if (!same_shape) werase(stdscr);
  drawn.valid = height <= max_drawn_rows;
  drawn.cols = cols;
  drawn.term_rows = LINES;
  drawn.term_cols = COLS;
  cchar_t line[max_cols];
  for (int r = 0; r < height; ++r) {
    const screen_cell* row = cells + r * cols;
    size_t bytes = static_cast<size_t>(width) * sizeof(screen_cell);
    if (drawn.valid) {
      if (same_shape && std::memcmp(drawn.rows[r], row, bytes) == 0) continue;
      std::memcpy(drawn.rows[r], row, bytes);
    }
    if (smaller && r == 0) {
      draw_note_row(COLS < max_cols ? COLS : max_cols);
      continue;
    }
    for (int c = 0; c < width; ++c) make_cell(line[c], row[c]);
    mvadd_wchnstr(top + r, left, line, width);
  }
  signal_hold hold;
  hold_signals(hold);
  wnoutrefresh(stdscr);
  doupdate();
  release_signals(hold);
}

// The screen is made of cells at given places, so a terminal that cannot
// move its cursor to a cell (a dumb or hard-copy one) would only scroll
// fragments of it past; such a terminal gets no screen at all.
bool can_address_cells() {
  int status = 0;
  if (::setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  const char* address = ::tigetstr("cup");
  bool usable = address != nullptr && address != reinterpret_cast<char*>(-1);
  ::del_curterm(cur_term);
  return usable;
}

void drain_input() {
  nodelay(stdscr, TRUE);
  wint_t key;
  while (get_wch(&key) != ERR) {
  }
  nodelay(stdscr, FALSE);
}

}  // namespace

bool terminal_open() {
  if (open_now) return true;
  if (!stdout_is_terminal()) return false;
  std::setlocale(LC_ALL, "");
  utf8 = locale_is_utf8();

  if (!can_address_cells()) return false;

  signal_hold hold;
  hold_signals(hold);
  modes_saved = ::tcgetattr(STDOUT_FILENO, &saved_modes) == 0;
  // newterm, unlike initscr, gives a terminal it cannot drive back as a
  // failure instead of ending the program; the run then goes on unseen.
  term_screen = newterm(nullptr, stdout, stdin);
  if (term_screen == nullptr) {
    release_signals(hold);
    return false;
  }
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  leaveok(stdscr, TRUE);

  mono = no_color_asked() || !has_colors() || start_color() != OK;
  // Cells outside the grid (around it on a larger terminal) keep the
  // terminal's own colours when they are blanked.
  if (!mono) use_default_colors();
  bright_colours = !mono && COLORS >= 16;
  std::memset(pair_of, 0, sizeof pair_of);
  next_pair = 1;
  refreshes = refresh_clock{};
  last_cells = nullptr;
  drawn.valid = false;
  cursor_saved = false;

  prepare_restore_bytes();
  open_now = true;
  restore_armed = 1;
  release_signals(hold);
  return true;
}

void terminal_close() {
  if (!open_now) return;
  signal_hold hold;
  hold_signals(hold);
  if (cursor_saved) curs_set(saved_cursor == ERR ? 1 : saved_cursor);
  endwin();
  restore_armed = 0;
  delscreen(term_screen);
  term_screen = nullptr;
  open_now = false;
  release_signals(hold);
}

bool terminal_is_open() { return open_now; }

bool terminal_mono() { return open_now ? mono : no_color_asked(); }

void terminal_show(const screen_cell* cells, int cols, int rows, bool force) {
  if (!open_now) return;
  if (!refresh_due(refreshes, monotonic_ns(), force)) return;
  last_cells = cells;
  last_cols = cols;
  last_rows = rows;
  draw(cells, cols, rows);
}

bool terminal_frame_due() {
  if (!open_now) return false;
  return !refreshes.shown_once || monotonic_ns() - refreshes.last_ns >= refresh_interval_ns;
}

bool refresh_due(refresh_clock& clock, int64_t now_ns, bool force) {
  if (!force && clock.shown_once && now_ns - clock.last_ns < refresh_interval_ns) return false;
  clock.shown_once = true;
  clock.last_ns = now_ns;
  return true;
}

bool terminal_wait_key() {
  if (!open_now || ::isatty(STDIN_FILENO) != 1) return false;
  for (;;) {
    wint_t key;
    int got = get_wch(&key);
    if (got == ERR) return false;  // end of input: there is no key to wait for
    if (got == KEY_CODE_YES && key == KEY_RESIZE) {
      // A resize is no key press; the grid is drawn again on the new size.
      drawn.valid = false;
      if (last_cells != nullptr) draw(last_cells, last_cols, last_rows);
      continue;
    }
    // An escape sequence that the terminal description does not name comes
    // as ESC and the rest; the rest belongs to the same key press.
    if (got == OK && key == 27) drain_input();
    return true;
  }
}

void terminal_hide_cursor() {
  if (!open_now) return;
  int previous = curs_set(0);
  if (!cursor_saved) {
    saved_cursor = previous;
    cursor_saved = true;
  }
}

void terminal_signal_restore() {
  if (restore_armed == 0) return;
  restore_armed = 0;
  ssize_t done = 0;
  while (done < restore_length) {
    ssize_t n = ::write(STDOUT_FILENO, restore_bytes + done, static_cast<size_t>(restore_length - done));
    if (n <= 0) break;
    done += n;
  }
  if (modes_saved) ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &saved_modes);
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool locale_is_utf8() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
}

char32_t cp437_glyph(uint8_t ch) { return glyphs[ch]; }

char cp437_acs_letter(uint8_t ch) { return acs_letters[ch] == ' ' ? 0 : acs_letters[ch]; }

char cp437_ascii(uint8_t ch) { return ascii_letters[ch]; }

}  // namespace pendrix::platform
