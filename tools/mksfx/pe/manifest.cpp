#include "tools/mksfx/pe/manifest.h"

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

}  // namespace

bool IsExecutionLevel(const std::string &level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool SetExecutionLevel(std::string &manifest, const std::string &level) {
  size_t at = NextStartTag(manifest, 0);
  if (at == std::string::npos || NextStartTag(manifest, at + 1) != std::string::npos) return false;
  size_t tagEnd = manifest.find('>', at);
  if (tagEnd == std::string::npos) return false;
  // The attribute "level", its value in single or double quotes.
  for (size_t p = manifest.find("level", at); p != std::string::npos && p < tagEnd;
       p = manifest.find("level", p + 1)) {
    if (!IsBlank(manifest[p - 1])) continue;
    size_t q = p + 5;
    while (q < tagEnd && IsBlank(manifest[q])) ++q;
    if (q >= tagEnd || manifest[q] != '=') continue;
    ++q;
    while (q < tagEnd && IsBlank(manifest[q])) ++q;
    if (q >= tagEnd || (manifest[q] != '"' && manifest[q] != '\'')) return false;
    size_t close = manifest.find(manifest[q], q + 1);
    if (close == std::string::npos || close > tagEnd) return false;
    manifest.replace(q + 1, close - q - 1, level);
    return true;
  }
  return false;
}

}  // namespace mksfx
