#include "tools/mksfx/zip/zip_read.h"

#include <algorithm>
#include <initializer_list>

namespace mksfx {

namespace {

[[noreturn]] void Refuse(const InputFile &file, const std::string &why) {
  Fail(kExitRefused, file.path() + ": " + why);
}

[[noreturn]] void RefuseEntry(const InputFile &file, const std::string &name,
                              const std::string &why) {
  Refuse(file, "entry \"" + Printable(name) + "\": " + why);
}

// Whether a header's sizes or offset are Zip64's: one of them 0xFFFFFFFF
// with the Zip64 record in its extra field to hold the real value.  Without
// the record 0xFFFFFFFF is the value itself (a file of 4 GiB less one byte).
bool Zip64Sizes(const Bytes &extra, std::initializer_list<uint32_t> values) {
  bool marked = false;
  for (uint32_t v : values) marked = marked || v == 0xFFFFFFFF;
  return marked && HasExtraRecord(extra, kExtraZip64);
}

// Zip tools on Unix, Info-ZIP's zip among them, store a name as the file
// system gives it, which under today's locales is UTF-8, without saying
// so.  A name from a Unix entry that reads as UTF-8 (and is not ASCII,
// the same in every code page) is taken as UTF-8; with a record of the
// Unicode name beside it, its maker said it is not.  A name from Windows
// or DOS is in a code page by custom, whatever its bytes look like.
bool UnflaggedUtf8(const ZipEntry &e) {
  return !(e.flags & kGpUtf8) && (e.versionMadeBy >> 8) == kHostUnix && !IsAscii(e.name) &&
         IsUtf8(e.name) && !HasExtraRecord(e.extra, kExtraUnicodeName);
}

}  // namespace

bool FindEndRecord(const InputFile &file, uint64_t *at) {
  if (file.size() < kEndRecordSize) return false;
  uint64_t span = std::min<uint64_t>(file.size(), kEndRecordSize + 0xFFFF);
  Bytes tail = file.ReadBytes(file.size() - span, (size_t)span, "end record");
  // The last record whose comment ends at the end of the file; failing
  // that, the last one whose comment fits in the file.
  bool found = false;
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    if (GetU32(&tail[i]) != kEndRecordSignature) continue;
    size_t end = i + kEndRecordSize + GetU16(&tail[i + 20]);
    if (end > tail.size()) continue;
    if (end == tail.size() || !found) {
      *at = file.size() - span + i;
      found = true;
      if (end == tail.size()) break;
    }
  }
  return found;
}

ZipInput ReadZipInput(const InputFile &file, ZipNames names) {
  ZipInput zip;
  uint64_t endAt;
  if (!FindEndRecord(file, &endAt)) Refuse(file, "not a Zip file (no end record)");
  Bytes end = file.ReadBytes(endAt, kEndRecordSize, "end record");
  // A Zip64 archive is told by its locator before the end record.  Without
  // one, an end record's 0xFFFF or 0xFFFFFFFF is what it says: 65,535
  // entries fit a self-extractor and the builder writes them so.
  if (endAt >= 20 &&
      GetU32(&file.ReadBytes(endAt - 20, 4, "end record")[0]) == kZip64LocatorSignature)
    Refuse(file, "a Zip64 archive; a self-extractor holds no Zip64 records");
  uint16_t disk = GetU16(&end[4]), centralDisk = GetU16(&end[6]);
  uint16_t entriesOnDisk = GetU16(&end[8]), entries = GetU16(&end[10]);
  uint32_t centralSize = GetU32(&end[12]), centralOffset = GetU32(&end[16]);
  if (disk != 0 || centralDisk != 0 || entriesOnDisk != entries)
    Refuse(file, "a spanned or split archive; give it as one Zip file");
  zip.comment = file.ReadBytes(endAt + kEndRecordSize, GetU16(&end[20]), "archive comment");

  // Data in front of the archive (another self-extractor's stub) moves
  // every offset by the same amount.
  if (centralSize > endAt) Refuse(file, "damaged (central directory size)");
  uint64_t centralAt = endAt - centralSize;
  if (centralAt < centralOffset) Refuse(file, "damaged (central directory offset)");
  uint64_t shift = centralAt - centralOffset;
  zip.endRecordAt = endAt;
  zip.centralAt = centralAt;
  zip.shift = shift;
  Bytes central = file.ReadBytes(centralAt, centralSize, "central directory");

  size_t at = 0;
  for (unsigned n = 0; n < entries; ++n) {
    if (at + kCentralHeaderSize > central.size() || GetU32(&central[at]) != kCentralHeaderSignature)
      Refuse(file, "damaged (central directory entry " + std::to_string(n + 1) + ")");
    const uint8_t *h = &central[at];
    ZipInputEntry entry;
    ZipEntry &e = entry.central;
    e.versionMadeBy = GetU16(h + 4);
    e.versionNeeded = GetU16(h + 6);
    e.flags = GetU16(h + 8);
    e.method = GetU16(h + 10);
    e.time = GetU16(h + 12);
    e.date = GetU16(h + 14);
    e.crc = GetU32(h + 16);
    e.compressedSize = GetU32(h + 20);
    e.uncompressedSize = GetU32(h + 24);
    size_t nameLength = GetU16(h + 28), extraLength = GetU16(h + 30);
    size_t commentLength = GetU16(h + 32);
    e.local.disk = GetU16(h + 34);
    e.internalAttributes = GetU16(h + 36);
    e.externalAttributes = GetU32(h + 38);
    e.local.offset = GetU32(h + 42);
    if (at + kCentralHeaderSize + nameLength + extraLength + commentLength > central.size())
      Refuse(file, "damaged (central directory entry " + std::to_string(n + 1) + ")");
    const uint8_t *p = h + kCentralHeaderSize;
    e.name.assign((const char *)p, nameLength);
    e.extra.assign(p + nameLength, p + nameLength + extraLength);
    e.comment.assign(p + nameLength + extraLength, p + nameLength + extraLength + commentLength);
    at += kCentralHeaderSize + nameLength + extraLength + commentLength;

    // Messages name the entry as the archive stores it.
    const std::string stored = e.name;
    entry.storedName = stored;
    // The self-extractor takes a flagged name that is not UTF-8 for damage.
    if ((e.flags & kGpUtf8) && !IsUtf8(stored))
      RefuseEntry(file, stored, "flagged as UTF-8, but the name is not UTF-8 (damaged)");
    if (names == ZipNames::ForBuild && UnflaggedUtf8(e)) {
      e.flags |= kGpUtf8;
      ++zip.unflaggedUtf8Names;
    }
    if (names == ZipNames::ForBuild) {
      // In a name in a code page a backslash byte may be the second byte
      // of a double-byte character; a slash or a dot never is (those
      // second bytes start at 0x40).
      e.name = DropDotParts(stored, (e.flags & kGpUtf8) || IsAscii(stored));
      if (e.name.empty()) {
        if (e.uncompressedSize != 0)
          RefuseEntry(file, stored, "names the destination folder itself, but holds data");
        continue;
      }
      // The record of the Unicode name stands for the stored name.
      if (e.name != stored) e.extra = WithoutExtraRecords(e.extra, kExtraUnicodeName);
    }
    if (!(e.flags & kGpUtf8) && !IsAscii(stored)) zip.codePageNames.push_back(stored);
    std::string problem = NameProblem(e.name, NameSource::ZipEntry);
    if (!problem.empty()) RefuseEntry(file, stored, problem);
    if (Zip64Sizes(e.extra, {e.compressedSize, e.uncompressedSize, e.local.offset}))
      RefuseEntry(file, stored, "Zip64 sizes; a self-extractor holds no Zip64 records");
    if (e.local.disk != 0) Refuse(file, "a spanned or split archive; give it as one Zip file");
    if (e.flags & (kGpStrongEncryption | kGpMaskedHeaders))
      RefuseEntry(file, stored,
                  "strong encryption; only AES and the traditional cipher can be extracted");
    if (e.method == kMethodAes) {
      std::string why;
      switch (FindAesRecord(e.extra, &entry.aesRecord, &why)) {
        case AesRecordFound::None:
          RefuseEntry(file, stored, "AES encryption without its record in the extra field");
        case AesRecordFound::Bad:
          RefuseEntry(file, stored, "AES encryption: " + why);
        case AesRecordFound::Good:
          break;
      }
      if (!(e.flags & kGpEncrypted))
        RefuseEntry(file, stored, "damaged (AES encryption without the encryption flag)");
      if (e.compressedSize < AesOverhead(entry.aesRecord.strength))
        RefuseEntry(file, stored,
                    "damaged (AES data shorter than its salt, verifier and authentication code)");
      entry.aes = true;
    }
    uint16_t method = entry.DataMethod();
    if (method != kMethodStored && method != kMethodDeflate)
      RefuseEntry(file, stored,
                  "compression method " + std::to_string(method) +
                      "; the self-extractor extracts stored (0) and Deflate (8) entries only");
    if (e.IsFolder() && e.uncompressedSize != 0)
      RefuseEntry(file, stored, "a folder entry that holds data");
    if ((e.flags & kGpEncrypted) && !entry.aes && !e.IsFolder() &&
        e.compressedSize < kEncryptionHeaderSize)
      RefuseEntry(file, stored, "damaged (encrypted data shorter than its header)");

    entry.localAt = e.local.offset + shift;
    Bytes local = file.ReadBytes(entry.localAt, kLocalHeaderSize, "local header");
    if (GetU32(&local[0]) != kLocalHeaderSignature)
      RefuseEntry(file, stored, "damaged (no local header where the directory says)");
    size_t localNameLength = GetU16(&local[26]), localExtraLength = GetU16(&local[28]);
    Bytes localName = file.ReadBytes(entry.localAt + kLocalHeaderSize, localNameLength, "name");
    if (std::string(localName.begin(), localName.end()) != stored)
      RefuseEntry(file, stored, "damaged (local header names another entry)");
    entry.localExtra = file.ReadBytes(entry.localAt + kLocalHeaderSize + localNameLength,
                                      localExtraLength, "extra field");
    if (e.name != stored)
      entry.localExtra = WithoutExtraRecords(entry.localExtra, kExtraUnicodeName);
    entry.dataAt = entry.localAt + kLocalHeaderSize + localNameLength + localExtraLength;
    if (Zip64Sizes(entry.localExtra, {GetU32(&local[18]), GetU32(&local[22])}))
      RefuseEntry(file, stored, "Zip64 sizes; a self-extractor holds no Zip64 records");
    uint16_t localFlags = GetU16(&local[6]);
    if (GetU16(&local[8]) != e.method || (localFlags & kGpEncrypted) != (e.flags & kGpEncrypted) ||
        (localFlags & kGpDescriptor) != (e.flags & kGpDescriptor))
      RefuseEntry(file, stored, "damaged (local header and directory disagree)");
    if (entry.aes) {
      // Tools put the record in both headers; where the local header has
      // one, it must say what the directory's says.
      AesRecord inLocal;
      std::string why;
      AesRecordFound found = FindAesRecord(entry.localExtra, &inLocal, &why);
      if (found == AesRecordFound::Bad)
        RefuseEntry(file, stored, "AES encryption: in the local header, " + why);
      if (found == AesRecordFound::Good &&
          (inLocal.vendorVersion != entry.aesRecord.vendorVersion ||
           inLocal.strength != entry.aesRecord.strength ||
           inLocal.method != entry.aesRecord.method))
        RefuseEntry(file, stored,
                    "damaged (local header and directory disagree on its AES record)");
    }
    if (entry.dataAt + e.compressedSize > centralAt)
      RefuseEntry(file, stored, "damaged (data runs into the central directory)");

    if (e.flags & kGpDescriptor) {
      // The self-extractor skips 16 bytes after the data: the descriptor
      // must carry its signature.
      uint8_t d[kDescriptorSize] = {};
      size_t got = file.ReadSome(entry.dataAt + e.compressedSize, d, sizeof d);
      if (got < sizeof d || GetU32(d) != kDescriptorSignature || GetU32(d + 4) != e.crc)
        RefuseEntry(file, stored,
                    "a data descriptor without its signature; the self-extractor cannot "
                    "read past it");
      entry.hasDescriptor = true;
    } else if (GetU32(&local[14]) != e.crc || GetU32(&local[18]) != e.compressedSize ||
               GetU32(&local[22]) != e.uncompressedSize) {
      RefuseEntry(file, stored, "damaged (local header and directory disagree on its sizes)");
    }
    zip.entries.push_back(std::move(entry));
  }
  return zip;
}

}  // namespace mksfx
