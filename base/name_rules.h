// The rules an entry's name must pass before anything is written under it:
// one list for the program, which judges the UTF-16 form it hands to the
// file system, and for the builder, which judges the stored bytes (UTF-8
// or a code page).  Names are walked a unit at a time; every unit the rules
// look for is ASCII (or, for the superscript device numbers, Latin-1), so
// no unit of a multi-unit character is ever taken for one.
//
// A name is a path of parts separated by "/" or "\".  One leading
// separator is allowed (and dropped where the name is used).  Refused:
// - a second leading separator (a network path), a ":" anywhere (a drive,
//   or an alternate data stream), control characters and * ? " < > |;
// - a part ending in a dot or a space, which Windows drops from the end of
//   every part, so the file would be made under another name (and ".." or
//   "." would climb or stay): this also covers every parent-folder form;
// - a part naming a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and
//   LPT0-9 (and COM and LPT with a superscript 1, 2 or 3), in any case,
//   alone or before an extension, spaces before the extension ignored.
// Empty parts (two separators in a row inside the name, or the one a
// folder's trailing separator leaves) are not refused.
#pragma once

#include <stddef.h>

enum class NameFault {
  None,
  NetworkPath,         // two leading separators
  Colon,               // a drive letter, or another ":"
  ForbiddenCharacter,  // a control character or one of * ? " < > |
  TrailingDotOrSpace,  // a part ending in a dot or a space
  DeviceName,          // a part naming a device
};

namespace name_rules {

inline unsigned Unit(char c) { return (unsigned char)c; }
inline unsigned Unit(char16_t c) { return c; }

template <typename C>
bool IsSeparator(C c) {
  return Unit(c) == '/' || Unit(c) == '\\';
}

inline unsigned Upper(unsigned c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// True when begin..end spells word (upper-case ASCII) in any case.
template <typename C>
bool Spells(const C *begin, const C *end, const char *word) {
  for (; begin < end; ++begin, ++word)
    if (!*word || Upper(Unit(*begin)) != (unsigned char)*word) return false;
  return !*word;
}

// The number after COM or LPT: one digit, or a superscript 1, 2 or 3 (one
// Latin-1 unit, or its two-byte UTF-8 form in a byte name).
template <typename C>
bool IsDeviceNumber(const C *begin, const C *end) {
  auto superscript = [](unsigned c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
  if (end - begin == 1) {
    unsigned c = Unit(*begin);
    return (c >= '0' && c <= '9') || superscript(c);
  }
  return sizeof(C) == 1 && end - begin == 2 && Unit(begin[0]) == 0xC2 &&
         superscript(Unit(begin[1]));
}

template <typename C>
bool IsDeviceName(const C *begin, const C *end) {
  const C *stem = begin;
  while (stem < end && Unit(*stem) != '.') ++stem;
  while (stem > begin && Unit(stem[-1]) == ' ') --stem;
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *device : kDevices)
    if (Spells(begin, stem, device)) return true;
  if (stem - begin < 4) return false;
  return (Spells(begin, begin + 3, "COM") || Spells(begin, begin + 3, "LPT")) &&
         IsDeviceNumber(begin + 3, stem);
}

template <typename C>
NameFault PartFault(const C *begin, const C *end) {
  for (const C *p = begin; p < end; ++p) {
    unsigned c = Unit(*p);
    if (c == ':') return NameFault::Colon;
    if (c < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return NameFault::ForbiddenCharacter;
  }
  if (begin < end && (Unit(end[-1]) == '.' || Unit(end[-1]) == ' '))
    return NameFault::TrailingDotOrSpace;
  if (IsDeviceName(begin, end)) return NameFault::DeviceName;
  return NameFault::None;
}

}  // namespace name_rules

// The first fault of the name of `length` units at `name`, or None.
template <typename C>
NameFault EntryNameFault(const C *name, size_t length) {
  using namespace name_rules;
  const C *p = name, *end = name + length;
  if (p < end && IsSeparator(*p)) ++p;
  if (p < end && IsSeparator(*p)) return NameFault::NetworkPath;
  while (p < end) {
    const C *part = p;
    while (p < end && !IsSeparator(*p)) ++p;
    NameFault fault = PartFault(part, p);
    if (fault != NameFault::None) return fault;
    if (p < end) ++p;
  }
  return NameFault::None;
}
