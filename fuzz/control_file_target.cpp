// SPDX-License-Identifier: GPL-2.0-or-later
// Control files, names and contents: the reading of a name as a busy,
// call, hold or try file must say yes to exactly the names of that shape,
// a hold must be no time or one after now, and the text of a try must stay
// printable and within the room it is given.
//
// The input: one byte of name length (at most 31), that many bytes of name,
// one byte of room for the try text (1 to 96), eight bytes of "now" (least
// significant first), then the rest as the file's contents.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "scan/control_files.h"

namespace pendrix::fuzz {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool hex(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }

// The kind a name has by its shape alone, written here from the rule
// rather than from the code: eight hex digits, a dot and one of four
// extensions in either case. -1 for any other name.
int shaped_kind(const char* name) {
  if (std::strlen(name) != 12 || name[8] != '.') return -1;
  for (int i = 0; i < 8; ++i) {
    if (!hex(name[i])) return -1;
  }
  char ext[4] = {lower(name[9]), lower(name[10]), lower(name[11]), '\0'};
  if (std::strcmp(ext, "bsy") == 0) return static_cast<int>(control_kind::busy);
  if (std::strcmp(ext, "csy") == 0) return static_cast<int>(control_kind::calling);
  if (std::strcmp(ext, "hld") == 0) return static_cast<int>(control_kind::hold);
  if (std::strcmp(ext, "try") == 0) return static_cast<int>(control_kind::last_try);
  return -1;
}

}  // namespace

int control_file_input(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t name_length = data[0] & 31u;
  ++data;
  --size;
  if (size < name_length + 9) return 0;
  char name[32];
  std::memcpy(name, data, name_length);
  name[name_length] = '\0';
  data += name_length;
  size -= name_length;
  int room = 1 + data[0] % 96;
  int64_t now = 0;
  for (int i = 8; i >= 1; --i) now = static_cast<int64_t>(static_cast<uint64_t>(now) << 8 | data[i]);
  data += 9;
  size -= 9;

  control_kind kind = control_kind::busy;
  bool named = control_name_kind(name, kind);
  int shape = shaped_kind(name);
  require(named == (shape >= 0), "a control file's name is taken exactly when it has the shape of one");
  if (named) require(static_cast<int>(kind) == shape, "the kind is the one its extension names");
  if (named) require(outbound_name(name), "a control file's name is an outbound name");

  // The contents in storage of their own length, so that a read past them
  // is seen.
  std::vector<char> text(data, data + size);
  int64_t held = hold_time(text.data(), static_cast<long>(text.size()), now);
  require(held == 0 || held > now, "a hold is none, or a time after now");

  std::vector<char> out(static_cast<size_t>(room), 'x');
  try_text(text.data(), static_cast<long>(text.size()), out.data(), room);
  require(terminated_within(out.data(), out.size()), "the try text ends within its room");
  for (const char* p = out.data(); *p != '\0'; ++p) {
    require(*p >= 0x20 && *p <= 0x7E, "the try text is printable");
  }
  return 0;
}

}  // namespace pendrix::fuzz
