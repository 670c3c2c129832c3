// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/check.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/addr.h"
#include "base/address_lines.h"
#include "base/config.h"
#include "base/config_problems.h"
#include "base/filebox_lines.h"
#include "base/problems.h"
#include "base/routes.h"
#include "base/text.h"
#include "output/hold_report.h"
#include "output/output_path.h"
#include "output/poll_notice.h"
#include "run/program.h"
#include "scan/fileboxes.h"
#include "scan/outbound_check.h"

namespace pendrix {

namespace {

// The value column of one line of the listing. A BUNDLE line of the
// longest kind gives a few thousand characters; what goes beyond is cut.
std::array<char, 4 * config_max_line> value;
// Number of characters in value before its end mark. value_add keeps it at value.size() - 1 or
// less, so there is always room for the end mark.
int value_length;

// Needed before each new line of the listing: value_add only appends and put does not empty the
// buffer, so without it the text of the line before would be printed again.
void value_clear() {
  value[0] = '\0';
  value_length = 0;
}

void value_add(const char* format, ...) __attribute__((format(printf, 1, 2)));
void value_add(const char* format, ...) {
  // The room includes the end mark, so a room of 1 means that the buffer is full and the new text
  // is dropped.
  int room = static_cast<int>(value.size()) - value_length;
  if (room <= 1) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(value.data() + value_length, static_cast<size_t>(room), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, not what it stored. With a room of
  // 10, a text of 4 adds 4, while a text of 25 is cut and adds 9. A negative result, an error,
  // leaves the length as it was.
  if (n > 0) value_length += n < room ? n : room - 1;
}

// format_addr leaves its text in the shared scratch buffer, so it is copied into value at once,
// before another address is formatted there.
void value_addr(const fido_addr& addr) {
  format_addr(addr);
  value_add("%s", scratch.data());
}

// One line of the listing: the keyword, the value as used, where it came from.
// The value and its origin come from the configuration: their control
// bytes are shown escaped, not sent to the terminal.
void put(const char* keyword, const char* origin) {
  // Leaves four bytes of output for each byte that value can hold, so the two sizes must change
  // together.
  static std::array<char, 4 * 4 * config_max_line> shown_value;
  static std::array<char, 4 * 256> shown_origin;
  escape_controls(value.data(), shown_value.data(), static_cast<int>(shown_value.size()));
  escape_controls(origin, shown_origin.data(), static_cast<int>(shown_origin.size()));
  // NOTICEDAYS fills the keyword column; a blank keeps it apart.
  std::printf("%-9s %-32s %s\n", keyword, shown_value.data(), shown_origin.data());
}

// A range test on the keyword numbers: it holds only while kw_netlimf to kw_netflag stay next to
// each other. A keyword inserted between them would count as one that needs NETMAIL.
bool netmail_only(int k) { return k >= kw_netlimf && k <= kw_netflag; }

// Where a setting came from: its line, or its default.
void put_setting(int k) {
  int i = config_find(config_keywords[k]);
  char origin[32] = "default";
  const char* word = nullptr;
  int length = 0;
  // A MAINAKA line whose address cannot be read counts as not set, so its origin stays "default".
  // sets_nothing lists that line as ignored, with the bad word.
  bool unread = i >= 0 && k == kw_mainaka && bad_address(i, &word, &length);
  // Without NETMAIL, the keywords that depend on it show "default" even when they have a line,
  // which put_ignored_lines then reports.
  if (i >= 0 && !unread && (!netmail_only(k) || settings.netmail_on)) {
    std::snprintf(origin, sizeof origin, "line %d", config_line_number(i));
  }
  put(config_keywords[k], origin);
}

void value_path(const char* path) { value_add("%s", path[0] != '\0' ? path : "(empty)"); }

void value_limit(int32_t limit, uint8_t bit, const char* keyword) {
  // The unreadable bit is tested first, so that the configuration's own text is shown instead of
  // the number in limit. After that only -1 means no limit; a limit of 0 is printed as 0.
  if ((settings.unreadable_limits & bit) != 0) {
    value_add("not used: '%s'", config_value(keyword));
  } else if (limit == -1) {
    value_add("-1 (no limit)");
  } else {
    value_add("%d", static_cast<int>(limit));
  }
}

void put_settings() {
  for (int k = 0; k < setting_count; ++k) {
    value_clear();
    // Each case only fills value; put_setting prints it after the switch. A keyword without a case
    // falls to the default and would be shown with the metrics path, so a new setting needs its
    // own case.
    switch (k) {
      case kw_outbound: value_path(settings.outbound.data()); break;
      case kw_mainaka: value_addr(main_aka); break;
      case kw_ascfile: value_path(settings.ascfile.data()); break;
      case kw_mainzone: value_add("%d", settings.mainzone); break;
      case kw_domain: value_add("%s", settings.domain ? "on" : "off"); break;
      case kw_ticfile: value_add("%s", settings.ticfile ? "on" : "off"); break;
      case kw_mailfile: value_add("%s", settings.mailfile ? "on" : "off"); break;
      case kw_packets: value_add("%s", settings.packets ? "on" : "off"); break;
      case kw_separate: value_add("%d", settings.separate); break;
      case kw_sysop: value_add("%s", settings.sysop.data()); break;
      case kw_sysname: value_add("%s", settings.sysname.data()); break;
      case kw_maxzone: value_add("%d", settings.maxzone); break;
      case kw_bmode:
        // A blank stands in for a unset letter, since a zero character would end the string there
        // and hide the rest. A byte_unit of 1 gives "(1 byte)", 1024 gives "(1024 bytes)".
        value_add("%c (%d byte%s)", settings.unit_letter != '\0' ? settings.unit_letter : ' ',
                  static_cast<int>(settings.byte_unit), settings.byte_unit == 1 ? "" : "s");
        break;
      case kw_lookers:
        if (settings.lookers_unreadable) {
          value_add("not used: '%s'", config_value("LOOKERS"));
        } else if (settings.lookers == 0) {
          value_add("as the machine needs");
        } else {
          value_add("%d", settings.lookers);
        }
        break;
      case kw_netmail:
        if (settings.netmail_on) {
          value_path(settings.netmail.data());
        } else {
          value_add("(none: no poll notices)");
        }
        break;
      case kw_netlimf: value_limit(settings.netlimf, limit_bit_f, "NETLIMF"); break;
      case kw_netlimd: value_limit(settings.netlimd, limit_bit_d, "NETLIMD"); break;
      case kw_netlimk: value_limit(settings.netlimk, limit_bit_k, "NETLIMK"); break;
      case kw_fileboxes:
        value_add("%s", settings.fileboxes[0] != '\0' ? settings.fileboxes.data() : "(none)");
        break;
      case kw_aso: value_add("%s", settings.aso[0] != '\0' ? settings.aso.data() : "(none)"); break;
      case kw_busyhours:
        if (settings.busyhours == 0) {
          value_add("0 (never)");
        } else {
          value_add("%d", static_cast<int>(settings.busyhours));
        }
        break;
      case kw_netflag:
        // Each word brings its own trailing blank, so the number follows directly. With no bit
        // set, the value is just "(0000)".
        for (const netflag_word& w : netflag_words) {
          if ((settings.msg_attr & w.bit) != 0) value_add("%s ", w.word);
        }
        value_add("(%04X)", settings.msg_attr);
        break;
      case kw_noticedays:
        if (settings.noticedays_unreadable) {
          value_add("not used: '%s'", config_value("NOTICEDAYS"));
        } else if (settings.noticedays == 0) {
          value_add("0 (a notice every run)");
        } else {
          value_add("%d", settings.noticedays);
        }
        break;
      case kw_statefile:
        value_path(settings.statefile.data());
        break;
      default:  // METRICS
        if (settings.metrics[0] != '\0') {
          value_path(settings.metrics.data());
        } else {
          value_add("(none: no metrics file)");
        }
        break;
    }
    put_setting(k);
  }
}

// A BUNDLE line's target and members; false when it has no member.
bool bundle_value(const char* line) {
  int pos = 0;
  fido_addr addr;
  // The 6 skips the word BUNDLE. pos carries the reading place from call to call: the first
  // address is the target, and the loop below takes the members from there on.
  if (!next_bundle_address(line + 6, &pos, &addr)) return false;
  value_addr(addr);
  value_add(" <-");
  bool any = false;
  while (next_bundle_address(line + 6, &pos, &addr)) {
    value_add(" ");
    value_addr(addr);
    any = true;
  }
  // On false, value may already hold the target and the arrow, so callers must clear it before
  // they print anything else.
  return any;
}

// The line of an earlier NAME line for the same address, or 0.
int named_before(int i, const fido_addr& addr) {
  fido_addr other;
  char name[16];
  // Only lines before i are searched, so the first NAME line for an address counts and later ones
  // are repeats.
  for (int j = 0; j < i; ++j) {
    if (name_line(j, other, name) && same_addr(other, addr)) return config_line_number(j);
  }
  return 0;
}

// The position is not checked: it must be 0 to 4, and the order of the words must match
// flavour_position as read_filebox_line sets it.
const char* flavour_word(int position) {
  static constexpr const char* words[] = {"crash", "immediate", "direct", "normal", "hold"};
  return words[position];
}

// Prints these lines in the order of the configuration. One that sets nothing matches no branch
// and is left to put_ignored_lines, which gives the reason.
void put_name_and_bundle_lines() {
  static filebox_line box;
  for (int i = 0; i < config_line_count; ++i) {
    int k = line_keyword(config_line(i));
    char origin[32];
    std::snprintf(origin, sizeof origin, "line %d", config_line_number(i));
    // Cleared before the tests, because bundle_value writes into value while it is being tested.
    value_clear();
    fido_addr addr;
    char name[16];
    if (k == kw_bundle && bundle_value(config_line(i))) {
      put("BUNDLE", origin);
    } else if (k == kw_name && name_line(i, addr, name) && named_before(i, addr) == 0) {
      value_addr(addr);
      value_add(" %s", name);
      put("NAME", origin);
    } else if (const char* why = ""; k == kw_filebox && read_filebox_line(i, box, &why)) {
      value_addr(box.address);
      value_add(" %s (%s)", box.path, flavour_word(box.flavour_position));
      put("FILEBOX", origin);
    }
  }
}

// Why stored line i sets nothing, into why[size]; false when it sets something.
bool sets_nothing(int i, char* why, int size) {
  const char* line = config_line(i);
  int k = line_keyword(line);
  bool letter = (line[0] >= 'a' && line[0] <= 'z') || (line[0] >= 'A' && line[0] <= 'Z');
  fido_addr addr;
  char name[16];
  const char* word = nullptr;
  int length = 0;
  // The order of these tests picks the one reason shown when several apply. A line without a known
  // keyword must be caught first, since k is used as an index into config_keywords further down.
  if (k < 0) {
    std::snprintf(why, static_cast<size_t>(size), "%s",
                  line[0] == ' ' || line[0] == '\t' ? "begins with a blank"
                  : letter                          ? "unknown keyword"
                                                    : "no keyword");
  } else if (bad_address(i, &word, &length)) {
    // The word is cut at 30 characters to keep the reason whole: with the quotes and the rest it
    // takes 46 characters, within the 64 bytes that put_ignored_lines gives.
    std::snprintf(why, static_cast<size_t>(size), "'%.*s' is no address", length > 30 ? 30 : length, word);
  } else if (k == kw_bundle) {
    value_clear();
    if (bundle_value(line)) return false;
    std::snprintf(why, static_cast<size_t>(size), "a BUNDLE line with no member");
  } else if (k == kw_name) {
    if (!name_line(i, addr, name)) {
      std::snprintf(why, static_cast<size_t>(size), "a NAME line with no name");
    } else if (int before = named_before(i, addr); before != 0) {
      // The address is cut at 40 characters; the words after it take 18, which leaves 5 digits for
      // the line number in 64 bytes.
      format_addr(addr);
      std::snprintf(why, static_cast<size_t>(size), "%.40s is named by line %d", scratch.data(), before);
    } else {
      return false;
    }
  } else if (k == kw_filebox) {
    static filebox_line box;
    const char* what = "";
    if (read_filebox_line(i, box, &what)) return false;
    std::snprintf(why, static_cast<size_t>(size), "a FILEBOX line that names no box");
  } else if (int first = config_find(config_keywords[k]); first != i) {
    // config_find returned another line than i, so this one is a repeat. BUNDLE, NAME and FILEBOX
    // are handled above because they may occur many times.
    std::snprintf(why, static_cast<size_t>(size), "%s is set by line %d", config_keywords[k],
                  config_line_number(first));
  } else if (netmail_only(k) && !settings.netmail_on) {
    // Reached only by the line that config_find returns; a repeated NETLIMF line gets the reason
    // above, with or without NETMAIL.
    std::snprintf(why, static_cast<size_t>(size), "read only with a NETMAIL line");
  } else {
    return false;
  }
  return true;
}

void put_ignored_lines() {
  for (int i = 0; i < config_line_count; ++i) {
    char why[64];
    if (!sets_nothing(i, why, sizeof why)) continue;
    char origin[sizeof why + 32];
    std::snprintf(origin, sizeof origin, "line %d: %s", config_line_number(i), why);
    // sets_nothing may have left part of a BUNDLE line in value, so it is cleared only after that
    // call.
    value_clear();
    value_add("%s", config_line(i));
    put("ignored", origin);
  }
}

}  // namespace

int check_config(const char* config_path, const char* metrics) {
  // The configuration and the problem list are shared state; both are emptied so that nothing from
  // an earlier reading shows up in this listing or in the count.
  reset_config();
  clear_problems();
  if (!read_config(config_path)) {
    // Saved at once, since the calls that follow may change errno before the message is printed.
    int error = errno;
    static std::array<char, 4 * PATH_MAX> shown;
    escape_controls(config_path, shown.data(), static_cast<int>(shown.size()));
    std::fprintf(stderr, "pendrix: cannot open configuration file '%s': %s\n", shown.data(), std::strerror(error));
    return exit_usage;
  }
  // The same steps, in the same order, as a run takes before its scan,
  // and the same checks that the run makes as it goes.
  load_settings();
  note_config_problems();
  build_routes();
  check_outbound();
  check_hold_report_path();
  if (settings.netmail_on) check_netmail_dir(0);
  // The files that a run from the timer writes besides the report.
  if (settings.netmail_on && settings.noticedays > 0) check_output_path("state file", settings.statefile.data());
  // The path from the command line wins over METRICS, as it does in run_program.
  if (metrics == nullptr && settings.metrics[0] != '\0') metrics = settings.metrics.data();
  if (metrics != nullptr) check_output_path("metrics file", metrics);
  check_fileboxes();

  put_settings();
  put_name_and_bundle_lines();
  put_ignored_lines();
  // Facts about the boxes, not problems: they leave the status alone.
  for (int32_t i = 0; i < bad_box_lines(); ++i) {
    char text[NAME_MAX + 80];
    char path[PATH_MAX + NAME_MAX + 2];
    bad_box_text(i, text, sizeof text, path, sizeof path);
    std::printf("%s\n", text);
  }
  // Printed after the listing, when every check above has added its problems; the count below is
  // taken from the same list.
  print_problems(stdout);
  int count = problem_count();
  if (count == 0) {
    std::printf("no problems found\n");
  } else {
    std::printf("%d problem%s found\n", count, count == 1 ? "" : "s");
  }
  // run_program passes this through finish_stdout, which turns exit_ok into exit_failure when the
  // listing could not be written out.
  return count == 0 ? exit_ok : exit_failure;
}

}  // namespace pendrix
