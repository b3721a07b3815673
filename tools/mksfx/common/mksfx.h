// mksfx, the builder: shared types, the failure convention and byte helpers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace mksfx {

typedef std::vector<uint8_t> Bytes;

// The exit codes, as --help documents them.
enum ExitCode {
  kExitOk = 0,
  kExitDamaged = 1,  // --test found damage; --list/--test: not a self-extractor
  kExitUsage = 2,    // bad command line
  kExitRefused = 3,  // the input cannot go into a self-extractor, or is damaged
  kExitSystem = 4,   // a file could not be read or written; no stub
};

// Every failure ends the command: main prints the message on stderr and
// exits with the code.  Whatever was being written is removed on the way.
struct Failure {
  int exitCode;
  std::string message;
};

[[noreturn]] void Fail(int exitCode, const std::string &message);
// A failed system call on path: the message ends with strerror(errno).
[[noreturn]] void FailSystem(const std::string &what, const std::string &path);

inline uint16_t GetU16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void SetU16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void SetU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
inline void AppendU16(Bytes &b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void AppendU32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
inline void AppendText(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::string Hex(uint32_t value, int digits = 8);
// A count with its noun in the right number: "1 entry", "2 entries".
std::string Counted(uint64_t count, const char *one, const char *many);
// A name or text for messages: printable ASCII as it is, other bytes as \xNN.
std::string Printable(const std::string &text);
// The same for a terminal that reads UTF-8 (utf8), a text in UTF-8: its
// characters beyond ASCII as they are, but for those that a terminal takes
// for commands or that reorder or break the text (the C1 controls, the
// marks of bidirectional text, the line and paragraph separators), whose
// bytes are escaped like any byte that is not part of a character.
// Without utf8, as Printable.
std::string PrintableText(const std::string &text, bool utf8);
// The length of the UTF-8 character at text[at] (1 to 4), its code point
// in *character; 0 when the bytes there are not UTF-8.
size_t Utf8Character(const std::string &text, size_t at, uint32_t *character);
// UTF-8 as UTF-16; false for bytes that are not UTF-8.
bool Utf8ToUtf16(const std::string &text, std::u16string *out);

uint32_t Crc32(uint32_t crc, const void *data, size_t size);

}  // namespace mksfx
