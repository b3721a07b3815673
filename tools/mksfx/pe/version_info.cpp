#include "tools/mksfx/pe/version_info.h"

#include <string.h>

#include <vector>

#include "tools/mksfx/pe/resources.h"

namespace mksfx {

const char *const kVersionTextKeys[kVersionTextCount] = {
    "CompanyName",      "FileDescription", "FileVersion",    "LegalCopyright",
    "OriginalFilename", "ProductName",     "ProductVersion",
};

// Format notes.  Version information is a tree of blocks.  Each block is
// its total length, the length of its value (in bytes for binary values,
// in UTF-16 code units, terminator included, for texts), its type (0
// binary, 1 text), its key in UTF-16 with a terminator, then its value and
// its children, each starting at a 4-byte boundary.  The root block
// "VS_VERSION_INFO" holds the 52-byte fixed file information; its
// children are "StringFileInfo" (a table per language and code page, here
// "040904B0": US English, Unicode, holding one block per text) and
// "VarFileInfo" (its "Translation" value names that same pair).
namespace {

const uint16_t kBinary = 0;
const uint16_t kText = 1;
const uint32_t kFixedSignature = 0xFEEF04BD;
const uint32_t kFixedStructVersion = 0x00010000;
const uint32_t kFileFlagsMask = 0x3F;
const uint32_t kOsNtWindows32 = 0x00040004;
const uint32_t kTypeApplication = 1;
const uint16_t kUnicodeCodePage = 1200;  // 0x04B0

void AppendUtf16(Bytes &out, const std::u16string &text) {
  for (char16_t c : text) AppendU16(out, (uint16_t)c);
  AppendU16(out, 0);
}

void PadTo4(Bytes &out) {
  while (out.size() % 4) out.push_back(0);
}

std::u16string Ascii(const char *text) { return std::u16string(text, text + strlen(text)); }

// One block; every block starts at a 4-byte boundary of the resource, so
// padding measured inside the block is padding in the resource.
Bytes Block(const char *key, uint16_t type, uint16_t valueLength, const Bytes &value,
            const std::vector<Bytes> &children) {
  Bytes out(6, 0);
  SetU16(&out[2], valueLength);
  SetU16(&out[4], type);
  AppendUtf16(out, Ascii(key));
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes &child : children) {
    PadTo4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  SetU16(&out[0], (uint16_t)out.size());
  return out;
}

}  // namespace

bool VersionInfo::Any() const {
  for (bool g : given)
    if (g) return true;
  return false;
}

bool ParseVersionNumber(const std::string &text, uint16_t parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  int part = 0;
  size_t i = 0;
  while (true) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + (uint32_t)(text[i] - '0');
      if (value > 0xFFFF) return false;
    }
    parts[part++] = (uint16_t)value;
    if (i == text.size()) return true;
    if (text[i] != '.' || part == 4) return false;
    ++i;
  }
}

Bytes EncodeVersionInfo(const VersionInfo &info) {
  uint16_t file[4] = {}, product[4] = {};
  if (info.given[kFileVersion]) ParseVersionNumber(info.text[kFileVersion], file);
  if (info.given[kProductVersion]) ParseVersionNumber(info.text[kProductVersion], product);
  Bytes fixed;
  AppendU32(fixed, kFixedSignature);
  AppendU32(fixed, kFixedStructVersion);
  AppendU32(fixed, (uint32_t)file[0] << 16 | file[1]);
  AppendU32(fixed, (uint32_t)file[2] << 16 | file[3]);
  AppendU32(fixed, (uint32_t)product[0] << 16 | product[1]);
  AppendU32(fixed, (uint32_t)product[2] << 16 | product[3]);
  AppendU32(fixed, kFileFlagsMask);
  AppendU32(fixed, 0);  // flags: not debug, not prerelease, not patched
  AppendU32(fixed, kOsNtWindows32);
  AppendU32(fixed, kTypeApplication);
  AppendU32(fixed, 0);  // subtype
  AppendU32(fixed, 0);  // file date, high and low: none
  AppendU32(fixed, 0);

  std::vector<Bytes> strings;
  for (int i = 0; i < kVersionTextCount; ++i) {
    if (!info.given[i]) continue;
    std::u16string text;
    Utf8ToUtf16(info.text[i], &text);
    Bytes value;
    AppendUtf16(value, text);
    strings.push_back(Block(kVersionTextKeys[i], kText, (uint16_t)(text.size() + 1), value, {}));
  }
  Bytes table = Block("040904B0", kText, 0, Bytes(), strings);
  Bytes stringInfo = Block("StringFileInfo", kText, 0, Bytes(), {table});
  Bytes translation;
  AppendU16(translation, kLanguageUsEnglish);
  AppendU16(translation, kUnicodeCodePage);
  Bytes var = Block("Translation", kBinary, (uint16_t)translation.size(), translation, {});
  Bytes varInfo = Block("VarFileInfo", kText, 0, Bytes(), {var});
  return Block("VS_VERSION_INFO", kBinary, (uint16_t)fixed.size(), fixed, {stringInfo, varInfo});
}

}  // namespace mksfx
