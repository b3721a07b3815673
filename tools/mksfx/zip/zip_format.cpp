#include "tools/mksfx/zip/zip_format.h"

#include <string.h>
#include <zlib.h>

#include "tools/mksfx/common/portable.h"

namespace mksfx {

Bytes EncodeLocalHeader(const ZipEntry &e, const Bytes &localExtra) {
  Bytes b;
  AppendU32(b, kLocalHeaderSignature);
  AppendU16(b, e.versionNeeded);
  AppendU16(b, e.flags);
  AppendU16(b, e.method);
  AppendU16(b, e.time);
  AppendU16(b, e.date);
  AppendU32(b, e.crc);
  AppendU32(b, e.compressedSize);
  AppendU32(b, e.uncompressedSize);
  AppendU16(b, (uint16_t)e.name.size());
  AppendU16(b, (uint16_t)localExtra.size());
  AppendText(b, e.name);
  b.insert(b.end(), localExtra.begin(), localExtra.end());
  return b;
}

Bytes EncodeCentralHeader(const ZipEntry &e) {
  Bytes b;
  AppendU32(b, kCentralHeaderSignature);
  AppendU16(b, e.versionMadeBy);
  AppendU16(b, e.versionNeeded);
  AppendU16(b, e.flags);
  AppendU16(b, e.method);
  AppendU16(b, e.time);
  AppendU16(b, e.date);
  AppendU32(b, e.crc);
  AppendU32(b, e.compressedSize);
  AppendU32(b, e.uncompressedSize);
  AppendU16(b, (uint16_t)e.name.size());
  AppendU16(b, (uint16_t)e.extra.size());
  AppendU16(b, (uint16_t)e.comment.size());
  AppendU16(b, e.local.disk);
  AppendU16(b, e.internalAttributes);
  AppendU32(b, e.externalAttributes);
  AppendU32(b, e.local.offset);
  AppendText(b, e.name);
  b.insert(b.end(), e.extra.begin(), e.extra.end());
  b.insert(b.end(), e.comment.begin(), e.comment.end());
  return b;
}

Bytes EncodeDescriptor(const ZipEntry &e) {
  Bytes b;
  AppendU32(b, kDescriptorSignature);
  AppendU32(b, e.crc);
  AppendU32(b, e.compressedSize);
  AppendU32(b, e.uncompressedSize);
  return b;
}

Bytes EncodeEndRecord(const EndRecord &end) {
  Bytes b;
  AppendU32(b, kEndRecordSignature);
  AppendU16(b, end.disk);
  AppendU16(b, end.centralDisk);
  AppendU16(b, end.entriesOnDisk);
  AppendU16(b, end.entries);
  AppendU32(b, end.centralSize);
  AppendU32(b, end.centralOffset);
  AppendU16(b, (uint16_t)end.comment.size());
  b.insert(b.end(), end.comment.begin(), end.comment.end());
  return b;
}

bool IsAscii(const std::string &text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsUtf8(const std::string &text) {
  std::u16string wide;
  return Utf8ToUtf16(text, &wide);
}

namespace {

bool IsDeviceName(const std::string &component) {
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base) c = (char)toupper((unsigned char)c);
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char *d : kDevices)
    if (base == d) return true;
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  std::string number = base.substr(3);
  // Windows also reserves COM and LPT with a superscript 1, 2 or 3: the
  // UTF-8 forms, and the single bytes of the Western code page for a name
  // without the UTF-8 flag.
  static const char *const kSuperscripts[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3",
                                              "\xB9",     "\xB2",     "\xB3"};
  for (const char *s : kSuperscripts)
    if (number == s) return true;
  return number.size() == 1 && number[0] >= '1' && number[0] <= '9';
}

}  // namespace

std::string NameProblem(const std::string &name, NameSource source) {
  if (name.empty()) return "an empty entry name";
  if (name.size() > kMaxNameLength) return "a name longer than 200 bytes";
  if (source == NameSource::FileSystem && name.find('\\') != std::string::npos)
    return "a backslash in a file name, which Windows takes for a separator between folders";
  size_t start = (name[0] == '/' || name[0] == '\\') ? 1 : 0;
  if (start < name.size() && (name[start] == '/' || name[start] == '\\')) return "a network path";
  for (unsigned char c : name) {
    if (c == ':') return "a drive letter or ':' in the name";
    if (c < 0x20 || strchr("<>\"|?*", c)) return "a character Windows does not allow in names";
  }
  while (start < name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    if (component == "..") return "a '..' component that leaves the destination folder";
    if (IsDeviceName(component)) return "a Windows device name";
    // Windows drops these from the end of every part, so the file would
    // be made under another name, perhaps that of another entry.
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
      return "the part \"" + Printable(component) +
             "\" ends in a dot or a space, which Windows drops from names";
    start = end + 1;
  }
  return "";
}

void ZipCryptoKeys::InitKeys(const std::string &password) {
  key0 = 0x12345678;
  key1 = 0x23456789;
  key2 = 0x34567890;
  for (unsigned char c : password) UpdateKeys(c);
}

void ZipCryptoKeys::UpdateKeys(uint8_t plain) {
  key0 = (uint32_t)crc32(key0 ^ 0xFFFFFFFFu, &plain, 1) ^ 0xFFFFFFFFu;
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  uint8_t high = (uint8_t)(key1 >> 24);
  key2 = (uint32_t)crc32(key2 ^ 0xFFFFFFFFu, &high, 1) ^ 0xFFFFFFFFu;
}

Bytes MakeEncryptionHeader(ZipCryptoKeys &keys, const std::string &password, uint8_t checkByte) {
  Bytes header(kEncryptionHeaderSize);
  if (!RandomBytes(&header[0], header.size() - 1))
    FailSystem("cannot get random bytes for", "the encryption header");
  header.back() = checkByte;
  keys.InitKeys(password);
  for (uint8_t &b : header) b = keys.Encrypt(b);
  return header;
}

}  // namespace mksfx
