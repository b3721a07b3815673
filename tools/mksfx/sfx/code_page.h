// The texts of the text block in the Windows code page the self-extractor
// shows them in.  The author writes UTF-8; the program reads bytes of one
// ANSI code page, chosen at build time.
#pragma once

#include <string>

namespace mksfx {

const unsigned kDefaultCodePage = 1252;

// The code pages the builder converts to, for messages.
extern const char kKnownCodePages[];
bool IsKnownCodePage(unsigned codePage);

// text (UTF-8) in codePage, character by character and never by best fit:
// a character the code page cannot hold, or holds only as another one (a
// look-alike such as "." for U+FF0E, or a decomposed form), is refused
// (kExitRefused), the message naming each such character as U+XXXX and
// field.  Text that is not UTF-8 is a usage error.
std::string ToCodePage(const std::string &text, unsigned codePage, const std::string &field);

}  // namespace mksfx
