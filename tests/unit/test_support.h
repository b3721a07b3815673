// Shared fixtures for the host unit tests: temporary folders, files, and
// small self-extractor images built in memory.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Entry names beyond ASCII, in UTF-8, that both the builder and the program
// must keep as their characters: letters of several scripts, a folder, a
// decomposed accent, and look-alikes of the dot and the backslash that are
// ordinary characters.
struct NamedCase {
  const char *what;
  std::string name;
};
std::vector<NamedCase> NamesBeyondAscii();

void WriteFileBytes(const std::string &path, const Bytes &bytes);
Bytes ReadFileBytes(const std::string &path);
bool FileExists(const std::string &path);

void PutU16(Bytes &b, size_t at, uint16_t v);
void PutU32(Bytes &b, size_t at, uint32_t v);
void AppendU16(Bytes &b, uint16_t v);
void AppendU32(Bytes &b, uint32_t v);
uint32_t Crc32(const uint8_t *data, size_t size);

// A minimal self-extractor image: a PE-like header whose entry point is
// kFakeEntryPoint, the 60-byte configuration record, an optional text block
// and the given Zip bytes.  The record is filled in (offsets, Complete,
// EntryPoint) and, when selfCrc is set, its SelfCrc computed as the builder
// does.
const uint32_t kFakeEntryPoint = 0x1234;
struct FakeSfx {
  uint32_t flags = 0;
  bool hasTextBlock = true;
  std::vector<std::string> fields = {"", "", "", "", ""};
  Bytes rawTextBlock;  // used as the text block when not empty
  Bytes zip;           // default: an empty archive (end record only)
  bool selfCrc = true;
  uint16_t complete = 0xFFFF;
  uint32_t entryPoint = kFakeEntryPoint;

  // Builds the image; recordAt receives the record's file offset.
  Bytes Build(size_t *recordAt = nullptr) const;
};

Bytes EmptyZip();

// Copies the record found in the file into the program's SfxConfig, as the
// Windows loader would map it.
void LoadConfigFrom(const Bytes &image);

// Points the host backend at the file as the program's own, resets the
// program's state, and runs start-up with the given argument tail.
// Returns StartupSequence's result.
int RunStartup(const std::string &path, const std::string &tail);

// Releases what a start-up that ended early leaves behind (the process
// would exit there).
void EndStartup();

// The program path as the stub sees it (Z: stands for the Linux root).
std::string ProgramPathFor(const std::string &linuxPath);

// A small Zip writer for archives that real tools will not make (damaged,
// unusual or unsafe ones).  Entries are written as given: the data as
// stored (compress it yourself for method 8).
struct ZipEntry {
  std::string name;
  Bytes data;  // as stored in the archive (before encryption)
  uint16_t method = 0;
  uint16_t time = 0x6000;          // 12:00:00
  uint16_t date = 0x5A21;          // 2025-01-01
  int64_t crc = -1;                // -1: the CRC of data (right for method 0)
  int64_t uncompressedSize = -1;   // -1: data's size
  const char *password = nullptr;  // traditional encryption
  enum { kNone, kDescriptor, kDescriptorNoSignature } descriptor = kNone;
  bool streamed = false;    // with a descriptor: the local header's CRC and sizes left 0
  std::string centralName;  // empty: the same as name
  uint16_t flags = 0;       // general purpose bits beyond encryption and descriptor (0x800: UTF-8)
  // AES (with password): strength 1..3 for 128..256 bits, the format's
  // version (1 keeps the CRC, 2 writes 0), and the extra field as written
  // (empty: the right one, for method).  The salt is fixed per strength.
  int aesStrength = 0;
  int aesVersion = 2;
  Bytes aesExtra;
  Bytes extra;  // more local extra fields, written before the AES one
};
struct ZipOptions {
  Bytes prefix;  // bytes before the first local header (e.g. "PK00")
  std::string comment;
  bool central = true;  // write the central directory
};
Bytes MakeZip(const std::vector<ZipEntry> &entries, const ZipOptions &options = ZipOptions());
// An AES entry's stored data for the bytes given: salt, verifier, the
// bytes encrypted, the 10-byte code (from libcrypto).
Bytes AesEncrypt(const Bytes &data, const char *password, int strength);

// Runs a shell command; fails the test when it does not exit 0.
bool Shell(const std::string &command);

// Files and folders under root (relative names, folders ending in "/"),
// with their contents; used to compare an extraction with its source.
std::map<std::string, std::string> ReadTree(const std::string &root);
int64_t ModificationTime(const std::string &path);

// Reproducible bytes that do not compress.
Bytes Pattern(size_t size, unsigned seed = 1);

// Makes local time UTC for this process, as the test command runs it.
void UseUtc();
