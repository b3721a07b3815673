// mksfx, the builder: the failure convention, the helpers for messages and
// the CRC-32 that every part of the builder shares.
#include "tools/mksfx/common/mksfx.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

namespace mksfx {

void Fail(int exitCode, const std::string &message) { throw Failure{exitCode, message}; }

void FailSystem(const std::string &what, const std::string &path) {
  Fail(kExitSystem, what + " " + path + ": " + strerror(errno));
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Counted(uint64_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

namespace {

void AppendEscaped(std::string &out, unsigned char c) {
  char escaped[8];
  snprintf(escaped, sizeof escaped, "\\x%02X", c);
  out += escaped;
}

// Characters beyond ASCII that a terminal takes for commands, or that
// reorder or break the text around them: the C1 controls, the marks and
// embeddings of bidirectional text, the line and paragraph separators.
bool Disturbs(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Printable(const std::string &text) { return PrintableText(text, false); }

std::string PrintableText(const std::string &text, bool utf8) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += (char)c;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x80 && utf8) {
      uint32_t character;
      size_t length = Utf8Character(text, i, &character);
      if (length > 0 && !Disturbs(character)) {
        out.append(text, i, length);
      } else {
        // Every byte of such a character escaped, or a byte that is not
        // part of one.
        length = length > 0 ? length : 1;
        for (size_t k = 0; k < length; ++k) AppendEscaped(out, (unsigned char)text[i + k]);
      }
      i += length;
      continue;
    } else {
      AppendEscaped(out, c);
    }
    ++i;
  }
  return out;
}

uint32_t Crc32(uint32_t crc, const void *data, size_t size) {
  const Bytef *p = (const Bytef *)data;
  while (size > 0) {
    uInt piece = size > 0x40000000 ? 0x40000000 : (uInt)size;
    crc = (uint32_t)crc32(crc, p, piece);
    p += piece;
    size -= piece;
  }
  return crc;
}

size_t Utf8Character(const std::string &text, size_t at, uint32_t *character) {
  uint8_t b = (uint8_t)text[at];
  uint32_t c;
  size_t length;
  if (b < 0x80) {
    c = b, length = 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    c = b & 0x1F, length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    c = b & 0x0F, length = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    c = b & 0x07, length = 4;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    uint8_t next = (uint8_t)text[at + k];
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  *character = c;
  return length;
}

bool Utf8ToUtf16(const std::string &text, std::u16string *out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    size_t length = Utf8Character(text, i, &c);
    if (length == 0) return false;
    if (c >= 0x10000) {
      out->push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back((char16_t)c);
    }
    i += length;
  }
  return true;
}

}  // namespace mksfx
