// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/waiting_list_text.h"

#include <algorithm>
#include <cinttypes>
#include <string>

#include "base/node_pattern.h"
#include "output/hold_report.h"
#include "output/plain_text.h"
#include "scan/downlinks.h"
#include "scan/waiting_list.h"

namespace pendrix {

namespace {

// Prints the waiting files as a tree: a destination's address at the top, its flow files and lone
// files below it, and the files of a flow file one level deeper. waiting_entries picks and sorts
// what stands directly under the destinations, and files_by_source collects the deeper level.
// print_waiting_list joins the two and hands each entry to print_source or print_alone. Entries
// and groups hold only positions in waiting_sources() and waiting_files(), so those lists must
// stay unchanged until printing is done.
struct glyphs {
  const char* branch;  // an item with more after it
  const char* last;    // the last item
  const char* down;    // the line beside the children of an item with more after it
};
// Every glyph is three columns wide, as is the blank prefix used under a last entry, so the levels
// line up in both sets.
constexpr glyphs utf8_glyphs{"\u251C\u2500 ", "\u2514\u2500 ", "\u2502  "};
constexpr glyphs ascii_glyphs{"+- ", "+- ", "|  "};

void print_clean(std::FILE* out, const std::string& text) { print_printable(out, text.c_str()); }

// Ends the line itself; the caller has already written whatever stands before the action
// character. Size and age appear only for the states waiting and empty.
void print_file(std::FILE* out, const waiting_file& f) {
  std::fprintf(out, "%c ", f.action);
  print_clean(out, f.path);
  if (f.state == file_state::waiting || f.state == file_state::empty) {
    std::fprintf(out, ": %" PRIu64 " bytes, %d day%s, %s\n", f.size, static_cast<int>(f.days),
                 f.days == 1 ? "" : "s", file_state_name(f.state));
  } else {
    std::fprintf(out, ": %s\n", file_state_name(f.state));
  }
}

void print_source(std::FILE* out, const glyphs& g, const char* prefix, const waiting_source& s,
                  const std::vector<int32_t>& files) {
  print_clean(out, s.dir + "/" + s.name);
  std::fprintf(out, " (%s)\n", s.flavour);
  const auto& all = waiting_files();
  // The line about sent lines counts as one more child, so that no file takes the last glyph
  // before it. With 2 files and 3 sent lines, children is 3 and both files get the branch glyph;
  // with none sent it is 2 and the second file closes the tree.
  size_t children = files.size() + (s.sent > 0 ? 1 : 0);
  if (children == 0) {
    std::fprintf(out, "%s%snothing listed\n", prefix, g.last);
    return;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::fprintf(out, "%s%s", prefix, i + 1 == children ? g.last : g.branch);
    print_file(out, all[static_cast<size_t>(files[i])]);
  }
  if (s.sent > 0) {
    std::fprintf(out, "%s%s%" PRId32 " sent line%s left out\n", prefix, g.last, s.sent, s.sent == 1 ? "" : "s");
  }
}

void print_alone(std::FILE* out, const waiting_file& f) {
  if (f.kind == source_kind::request) {
    print_clean(out, f.path);
    std::fputs(" (file request): ", out);
    print_clean(out, f.names.empty() ? std::string("no names") : f.names);
    std::fputc('\n', out);
    return;
  }
  std::fputs("netmail packet ", out);
  print_file(out, f);
}

}  // namespace

std::vector<list_entry> waiting_entries() {
  std::vector<list_entry> entries;
  const auto& sources = waiting_sources();
  const auto& files = waiting_files();
  for (size_t i = 0; i < sources.size(); ++i) {
    // A source is entered even when no file belongs to it; print_source then says that nothing is
    // listed.
    if (node_shown(sources[i].destination)) entries.push_back({sources[i].destination, static_cast<int32_t>(i)});
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // Files with a source are passed over here, since they are printed below that source and would
    // otherwise appear twice.
    if (files[i].source < 0 && node_shown(files[i].destination)) {
      entries.push_back({files[i].destination, -1 - static_cast<int32_t>(i)});
    }
  }
  // In address order; a destination's flow files first, then its packets
  // and requests, each by its path rather than by the order of the listing.
  auto path_of = [&](int32_t item) {
    if (item < 0) return files[static_cast<size_t>(-1 - item)].path;
    const waiting_source& s = sources[static_cast<size_t>(item)];
    return s.dir + "/" + s.name;
  };
  // print_waiting_list finds a destination's entries by looking only at neighbours, so the address
  // must stay the first sort key.
  std::stable_sort(entries.begin(), entries.end(), [&](const list_entry& a, const list_entry& b) {
    int by_address = compare_addr(a.destination, b.destination);
    if (by_address != 0) return by_address < 0;
    if ((a.item < 0) != (b.item < 0)) return a.item >= 0;
    return path_of(a.item) < path_of(b.item);
  });
  return entries;
}

// Each source has a slot, even one without files or hidden by node_shown, so a source's number can
// index the result directly. Within a slot the files keep the order of waiting_files().
std::vector<std::vector<int32_t>> files_by_source() {
  std::vector<std::vector<int32_t>> by(waiting_sources().size());
  const auto& files = waiting_files();
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].source >= 0) by[static_cast<size_t>(files[i].source)].push_back(static_cast<int32_t>(i));
  }
  return by;
}

void print_waiting_list(std::FILE* out, bool utf8) {
  const glyphs& g = utf8 ? utf8_glyphs : ascii_glyphs;
  std::vector<list_entry> entries = waiting_entries();
  std::vector<std::vector<int32_t>> by = files_by_source();
  const auto& sources = waiting_sources();
  const auto& files = waiting_files();
  for (size_t i = 0; i < entries.size();) {
    // Entries from i up to, but not including, end share one address and go under one heading.
    size_t end = i;
    while (end < entries.size() && same_addr(entries[end].destination, entries[i].destination)) ++end;
    char to[32];
    char name[16];
    short_addr_text(entries[i].destination, to, sizeof to);
    std::fputs(to, out);
    if (find_downlink_name(entries[i].destination, name)) {
      // A CP437 character takes at most three bytes in UTF-8, so 49 bytes hold even sixteen of
      // them and the NUL.
      char text[16 * 3 + 1];
      cp437_to_text(name, static_cast<int>(std::char_traits<char>::length(name)), utf8, text, sizeof text);
      std::fprintf(out, " %s", text);
    }
    std::fputc('\n', out);
    for (size_t k = i; k < end; ++k) {
      bool last = k + 1 == end;
      std::fputs(last ? g.last : g.branch, out);
      int32_t item = entries[k].item;
      if (item >= 0) {
        // Below a last entry no line runs on to a next one, so its children are indented with
        // blanks.
        std::string prefix = last ? "   " : g.down;
        print_source(out, g, prefix.c_str(), sources[static_cast<size_t>(item)], by[static_cast<size_t>(item)]);
      } else {
        // Undoes the numbering of waiting_entries: file 4 was stored as -5, and -1 - (-5) is 4
        // again.
        print_alone(out, files[static_cast<size_t>(-1 - item)]);
      }
    }
    i = end;
  }
}

}  // namespace pendrix
