/*
 * Builds and reads the byte records of the Zip format. It encodes local and central headers, data
 * descriptors, the end record and the AES extra record, field by field in the format's order. It
 * checks entry names against what Windows does to them, edits and searches extra fields as lists
 * of id-and-size records, and holds the traditional cipher's key steps and header. The encoders
 * cast lengths to 16 bits and take sizes as given, so every value must already fit its field.
 */
#include "tools/mksfx/zip/zip_format.h"

#include <string.h>
#include <zlib.h>

#include "base/name_rules.h"
#include "tools/mksfx/common/portable.h"

namespace mksfx {

uint16_t MadeByFor(uint16_t madeBy, uint16_t flags) {
  // The high byte is the host system. Only a UTF-8 flagged entry from DOS is moved to NTFS,
  // keeping the low version byte: 0x0014 becomes kHostNtfs << 8 | 0x14.
  if (!(flags & kGpUtf8) || (madeBy >> 8) != kHostDos) return madeBy;
  return (uint16_t)(kHostNtfs << 8 | (madeBy & 0xFF));
}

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
  // The local header carries the caller's localExtra rather than e.extra, so the local and central
  // extra fields may differ.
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
  // The offset of the entry's local header, from the local part of the entry.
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
  // Text counts as UTF-8 when it converts to UTF-16; the converted text is not used.
  return Utf8ToUtf16(text, &wide);
}

std::string NameProblem(const std::string &name, NameSource source) {
  if (name.empty()) return "an empty entry name";
  if (name.size() > kMaxNameLength) return "a name longer than 200 bytes";
  // Only for names read from the file system; names from other sources go on to the checks below
  // with their backslashes.
  if (source == NameSource::FileSystem && name.find('\\') != std::string::npos)
    return "a backslash in a file name, which Windows takes for a separator between folders";
  switch (EntryNameFault(name.data(), name.size())) {
    case NameFault::None:
      return "";
    case NameFault::NetworkPath:
      return "a network path";
    case NameFault::Colon:
      return "a drive letter or ':' in the name";
    case NameFault::ForbiddenCharacter:
      return "a character Windows does not allow in names";
    case NameFault::TrailingDotOrSpace:
      // A trailing dot or space falls through to the scan below, which names the part and singles
      // out "..".
      break;
    case NameFault::DeviceName:
      return "a Windows device name";
  }
  // Windows drops these from the end of every part, so the file would be
  // made under another name, perhaps that of another entry (a part of dots
  // alone, as "..", would leave the destination folder).
  size_t end = 0;
  while (end < name.size()) {
    size_t start = end;
    end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
      if (part == "..") return "a '..' component that leaves the destination folder";
      return "the part \"" + Printable(part) +
             "\" ends in a dot or a space, which Windows drops from names";
    }
    // Steps over the separator. At the name's end, end becomes size + 1, which ends the loop.
    ++end;
  }
  return "";
}

std::string DropDotParts(const std::string &name, bool backslashes) {
  auto separates = [backslashes](char c) { return c == '/' || (backslashes && c == '\\'); };
  std::string kept;
  size_t at = 0;
  // A leading separator is kept as it is.
  if (at < name.size() && separates(name[at])) kept += name[at++];
  while (at < name.size()) {
    size_t end = at;
    while (end < name.size() && !separates(name[end])) ++end;
    // A "." part goes with the separator after it; one that ends the name
    // leaves the separator before it, which makes the name a folder's.
    bool dot = end - at == 1 && name[at] == '.';
    // "a/./b" keeps "a/" and "b" and drops "./", giving "a/b". "a/." drops only the ".", giving
    // "a/".
    if (!dot) kept.append(name, at, end - at + (end < name.size() ? 1 : 0));
    at = end < name.size() ? end + 1 : end;
  }
  return kept;
}

Bytes WithoutExtraRecords(const Bytes &extra, uint16_t id) {
  Bytes kept;
  for (size_t at = 0; at < extra.size();) {
    // A cut-short record returns the extra field unchanged, not partly filtered.
    if (extra.size() - at < 4) return extra;
    size_t size = 4 + (size_t)GetU16(&extra[at + 2]);
    if (extra.size() - at < size) return extra;
    if (GetU16(&extra[at]) != id) kept.insert(kept.end(), &extra[at], &extra[at] + size);
    at += size;
  }
  return kept;
}

bool HasExtraRecord(const Bytes &extra, uint16_t id) {
  // Stops at a record that claims more bytes than remain, answering false without reading past the
  // buffer.
  for (size_t at = 0; at + 4 <= extra.size(); at += 4 + (size_t)GetU16(&extra[at + 2])) {
    if (GetU16(&extra[at]) == id) return true;
    if (extra.size() - at - 4 < GetU16(&extra[at + 2])) return false;
  }
  return false;
}

Bytes EncodeAesRecord(const AesRecord &aes) {
  Bytes b;
  AppendU16(b, kExtraAes);
  AppendU16(b, (uint16_t)(kAesRecordSize - 4));
  AppendU16(b, aes.vendorVersion);
  AppendText(b, "AE");
  b.push_back((uint8_t)aes.strength);
  AppendU16(b, aes.method);
  return b;
}

AesRecordFound FindAesRecord(const Bytes &extra, AesRecord *aes, std::string *why) {
  for (size_t at = 0; at < extra.size();) {
    // The first test guarantees 4 bytes remain, so the subtraction in the second cannot wrap.
    if (extra.size() - at < 4 || extra.size() - at - 4 < GetU16(&extra[at + 2])) {
      *why = "the extra field is not a list of whole records";
      return AesRecordFound::Bad;
    }
    uint16_t id = GetU16(&extra[at]), size = GetU16(&extra[at + 2]);
    const uint8_t *p = &extra[at + 4];
    // at advances before the id is tested, so a record of another id is stepped over whole.
    at += 4 + (size_t)size;
    if (id != kExtraAes) continue;
    if (size != kAesRecordSize - 4) {
      *why = "its record is " + std::to_string(size) + " bytes, not 7";
      return AesRecordFound::Bad;
    }
    aes->vendorVersion = GetU16(p);
    // After the id and the size come the vendor version (2 bytes), "AE" (2), the strength (1) and
    // the method (2).
    aes->method = GetU16(p + 5);
    if (p[2] != 'A' || p[3] != 'E')
      *why = "the vendor is not \"AE\"";
    else if (aes->vendorVersion != 1 && aes->vendorVersion != 2)
      *why = "vendor version " + std::to_string(aes->vendorVersion) + ", not 1 or 2";
    else if (!IsAesStrength(p[4]))
      *why = "strength " + std::to_string(p[4]) + ", not 1 to 3";
    else if (aes->method != kMethodStored && aes->method != kMethodDeflate)
      *why = "compression method " + std::to_string(aes->method) +
             "; the self-extractor extracts stored (0) and Deflate (8) entries only";
    else
      why->clear();
    // why is cleared when every test passes, so a Good result always comes with an empty reason.
    if (!why->empty()) return AesRecordFound::Bad;
    aes->strength = (AesStrength)p[4];
    return AesRecordFound::Good;
  }
  return AesRecordFound::None;
}

void ZipCryptoKeys::InitKeys(const std::string &password) {
  key0 = 0x12345678;
  key1 = 0x23456789;
  key2 = 0x34567890;
  for (unsigned char c : password) UpdateKeys(c);
}

void ZipCryptoKeys::UpdateKeys(uint8_t plain) {
  // zlib's crc32 inverts its value on entry and exit, and the two XORs undo that, so key0 goes
  // through one plain CRC step on the byte.
  key0 = (uint32_t)crc32(key0 ^ 0xFFFFFFFFu, &plain, 1) ^ 0xFFFFFFFFu;
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  uint8_t high = (uint8_t)(key1 >> 24);
  key2 = (uint32_t)crc32(key2 ^ 0xFFFFFFFFu, &high, 1) ^ 0xFFFFFFFFu;
}

Bytes MakeEncryptionHeader(ZipCryptoKeys &keys, const std::string &password, uint8_t checkByte) {
  Bytes header(kEncryptionHeaderSize);
  // All bytes but the last are random. The last is the check byte, which extraction can test a
  // password against.
  if (!RandomBytes(&header[0], header.size() - 1))
    FailSystem("cannot get random bytes for", "the encryption header");
  header.back() = checkByte;
  keys.InitKeys(password);
  // keys is taken by reference, so the caller keeps the keys as they stand after encrypting the
  // header.
  for (uint8_t &b : header) b = keys.Encrypt(b);
  return header;
}

}  // namespace mksfx
