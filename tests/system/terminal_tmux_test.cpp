// SPDX-License-Identifier: GPL-2.0-or-later
// The program on a real terminal: a detached tmux session, read back with
// capture-pane, cell by cell with its colours. Every run gets a tmux server
// of its own, so that the tests can run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/cp437.h"
#include "support/grid_check.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace pendrix::test {
namespace {

// How a cell looks on the terminal: colours as terminal colour numbers
// (-1 the terminal's default), and the attributes that stand in for them.
struct look {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool dim = false;
  bool reverse = false;
  bool operator==(const look&) const = default;
};

std::string look_text(const look& l) {
  return std::to_string(l.fg) + "/" + std::to_string(l.bg) + (l.bold ? " bold" : "") +
         (l.dim ? " dim" : "") + (l.reverse ? " reverse" : "");
}

struct term_cell {
  std::string glyph;  // UTF-8
  bool line_set;      // drawn from the VT100 line-drawing set (SO ... SI)
  look shown;
};
using pane_cells = std::vector<std::vector<term_cell>>;

enum class palette { colours16, colours8, none };

// One way of running the program: the terminal it is told it has, its
// locale, and what the PC attributes of the layout must then look like.
struct terminal_kind {
  const char* what;
  const char* term;
  const char* lang;
  const char* no_color;  // the NO_COLOR variable, or null for none
  palette colours;
  bool has_dim;
  bool utf8;
};

const terminal_kind kinds[] = {
    {"256 colours", "tmux-256color", "C.UTF-8", nullptr, palette::colours16, true, true},
    {"8 colours", "screen", "C.UTF-8", nullptr, palette::colours8, true, true},
    {"no colours", "xterm-mono", "C.UTF-8", nullptr, palette::none, false, true},
    {"NO_COLOR set", "tmux-256color", "C.UTF-8", "1", palette::none, true, true},
    {"NO_COLOR empty", "tmux-256color", "C.UTF-8", "", palette::colours16, true, true},
    {"not UTF-8", "tmux-256color", "C", nullptr, palette::colours16, true, false},
};
const terminal_kind& full_colour = kinds[0];

// The PC attributes of the layout as each kind of terminal shows them, by
// hand: PC colours 1 blue, 2 green, 6 brown are terminal colours 4, 2, 3.
look expected_look(uint8_t attr, const terminal_kind& kind) {
  struct row {
    uint8_t attr;
    look colours16, colours8, none;
  };
  static const row table[] = {
      {0x07, {7, 0}, {7, 0}, {}},
      {0x08, {8, 0}, {0, 0, true}, {-1, -1, false, true}},
      {0x0E, {11, 0}, {3, 0, true}, {-1, -1, true}},
      {0x0F, {15, 0}, {7, 0, true}, {-1, -1, true}},
      {0x1F, {15, 4}, {7, 4, true}, {-1, -1, true, false, true}},
      {0x20, {0, 2}, {0, 2}, {-1, -1, false, false, true}},
      {0x70, {0, 7}, {0, 7}, {-1, -1, false, false, true}},
  };
  for (const row& r : table) {
    if (r.attr != attr) continue;
    look l = kind.colours == palette::colours16 ? r.colours16
             : kind.colours == palette::colours8 ? r.colours8
                                                 : r.none;
    if (!kind.has_dim) l.dim = false;
    return l;
  }
  ADD_FAILURE() << "no expectation for attribute " << int(attr);
  return look{};
}

// How a byte shows: its PC glyph in UTF-8; without UTF-8 the line-drawing
// letter, by hand, of the bytes the layout draws with.
struct glyph {
  std::string text;
  bool line_set;
};

glyph expected_glyph(uint8_t ch, bool utf8) {
  if (ch >= 0x20 && ch < 0x7F) return glyph{std::string(1, static_cast<char>(ch)), false};
  if (utf8) return glyph{utf8_of(pc_glyph(ch)), false};
  static const std::map<uint8_t, char> vt100 = {
      {0xB3, 'x'}, {0xC4, 'q'}, {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC2, 'w'},
      {0xC1, 'v'}, {0xC3, 't'}, {0xB4, 'u'}, {0xC5, 'n'}, {0xFA, '~'}, {0xF9, '~'},
  };
  auto it = vt100.find(ch);
  if (it != vt100.end()) return glyph{std::string(1, it->second), true};
  ADD_FAILURE() << "no expectation for byte " << int(ch) << " without UTF-8";
  return glyph{"?", false};
}

// Applies one SGR sequence's parameters to the current look.
void apply_sgr(const std::string& params, look& l) {
  std::vector<int> p;
  size_t at = 0;
  while (at <= params.size()) {
    size_t end = params.find(';', at);
    if (end == std::string::npos) end = params.size();
    p.push_back(end > at ? std::atoi(params.substr(at, end - at).c_str()) : 0);
    at = end + 1;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      l = look{};
    } else if (v == 1) {
      l.bold = true;
    } else if (v == 2) {
      l.dim = true;
    } else if (v == 7) {
      l.reverse = true;
    } else if (v == 22) {
      l.bold = l.dim = false;
    } else if (v == 27) {
      l.reverse = false;
    } else if (v >= 30 && v <= 37) {
      l.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      l.fg = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      l.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      l.bg = v - 100 + 8;
    } else if (v == 39) {
      l.fg = -1;
    } else if (v == 49) {
      l.bg = -1;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? l.fg : l.bg) = p[i + 2];
      i += 2;
    }
  }
}

// capture-pane -e -N output as width x height cells. The attributes run on
// from one line to the next, as tmux writes them; cells that were only
// cleared are left out of a line's end, and come back here as blanks in the
// terminal's default look.
pane_cells parse_capture(const std::string& text, int width, int height) {
  pane_cells rows(1);
  look l;
  bool line_set = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), l);
      i = end + 1;
    } else if (c == 0x0E || c == 0x0F) {
      line_set = c == 0x0E;
      ++i;
    } else {
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      rows.back().push_back(term_cell{text.substr(i, n), line_set, l});
      i += n;
    }
  }
  rows.resize(static_cast<size_t>(height));
  for (auto& row : rows) row.resize(static_cast<size_t>(width), term_cell{" ", false, look{}});
  return rows;
}

// A rectangle of the pane, inclusive.
struct area {
  int top, bottom, left, right;
};
constexpr area whole_grid{0, 24, 0, 79};

// Where the grid stands on the pane, and the note that a smaller pane
// shows on its first row instead (null for none).
struct placement {
  int left = 0;
  int top = 0;
  const char* note = nullptr;
};

// The cells of the area against the picture of the grid placed on the
// pane; where the area lies beyond the grid the pane must be blank.
std::string screen_differences(const pane_cells& shown, const picture& want, const terminal_kind& kind,
                               area a = whole_grid, placement at = {}) {
  std::string out;
  int count = 0;
  auto report = [&](int col, int row, const std::string& what) {
    if (count++ < 20) out += "(" + std::to_string(col) + "," + std::to_string(row) + "): " + what + "\n";
  };
  for (int row = a.top; row <= a.bottom; ++row) {
    for (int col = a.left; col <= a.right; ++col) {
      if (row >= static_cast<int>(shown.size()) || col >= static_cast<int>(shown[row].size())) {
        report(col, row, "outside the pane");
        continue;
      }
      const term_cell& t = shown[row][col];
      glyph g{" ", false};
      look l;
      int grid_row = row - at.top;
      int grid_col = col - at.left;
      if (at.note != nullptr && row == 0) {
        size_t length = std::strlen(at.note);
        g = glyph{std::string(1, static_cast<size_t>(col) < length ? at.note[col] : ' '), false};
        l = expected_look(0x70, kind);
      } else if (grid_row >= 0 && grid_row < grid_rows && grid_col >= 0 && grid_col < grid_cols) {
        const screen_cell& w = want.cells[static_cast<size_t>(grid_row * grid_cols + grid_col)];
        g = expected_glyph(w.ch, kind.utf8);
        l = expected_look(w.attr, kind);
      }
      if (t.glyph != g.text || t.line_set != g.line_set) {
        report(col, row, "glyph '" + t.glyph + "', want '" + g.text + "'");
      }
      if (!(t.shown == l)) report(col, row, "look " + look_text(t.shown) + ", want " + look_text(l));
    }
  }
  if (count > 20) out += "... " + std::to_string(count - 20) + " more\n";
  return out;
}

std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Whether the terminal's description has a capability, so that a test
// expects of a terminal only what it can do.
bool terminal_can(const char* term, const char* capability) {
  return std::system(("tput -T '" + std::string(term) + "' " + capability + " >/dev/null 2>&1").c_str()) == 0;
}

using std::chrono::steady_clock;

// Polls until the condition holds. A run takes well under a second; the
// bound only keeps a broken one from holding up the suite.
bool wait_for(const std::function<bool()>& done) {
  auto give_up = steady_clock::now() + std::chrono::seconds(5);
  while (steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (find_tool("tmux").empty()) {
      GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it (.ci/run installs it)";
    }
    dir = make_temp_dir();
    ASSERT_FALSE(dir.path.empty());
    socket_base = "pendrix-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The pane's shell runs the program through this script, which leaves
    // the program's process id for the signal cases and shows its exit
    // status. The script's own shell outlives a Ctrl-C (its trap), and its
    // words on how a job ended go to a file: the pane shows only what the
    // program writes.
    write_file(dir.path + "/r",
               "trap : INT\n"
               "exec 3>&2 2>shell.err\n"
               "sh -c 'echo $$ > pid; exec \"$0\" \"$@\" 2>&3 3>&-' '" PENDRIX_BINARY "' \"$@\"\n"
               "echo \"exit=$?\"\n");
    ::chmod((dir.path + "/r").c_str(), 0755);
  }

  void TearDown() override {
    stop_server();
    if (!dir.path.empty()) remove_temp_dir(dir);
  }

  // The server goes, and with it the socket that it leaves behind.
  void stop_server() {
    if (socket.empty()) return;
    std::string path = tmux("display -p '#{socket_path}'");
    if (!path.empty() && path.back() == '\n') path.pop_back();
    tmux("kill-server");
    if (path.rfind('/', 0) == 0) ::unlink(path.c_str());
    socket.clear();
  }

  std::string tmux(const std::string& args) {
    return command_output("env -u TMUX tmux -L '" + socket + "' -f /dev/null " + args + " 2>&1");
  }

  // A fresh session on a server of its own, whose shell shows "$ " as its
  // prompt. A server is never reused: one that is still going away after
  // kill-server would take the new session with it.
  void start(const terminal_kind& kind, int width = 80, int height = 25) {
    stop_server();
    socket = socket_base + "-" + std::to_string(++servers);
    std::string env = std::string("env -i PATH=/usr/bin:/bin HOME='") + dir.path + "' TERM=" +
                      kind.term + " LANG=" + kind.lang +
                      (kind.no_color != nullptr ? std::string(" NO_COLOR=") + kind.no_color : "") +
                      " PS1='$ ' sh";
    tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
         " -s main -c '" + dir.path + "' \"" + env + "\"");
    ASSERT_TRUE(wait_for([&] { return screen() == "$"; })) << kind.what << "\n" << screen();
  }

  // The pane's text without attributes, trailing blanks left out.
  std::string screen(const std::string& target = "main") {
    std::string text = tmux("capture-pane -p -t " + target);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  pane_cells cells(const std::string& target = "main") {
    std::string size = tmux("display -p -t " + target + " '#{pane_width} #{pane_height}'");
    int width = 0;
    int height = 0;
    std::sscanf(size.c_str(), "%d %d", &width, &height);
    return parse_capture(tmux("capture-pane -e -N -p -t " + target), width, height);
  }

  std::string pane_state() { return tmux("display -p -t main '#{alternate_on} #{cursor_flag}'"); }

  void type(const std::string& line) {
    tmux("send-keys -t main -l '" + line + "'");
    tmux("send-keys -t main Enter");
  }

  bool screen_has(const std::string& text) { return screen().find(text) != std::string::npos; }
  bool run_ended() { return std::regex_search(screen(), std::regex("(^|\n)exit=")); }

  // The program has drawn its screen and now waits: on the alternate
  // screen, the cursor hidden where the terminal can hide it.
  void expect_program_screen(const terminal_kind& kind) {
    ASSERT_TRUE(wait_for([&] { return screen_has("path of pendrix.cfg"); })) << kind.what << "\n"
                                                                             << screen();
    bool hides = terminal_can(kind.term, "civis");
    EXPECT_EQ(pane_state(), hides ? "1 0\n" : "1 1\n")
        << kind.what << ": alternate screen, cursor " << (hides ? "hidden" : "as it was (no civis)");
  }

  // The shell has its screen back: the command, what the run printed, its
  // exit status, the prompt; the cursor shown and typed text echoed again.
  void expect_shell_back(const std::string& what, const std::string& command,
                         const std::vector<std::string>& printed, const std::string& status) {
    ASSERT_TRUE(wait_for([&] { return run_ended(); })) << what << "\n" << screen();
    EXPECT_EQ(pane_state(), "0 1\n") << what << ": main screen, cursor visible";
    std::vector<std::string> want{"$ " + command};
    want.insert(want.end(), printed.begin(), printed.end());
    want.push_back("exit=" + status);
    want.push_back("$");
    EXPECT_EQ(lines_of(screen()), want) << what << ": nothing else, nothing of the key left";
    type("echo typed-back");
    ASSERT_TRUE(wait_for([&] { return screen_has("typed-back\n$"); })) << what << "\n" << screen();
    EXPECT_NE(screen().find("$ echo typed-back\ntyped-back"), std::string::npos)
        << what << ": the terminal echoes again\n" << screen();
  }

  // After its key the usage path says on stderr what was missing; a signal
  // ends it before it says anything.
  void expect_usage_ended(const std::string& what, const std::string& status = "2") {
    std::vector<std::string> said;
    if (status == "2") said = {"pendrix: missing configuration file operand", "Try 'pendrix --help' for more information."};
    expect_shell_back(what, "./r", said, status);
  }

  // The date that the program showed at columns 54 to 77 of row 8.
  static std::string date_cells(const pane_cells& shown, int left = 0, int top = 0) {
    std::string date;
    for (int col = 54; col <= 77; ++col) date += shown[8 + top][col + left].glyph;
    return date;
  }
  static std::string shown_date(const pane_cells& shown, int left = 0, int top = 0) {
    std::string date = date_cells(shown, left, top);
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
        << '"' << date << '"';
    return date.size() == 24 ? date : std::string(24, '?');
  }

  static picture usage_picture(bool mono, const std::string& date) {
    picture want = top_part(mono, date);
    paint(want, 5, 13, "USAGE:   pendrix [OPTION]... CONFIG", 14);
    paint(want, 5, 15, "         CONFIG: path of pendrix.cfg", 7);
    paint(want, 5, 17, "Example: pendrix /etc/ftn/pendrix.cfg", 7);
    paint(want, 5, 24, "Press any key to end.", 14);
    return want;
  }

  temp_dir dir;
  std::string socket_base;
  std::string socket;  // the server of the current session
  int servers = 0;
};

TEST_F(Terminal, UsageScreenOnEveryKindOfTerminal) {
  for (const terminal_kind& kind : kinds) {
    start(kind);
    type("./r");
    expect_program_screen(kind);
    pane_cells shown = cells();
    picture want = usage_picture(kind.colours == palette::none, shown_date(shown));
    EXPECT_EQ(screen_differences(shown, want, kind), "") << kind.what;

    tmux("send-keys -t main x");
    expect_usage_ended(kind.what);
  }
}

TEST_F(Terminal, OneKeyOfAnyKindEndsTheUsage) {
  const struct {
    const char* what;
    const char* keys;  // send-keys arguments
  } cases[] = {
      {"a letter", "q"},
      {"Enter", "Enter"},
      {"an arrow key", "Up"},
      {"a function key", "F5"},
      {"a shifted arrow key", "S-Left"},
      {"a character of two bytes", "-l 'é'"},
      {"an escape sequence the terminal does not name", "-l \"$(printf '\\033[1;9Z')\""},
  };
  for (const auto& c : cases) {
    start(full_colour);
    type("./r");
    expect_program_screen(full_colour);
    tmux(std::string("send-keys -t main ") + c.keys);
    expect_usage_ended(c.what);
  }
}

// Where there is no screen to show or no key to wait for, the usage path
// does not wait; the usage error is said on stderr either way.
TEST_F(Terminal, NoWaitWithoutAScreenOrAKeyboard) {
  const std::vector<std::string> usage = {
      "pendrix: missing configuration file operand",
      "Try 'pendrix --help' for more information.",
  };
  terminal_kind dumb = full_colour;
  dumb.what = "a terminal without cursor addressing";
  dumb.term = "dumb";
  terminal_kind unknown = full_colour;
  unknown.what = "a terminal without a description";
  unknown.term = "pendrix-no-such-terminal";
  const struct {
    const terminal_kind& kind;
    const char* command;
    std::vector<std::string> printed;
  } cases[] = {
      {dumb, "./r", usage},
      {unknown, "./r", usage},
      // The screen goes as soon as it came, so the usage is printed too.
      {full_colour, "./r </dev/null", usage},
  };
  for (const auto& c : cases) {
    start(c.kind);
    type(c.command);
    expect_shell_back(std::string(c.kind.what) + ": " + c.command, c.command, c.printed, "2");
  }
}

TEST_F(Terminal, SignalsGiveTheTerminalBack) {
  const struct {
    const char* what;
    int sig;  // 0: Ctrl-C typed on the terminal
    const char* status;
  } cases[] = {
      {"Ctrl-C", 0, "130"},
      {"SIGTERM", SIGTERM, "143"},
  };
  for (const auto& c : cases) {
    start(full_colour);
    type("./r");
    expect_program_screen(full_colour);
    if (c.sig == 0) {
      tmux("send-keys -t main C-c");
    } else {
      pid_t pid = static_cast<pid_t>(std::atol(read_file(dir.path + "/pid").c_str()));
      ASSERT_GT(pid, 0);
      ::kill(pid, c.sig);
    }
    expect_usage_ended(c.what, c.status);
  }
}

// The grid stays 80 x 25 whatever the terminal's size: a larger terminal
// shows it whole in its middle, a smaller one its top-left part under a
// first row that says the terminal is too small, and a resize only shows
// the grid again on the new size. The run ends at the size it began with:
// tmux puts back a main screen of another size with lines of the alternate
// one in it, whatever the program sends.
TEST_F(Terminal, GridCentredOnALargerTerminalAndCutOnASmallerOne) {
  start(full_colour, 60, 12);
  type("./r");
  const char note[] = "Terminal smaller than the 80 x 25 screen";
  ASSERT_TRUE(wait_for([&] { return screen_has(note); })) << screen();
  EXPECT_EQ(pane_state(), "1 0\n");
  pane_cells first = cells();

  picture want;
  const struct {
    int width, height;
    int left, top;  // where the grid's top-left cell stands
    bool smaller;
  } sizes[] = {
      {80, 25, 0, 0, false},  {100, 30, 10, 2, false}, {101, 31, 10, 3, false},
      {100, 20, 10, 0, true}, {40, 10, 0, 0, true},    {60, 12, 0, 0, true},
  };
  for (const auto& s : sizes) {
    std::string size = std::to_string(s.width) + " x " + std::to_string(s.height);
    tmux("resize-window -t main -x " + std::to_string(s.width) + " -y " + std::to_string(s.height));
    ASSERT_TRUE(wait_for([&] {
      return tmux("display -p -t main '#{pane_width} #{pane_height}'") ==
             std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
    })) << size;
    pane_cells shown;
    std::string differences;
    placement at{s.left, s.top, s.smaller ? note : nullptr};
    // The new size is shown as soon as the program has drawn again; the
    // date, set once for the run, comes from the first size that shows it.
    wait_for([&] {
      shown = cells();
      if (s.width >= 78 && s.height >= 9) want = usage_picture(false, date_cells(shown, s.left, s.top));
      differences = screen_differences(shown, want, full_colour, area{0, s.height - 1, 0, s.width - 1}, at);
      return differences.empty();
    });
    EXPECT_EQ(differences, "") << size;
    if (s.width >= 78 && s.height >= 9) shown_date(shown, s.left, s.top);
    EXPECT_EQ(pane_state(), "1 0\n") << size << ": still waiting for its key";
  }
  EXPECT_EQ(screen_differences(first, want, full_colour, area{0, 11, 0, 59}, placement{0, 0, note}), "")
      << "60 x 12 at the start";
  tmux("send-keys -t main x");
  expect_usage_ended("after the resizes");
}

// A resize while the scan runs: the fault library holds the program at the
// lookup of a listed file, the pane is made smaller under it, and the run
// then ends as the same run off a terminal does.
TEST_F(Terminal, ResizeDuringTheScanChangesNothing) {
#ifndef PENDRIX_FAULT_SHIM
  GTEST_SKIP() << "built without the fault library, which holds the scan for the resize";
#else
  write_file(dir.path + "/out/a.pkt", std::string(100, 'a'));
  write_file(dir.path + "/out/b.pkt", std::string(20, 'b'));
  write_file(dir.path + "/out/0064000a.hlo", dir.path + "/out/a.pkt\r\n" + dir.path + "/out/b.pkt\r\n");
  const std::string report = dir.path + "/hold.txt";
  write_file(dir.path + "/pendrix.cfg",
             "OUTBOUND " + dir.path + "/out\r\nMAINAKA 2:500/1\r\nASCFILE " + report + "\r\nMAXZONE 2\r\n");
  // The report's date line holds the time of its run.
  auto undated = [](const std::string& text) {
    return std::regex_replace(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}"),
                              "(date)");
  };
  ASSERT_EQ(run_pendrix(dir.path, "pendrix.cfg").status, 0);
  std::string unseen = undated(read_file(report));
  ASSERT_NE(unseen.find("\xB3     2 \xB3        120 \xB3"), std::string::npos) << "both files counted";
  ::unlink(report.c_str());

  const std::string marker = dir.path + "/stalled";
  write_file(dir.path + "/plan", "stat\t" + dir.path + "/out/a.pkt\tstall\t" + marker + "\n");
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  // The sanitizer runtime wants to be loaded first; the fault library needs
  // nothing of it.
  write_file(dir.path + "/held",
             "export LD_PRELOAD='" PENDRIX_FAULT_SHIM "' PENDRIX_FAULT_PLAN=plan ASAN_OPTIONS='" +
                 asan_options + "verify_asan_link_order=0'\nexec ./r \"$@\"\n");
  ::chmod((dir.path + "/held").c_str(), 0755);
  start(full_colour);
  type("sh held pendrix.cfg");
  ASSERT_TRUE(wait_for([&] { return !read_file(marker).empty(); })) << "the scan never reached its hold\n"
                                                                    << screen();
  EXPECT_EQ(pane_state(), "1 0\n");
  tmux("resize-window -t main -x 60 -y 20");
  ASSERT_TRUE(wait_for([&] { return tmux("display -p -t main '#{pane_width} #{pane_height}'") == "60 20\n"; }));
  ::unlink(marker.c_str());
  ASSERT_TRUE(wait_for([&] { return run_ended(); })) << screen();
  EXPECT_TRUE(std::regex_search(screen(), std::regex("(^|\n)exit=0\n\\$$"))) << screen();
  EXPECT_EQ(pane_state(), "0 1\n");
  EXPECT_EQ(undated(read_file(report)), unseen);
#endif
}

// A scan has no pause, so its screen is read from the bytes it sent: they
// are played again into a second window, up to where the program shows the
// cursor again, the first step of giving the terminal back (curses then
// blanks the last row before it leaves the alternate screen). The listed file's name holds control bytes, an escape
// sequence that would set the window title among them.
TEST_F(Terminal, ScanShowsTheStatusPanel) {
  const std::string name = "x\x1b]2;owned\x07\x0e\x9b\x7fy";
  write_file(dir.path + "/out/" + name, std::string(1234, 'p'));
  write_file(dir.path + "/out/01F40064.HLO", "^" + name + "\r\n");
  ::mkdir((dir.path + "/netmail").c_str(), 0755);
  write_file(dir.path + "/pendrix.cfg",
             "OUTBOUND " + dir.path + "/out\r\nMAINAKA 2:500/1\r\nASCFILE " + dir.path +
                 "/hold.txt\r\nMAXZONE 4\r\nBMODE K\r\nNETMAIL " + dir.path +
                 "/netmail\r\nNETLIMF 1\r\nNETLIMK 2000\r\n");
  start(full_colour);
  std::string raw = dir.path + "/raw.out";
  tmux("pipe-pane -t main 'cat >> \"" + raw + "\"'");
  // Quiet: the report's text after the run would scroll the pane.
  type("./r -q pendrix.cfg");
  ASSERT_TRUE(wait_for([&] { return run_ended(); })) << screen();
  EXPECT_EQ(lines_of(screen()), (std::vector<std::string>{"$ ./r -q pendrix.cfg", "exit=0", "$"}));
  EXPECT_EQ(pane_state(), "0 1\n");
  const std::string leave = "\x1b[?1049l";
  ASSERT_TRUE(wait_for([&] { return read_file(raw).find(leave) != std::string::npos; }));
  tmux("pipe-pane -t main");
  std::string bytes = read_file(raw);
  bytes = bytes.substr(0, bytes.rfind("\x1b[?25h", bytes.rfind(leave)));
  for (const char* control : {"\x1b]", "\x07", "\x0e"}) {
    EXPECT_EQ(bytes.find(control), std::string::npos) << "a control byte of the name reached the terminal";
  }
  EXPECT_NE(tmux("display -p -t main '#{pane_title}'"), "owned\n");
  write_file(dir.path + "/replay.out", bytes);
  tmux("new-window -d -t main -c '" + dir.path +
       "' -n replay \"cat replay.out; touch replayed; exec sleep 600\"");
  ASSERT_TRUE(wait_for([&] { return exists(dir.path + "/replayed"); }));

  pane_cells shown = cells("main:replay");
  picture want = top_part(false, shown_date(shown));
  paint_panel_frame(want);
  paint(want, 13, 21, "2", 7);
  paint(want, 17, 22, "   4", 15);
  paint(want, 13, 23, "2:500/1.0", 7);
  paint(want, 49, 23, "KiloBytes", 14);
  paint(want, 37, 21, "TIC", 14);
  paint(want, 49, 21, "MAIL", 14);
  paint(want, 37, 23, "SEPAR:", 14);
  paint(want, 44, 23, " 5", 15);
  paint(want, 61, 21, "NETMAIL", 14);
  paint(want, 69, 21, "    1", 15);
  paint(want, 75, 21, "File", 7);
  paint(want, 69, 23, " 2000", 15);
  paint(want, 75, 23, "K", 7);
  // The progress fields as the last pass (zone 3's point directories, not
  // there) left them, the listed file's, and the one notice's address.
  paint(want, 15, 10, "         3", 15);
  paint(want, 15, 16, name, 7);
  paint(want, 15, 17, "         1", 15);
  paint(want, 15, 18, "      1234", 15);
  paint(want, 40, 10, "Netmail to :", 7);
  paint(want, 53, 10, "   2", 15);
  paint(want, 53, 11, " 500", 15);
  paint(want, 53, 12, " 100", 15);
  paint(want, 53, 13, "   0", 15);
  EXPECT_EQ(screen_differences(shown, want, full_colour), "");
  EXPECT_NE(tmux("display -p -t main:replay '#{pane_title}'"), "owned\n");
}

// The report's bytes as the terminal text must show them, by hand: the
// frame and banner characters in UTF-8, or as + - | . without it; plain
// ASCII as it is. Line ends and trailing blanks go.
std::vector<std::string> report_as_text(const std::string& report, bool utf8) {
  static const std::map<uint8_t, std::pair<const char*, const char*>> frame = {
      {0xB3, {"│", "|"}}, {0xC4, {"─", "-"}}, {0xDA, {"┌", "+"}}, {0xBF, {"┐", "+"}},
      {0xC0, {"└", "+"}}, {0xD9, {"┘", "+"}}, {0xC2, {"┬", "+"}}, {0xC1, {"┴", "+"}},
      {0xC3, {"├", "+"}}, {0xB4, {"┤", "+"}}, {0xC5, {"┼", "+"}}, {0xFA, {"·", "."}},
  };
  std::vector<std::string> out;
  for (size_t at = 0; at + 80 <= report.size(); at += 80) {
    EXPECT_EQ(report.substr(at + 78, 2), "\r\n");
    std::string raw = report.substr(at, 78);
    raw.erase(raw.find_last_not_of(' ') + 1);
    std::string line;
    for (char c : raw) {
      auto byte = static_cast<uint8_t>(c);
      auto it = frame.find(byte);
      if (it != frame.end()) {
        line += utf8 ? it->second.first : it->second.second;
      } else {
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "no expectation for byte " << int(byte);
        line += c;
      }
    }
    out.push_back(line);
  }
  return out;
}

// After a run on a terminal the shell gets the report as text, then a line
// for each notice; a dry run says what it would have written, and quiet
// leaves the text out.
TEST_F(Terminal, ReportAsTextAfterTheRun) {
  ASSERT_EQ(std::system(("cp -r '" PENDRIX_SOURCE_DIR "/examples' '" + dir.path + "/examples'").c_str()), 0);
  write_file(dir.path + "/examples/r", read_file(dir.path + "/r"));
  ::chmod((dir.path + "/examples/r").c_str(), 0755);
  const std::string netmail = dir.path + "/build/example/netmail";
  const std::string report = dir.path + "/build/example/hold.txt";
  const std::vector<std::string> notices = {
      "poll notice 2.msg to 2:500/100 (files 6 >= 3)",
      "poll notice 3.msg to 2:500/100.3 (files 3 >= 3)",
  };
  // The findings follow under their heading, each line as the 80 columns
  // of the terminal wrap it.
  std::vector<std::string> findings = {"", "Findings:"};
  for (std::string line : {"  - outbound/00c8fffe.th2: 1187 bytes that no flow file lists: nothing will send them",
                           "  2:500/100 ../files/attach/agenda.txt: listed in outbound/01f40064.hlo, is missing: "
                           "it will never be sent"}) {
    for (; line.size() > 80; line.erase(0, 80)) findings.push_back(line.substr(0, 80));
    findings.push_back(line);
  }
  auto with_findings = [&](std::vector<std::string> lines) {
    lines.insert(lines.end(), findings.begin(), findings.end());
    return lines;
  };
  // A real run says where the report and the notices went.
  std::vector<std::string> written = {"hold report written to ../build/example/hold.txt"};
  written.insert(written.end(), notices.begin(), notices.end());
  written.push_back("poll notices written to ../build/example/netmail");
  terminal_kind c_locale = full_colour;
  c_locale.lang = "C";
  c_locale.utf8 = false;
  const struct {
    const terminal_kind& kind;
    const char* options;
    std::vector<std::string> after;  // the lines after the report's
    bool text;
    const char* config = "pendrix.cfg";
    int status = 0;
  } cases[] = {
      {full_colour, "", with_findings(written), true},
      {c_locale, "", with_findings(written), true},
      {full_colour, "-n ",
       with_findings({"would write the hold report ../build/example/hold.txt", "would write " + notices[0],
                      "would write " + notices[1]}),
       true},
      {full_colour, "--quiet ", {}, false},
      // A report the run could not write is not one a dry run would write.
      {full_colour, "-n ",
       [&] {
         std::vector<std::string> lines = with_findings({"would write " + notices[0], "would write " + notices[1]});
         lines.push_back("pendrix: cannot write the hold report '/nowhere/h': No such file or directory");
         return lines;
       }(),
       true, "noreport.cfg", 1},
  };
  {
    std::string config = read_file(dir.path + "/examples/pendrix.cfg");
    config = std::regex_replace(config, std::regex("\nASCFILE[^\n]*"), "\nASCFILE /nowhere/h");
    write_file(dir.path + "/examples/noreport.cfg", config);
  }
  // The date line holds the time of each run.
  auto undated = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      line = std::regex_replace(line, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}$"),
                                "(date)");
    }
    return lines;
  };
  std::string last_report;  // a dry run writes none: the one before stands in
  for (const auto& c : cases) {
    std::string what = std::string(c.kind.what) + " " + c.options;
    bool dry = std::string(c.options) == "-n ";
    ASSERT_EQ(std::system(("rm -rf '" + dir.path + "/build' && mkdir -p '" + netmail + "'").c_str()), 0);
    start(c.kind, 80, 40);
    type("cd examples && clear");
    ASSERT_TRUE(wait_for([&] { return screen() == "$"; })) << screen();
    std::string command = std::string("./r ") + c.options + c.config;
    type(command);
    ASSERT_TRUE(wait_for([&] { return run_ended(); })) << what << "\n" << screen();
    std::vector<std::string> want{"$ " + command};
    if (c.text) {
      if (!dry) last_report = read_file(report);
      ASSERT_TRUE(!last_report.empty() && last_report.size() % 80 == 0) << what;
      std::vector<std::string> text = report_as_text(last_report, c.kind.utf8);
      want.insert(want.end(), text.begin(), text.end());
    }
    EXPECT_EQ(exists(report), !dry) << what;
    want.insert(want.end(), c.after.begin(), c.after.end());
    want.push_back("exit=" + std::to_string(c.status));
    want.push_back("$");
    EXPECT_EQ(undated(lines_of(screen())), undated(want)) << what;
  }
}

}  // namespace
}  // namespace pendrix::test
