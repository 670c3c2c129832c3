// SPDX-License-Identifier: GPL-2.0-or-later
// Text as a terminal or a script reads it, made from the program's CP437
// text and its addresses.
#pragma once
#include <cstdio>

#include "base/addr.h"

namespace pendrix {

// Converts `length` bytes of CP437 text into out, NUL-terminated and cut at
// a whole character where it does not fit; returns the bytes written. With
// `utf8` each byte becomes its PC glyph in UTF-8, otherwise the nearest
// plain ASCII character (the box lines as + - |). No control character
// comes out either way.
int cp437_to_text(const char* text, int length, bool utf8, char* out, int size);

// Writes text from the file system or a peer (a path, a mailer's words) to
// a terminal or a script: a control byte in it would be taken by the
// terminal as a command, so it shows as "?".
void print_printable(std::FILE* out, const char* text);

// An address as sysops write it, "2:500/100", with ".point" only for a
// point, into out (at least 32 bytes).
void short_addr_text(const fido_addr& addr, char* out, int size);

}  // namespace pendrix
