// The UTF-8 form of one Unicode code point, for the programs that run on a
// build or test machine (the host backend, the builder's Windows port);
// the stub itself leaves conversions to the system.
#pragma once

#include <stdint.h>

#include <string>

// Appends code point c (at most U+10FFFF) as one to four bytes.
inline void AppendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | c >> 6);
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | c >> 12);
    out += (char)(0x80 | (c >> 6 & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | c >> 18);
    out += (char)(0x80 | (c >> 12 & 0x3F));
    out += (char)(0x80 | (c >> 6 & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}
