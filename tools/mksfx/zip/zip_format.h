// The Zip records the builder writes and reads, the traditional PKWARE
// cipher and the record of an AES entry.  Only what a self-extractor can
// hold: no Zip64, methods 0 and 8 (under AES too).
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/zip/aes.h"

namespace mksfx {

const uint32_t kLocalHeaderSignature = 0x04034B50;
const uint32_t kCentralHeaderSignature = 0x02014B50;
const uint32_t kEndRecordSignature = 0x06054B50;
const uint32_t kDescriptorSignature = 0x08074B50;
const uint32_t kZip64LocatorSignature = 0x07064B50;

const size_t kLocalHeaderSize = 30;
const size_t kCentralHeaderSize = 46;
const size_t kEndRecordSize = 22;
const size_t kDescriptorSize = 16;  // with its signature
const size_t kEncryptionHeaderSize = 12;

const uint16_t kGpEncrypted = 0x1;
const uint16_t kGpDescriptor = 0x8;
const uint16_t kGpStrongEncryption = 0x40;
// The name is UTF-8.  Without it a name is in whatever code page its
// maker used, and the self-extractor uses its bytes as they are.
const uint16_t kGpUtf8 = 0x800;
const uint16_t kGpMaskedHeaders = 0x2000;

const uint16_t kMethodStored = 0;
const uint16_t kMethodDeflate = 8;
// An AES entry's method in both headers; its extra field gives the data's
// own method.
const uint16_t kMethodAes = 99;
const uint16_t kVersionNeededAes = 51;

// The high byte of "version made by": the system the entry was made on,
// which says what its external attributes are (on both of these, the
// DOS attributes in the low byte).  Readers take a name without the
// UTF-8 flag from a DOS entry to be in code page 437; unzip does so for
// a flagged name too, and reads it as UTF-8 from an NTFS entry.
const uint16_t kHostDos = 0;
const uint16_t kHostUnix = 3;
const uint16_t kHostNtfs = 10;

// The extra field's record of an entry's Zip64 sizes and offset, which
// stand where its header holds 0xFFFFFFFF.
const uint16_t kExtraZip64 = 0x0001;

// The extra field's record of the Unicode name: the name as UTF-8, with
// the CRC-32 of the header's name it stands for.
const uint16_t kExtraUnicodeName = 0x7075;

// The extra field's record of an AES entry (data size 7): the vendor
// version, "AE", the strength and the data's own method.  Version 1 keeps
// the CRC of the data in the headers; version 2 stores 0 there and leaves
// the check to the authentication code.
const uint16_t kExtraAes = 0x9901;
const size_t kAesRecordSize = 4 + 7;
struct AesRecord {
  uint16_t vendorVersion = 2;
  AesStrength strength = AesStrength::k256;
  uint16_t method = kMethodStored;
};
Bytes EncodeAesRecord(const AesRecord &aes);
enum class AesRecordFound { None, Good, Bad };
// Looks for the AES record in an extra field.  Bad (why says what is
// wrong) when one is there but is not a record the self-extractor reads:
// another size, vendor or vendor version, a strength other than 1 to 3, a
// method other than stored or Deflate; or when the field is not a list of
// whole records, which may hide one.
AesRecordFound FindAesRecord(const Bytes &extra, AesRecord *aes, std::string *why);
// The self-extractor reads a local header's name and extra field together
// in a buffer of this many bytes; an AES entry's record must be in it.
const size_t kLocalNameAndExtraMax = 263;

// Limits of the self-extractor: names it accepts, entries without Zip64,
// offsets it can seek to.
const size_t kMaxNameLength = 200;
const size_t kMaxEntries = 0xFFFF;
const uint64_t kMaxFileSize = 0x7FFFFFFF;
// The record's TotalSize, which the program's meter counts by, holds 32 bits.
const uint64_t kMaxTotalSize = 0xFFFFFFFF;

// Where a record stands: the volume (numbered from 0, as the central
// directory and the end record count them) and the offset in it.
struct ZipPosition {
  uint16_t disk = 0;
  uint32_t offset = 0;
};

// One entry as the central directory holds it.
struct ZipEntry {
  uint16_t versionMadeBy = 20;
  uint16_t versionNeeded = 10;
  uint16_t flags = 0;
  uint16_t method = kMethodStored;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  ZipPosition local;  // the local header
  std::string name;
  Bytes extra;    // central directory extra field
  Bytes comment;  // entry comment

  bool IsFolder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// "Version made by" for an entry of flags whose made-by was madeBy: a
// DOS entry whose name is flagged UTF-8 becomes an NTFS one (the same
// attributes, the same version), so that every reader takes the name as
// UTF-8; any other stays as it was.
uint16_t MadeByFor(uint16_t madeBy, uint16_t flags);

// The local header for entry (sizes and CRC as the entry holds them).
Bytes EncodeLocalHeader(const ZipEntry &entry, const Bytes &localExtra);
Bytes EncodeCentralHeader(const ZipEntry &entry);
Bytes EncodeDescriptor(const ZipEntry &entry);

struct EndRecord {
  uint16_t disk = 0;
  uint16_t centralDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t entries = 0;
  uint32_t centralSize = 0;
  uint32_t centralOffset = 0;
  Bytes comment;
};
Bytes EncodeEndRecord(const EndRecord &end);

// Where a name comes from.  In a Zip entry's name a backslash separates
// folders, as the self-extractor reads it; in a file's name found on Linux
// it is an ordinary character that Windows would take for a separator.
enum class NameSource { ZipEntry, FileSystem };

bool IsAscii(const std::string &text);
// Whether text is UTF-8: no stray or missing continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string &text);

// Why this entry name cannot go into a self-extractor, or "" when it can:
// empty, longer than 200 bytes, a name that would leave the destination
// folder or name a device, a character Windows does not allow, or a part
// that Windows would change (it drops a dot or a space at a part's end).
// Only ASCII bytes are separators, dots, spaces or forbidden characters:
// in a UTF-8 name every byte of a character beyond ASCII is above 0x7F,
// so look-alikes (U+FF0E, U+FF3C, U+2215, U+2044, U+00A5) stay ordinary
// characters, as they are to the wide file calls that make such files.
std::string NameProblem(const std::string &name, NameSource source);

// The name without its "." parts, as unzip extracts it: "./a/./b.txt" is
// "a/b.txt", "a/." is "a/" and "./" is "" (the folder itself).  A leading
// separator and empty parts stay, ".." stays for NameProblem to refuse.
// backslashes: whether a backslash separates parts too (not in a name in a
// code page where it may be the second byte of a character).
std::string DropDotParts(const std::string &name, bool backslashes);

// The extra field without its records of kind id.  A field that is not a
// list of whole records is kept as it is.
Bytes WithoutExtraRecords(const Bytes &extra, uint16_t id);

// Whether the extra field holds a record of kind id, whole or cut short by
// the field's end.
bool HasExtraRecord(const Bytes &extra, uint16_t id);

// How a build encrypts its files: AES of a strength, or the traditional
// cipher.
enum class Cipher { Aes256, Aes192, Aes128, ZipCrypto };
inline AesStrength StrengthOf(Cipher cipher) {
  return cipher == Cipher::Aes128   ? AesStrength::k128
         : cipher == Cipher::Aes192 ? AesStrength::k192
                                    : AesStrength::k256;
}

// The traditional PKWARE cipher (weak; kept for --encryption zipcrypto
// and the self-extractors of old unzippers).
struct ZipCryptoKeys {
  uint32_t key0, key1, key2;

  void InitKeys(const std::string &password);
  void UpdateKeys(uint8_t plain);
  uint8_t DecryptByte() const {
    uint32_t t = (key2 | 2) & 0xFFFF;
    return (uint8_t)((t * (t ^ 1)) >> 8);
  }
  uint8_t Encrypt(uint8_t plain) {
    uint8_t c = plain ^ DecryptByte();
    UpdateKeys(plain);
    return c;
  }
  uint8_t Decrypt(uint8_t cipher) {
    uint8_t p = cipher ^ DecryptByte();
    UpdateKeys(p);
    return p;
  }
};

// The 12-byte header that starts an encrypted entry's data: 11 random
// bytes and the check byte, encrypted with keys freshly keyed from the
// password (the keys then go on over the entry's data).
Bytes MakeEncryptionHeader(ZipCryptoKeys &keys, const std::string &password, uint8_t checkByte);

// The byte the self-extractor compares the header's last byte with: the
// DOS time's high byte with a data descriptor, else the CRC's.
inline uint8_t CheckByte(uint16_t flags, uint32_t crc, uint16_t time) {
  return (flags & kGpDescriptor) ? (uint8_t)(time >> 8) : (uint8_t)(crc >> 24);
}

}  // namespace mksfx
