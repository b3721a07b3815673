#include "tools/mksfx/pe/manifest.h"

#include <stdint.h>
#include <string.h>

namespace mksfx {

namespace {

const char kElement[] = "requestedExecutionLevel";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the element's start tag begins ("<" or "<prefix:"), or npos.  The
// name must stand whole: not in an end tag, not as part of a longer name.
size_t NextStartTag(const std::string &m, size_t from) {
  for (size_t at = m.find(kElement, from); at != std::string::npos; at = m.find(kElement, at + 1)) {
    size_t end = at + strlen(kElement);
    if (end >= m.size() || !(IsBlank(m[end]) || m[end] == '/' || m[end] == '>')) continue;
    size_t open = at;
    while (open > 0 && m[open - 1] != '<' && m[open - 1] != '>' && !IsBlank(m[open - 1]) &&
           m[open - 1] != '/')
      --open;
    if (open == 0 || m[open - 1] != '<') continue;
    if (open != at && m[at - 1] != ':') continue;  // a prefix ends with ':'
    return at;
  }
  return std::string::npos;
}

// Where the value of the one element's level attribute is: its first
// character at *value, *length of them, inside its quotes.
bool FindLevel(const std::string &m, size_t *value, size_t *length) {
  size_t at = NextStartTag(m, 0);
  if (at == std::string::npos || NextStartTag(m, at + 1) != std::string::npos) return false;
  size_t tagEnd = m.find('>', at);
  if (tagEnd == std::string::npos) return false;
  // The attribute "level", its value in single or double quotes.
  for (size_t p = m.find("level", at); p != std::string::npos && p < tagEnd;
       p = m.find("level", p + 1)) {
    if (!IsBlank(m[p - 1])) continue;
    size_t q = p + 5;
    while (q < tagEnd && IsBlank(m[q])) ++q;
    if (q >= tagEnd || m[q] != '=') continue;
    ++q;
    while (q < tagEnd && IsBlank(m[q])) ++q;
    if (q >= tagEnd || (m[q] != '"' && m[q] != '\'')) return false;
    size_t close = m.find(m[q], q + 1);
    if (close == std::string::npos || close > tagEnd) return false;
    *value = q + 1;
    *length = close - q - 1;
    return true;
  }
  return false;
}

}  // namespace

bool IsExecutionLevel(const std::string &level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool SetExecutionLevel(std::string &manifest, const std::string &level) {
  size_t value, length;
  if (!FindLevel(manifest, &value, &length)) return false;
  manifest.replace(value, length, level);
  return true;
}

std::string ExecutionLevelOf(const std::string &manifest) {
  std::string text = manifest;
  // UTF-16 (little-endian, as Windows writes it): its ASCII is all that
  // counts here.
  if (text.size() >= 2 && (uint8_t)text[0] == 0xFF && (uint8_t)text[1] == 0xFE) {
    std::string narrow;
    for (size_t i = 2; i + 1 < text.size(); i += 2)
      narrow += text[i + 1] == 0 && (uint8_t)text[i] < 0x80 ? text[i] : '?';
    text = narrow;
  }
  for (size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open)) {
    size_t close = text.find("-->", open + 4);
    text.erase(open, close == std::string::npos ? std::string::npos : close + 3 - open);
  }
  size_t value, length;
  return FindLevel(text, &value, &length) ? text.substr(value, length) : "";
}

}  // namespace mksfx
