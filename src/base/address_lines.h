// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration lines that hold addresses (MAINAKA, BUNDLE, NAME),
// read word by word: blanks and tabs, one or many, stand between words.
#pragma once
#include "base/addr.h"

namespace pendrix {

// The next word of text from *pos on: blanks and tabs skipped, then the
// characters up to the next blank, tab or the end; its place in *from and
// *length, and *pos after it. False when no word is left.
bool next_word(const char* text, int* pos, int* from, int* length);

// The address of the next word of a BUNDLE line's text after the keyword;
// false when no word is left or the word is no address (see read_addr).
bool next_bundle_address(const char* text, int* pos, fido_addr* out);

// A NAME shows at most this many characters.
inline constexpr int name_line_max = 14;
// Stored line i read as a NAME line: its address and the name as the
// report shows it (out[name_line_max + 1], every "_" a blank); false when
// it is none, holds no address that can be read, or names nobody.
bool name_line(int i, fido_addr& addr, char* out);

// The word of stored line i that stands for an address and is none: the
// value of the first MAINAKA line, the address of a NAME line, any word of
// a BUNDLE line. Its text and length; false when the line has none such.
bool bad_address(int i, const char** word, int* length);

}  // namespace pendrix
