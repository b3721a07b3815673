/*
 * --test checks a finished self-extractor. TestSelfExtractor finds the record and opens either the
 * file or its spanned set as an ArchiveView. It then gathers problems in order: the record's
 * fields, the self-check CRC, the texts, the end record, and the central directory read by
 * ReadZipInput. It then has a Tester walk the local headers from the archive's start as the
 * program does. Each entry's data is decrypted, decoded and checked there, and the password is
 * asked for only at the first encrypted entry. All problems are printed at the end. WalkSpannedSet
 * reuses the same walk without data checks to give --list a spanned set's entries.
 */
#include "tools/mksfx/sfx/tester.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/sfx_config.h"
#include "tools/mksfx/common/files.h"
#include "tools/mksfx/pe/stub_image.h"
#include "tools/mksfx/sfx/build.h"
#include "tools/mksfx/zip/data_check.h"
#include "tools/mksfx/zip/zip_format.h"
#include "tools/mksfx/zip/zip_read.h"

namespace mksfx {

namespace {

// The CRC-32 of the self-check range, the record's SelfCrc read as zero.
uint32_t SelfCheckCrc(const InputFile &file, const SfxFile &sfx, uint64_t start) {
  // The range is [start, ZipOffset), read in chunks, with the CRC chained across them from 0.
  uint32_t crc = 0;
  Bytes b(kReadChunk);
  // The record's SelfCrc field sits 8 bytes into the record, after the marker. Its 4 bytes are
  // zeroed in whichever chunks they fall, so a field split across two chunks is zeroed on both
  // sides. Example: recordAt 1000 zeroes bytes 1008 through 1011.
  uint64_t crcAt = sfx.recordAt + 8;
  for (uint64_t at = start; at < sfx.record.ZipOffset;) {
    size_t piece = (size_t)std::min<uint64_t>(kReadChunk, sfx.record.ZipOffset - at);
    file.ReadAt(at, b.data(), piece, "self-check range");
    for (uint64_t i = std::max(at, crcAt); i < std::min(at + piece, crcAt + 4); ++i)
      b[(size_t)(i - at)] = 0;
    crc = Crc32(crc, b.data(), piece);
    at += piece;
  }
  return crc;
}

// Walks an ArchiveView record by record and collects problems instead of stopping at the first
// one. Entries, the count of files tested and the sum of their uncompressed sizes are filled in as
// it goes, for the caller to compare with the record. Only the walk's own structural faults end it
// early.
class Tester {
 public:
  // spanned: the walk follows a spanned set (records must not be cut
  // across volumes; it ends at the central directory).  checkData: test
  // every entry's data, else only list the entries.
  Tester(const ArchiveView &file, const ExamineSettings &settings, bool spanned, bool checkData)
      : file_(file), settings_(settings), spanned_(spanned), checkData_(checkData) {}
  // The password is wiped when the walk is done.
  ~Tester() { WipeText(password_); }

  std::vector<std::string> problems;
  std::vector<LocalEntry> entries;
  unsigned tested = 0;
  uint64_t totalSize = 0;

  void Problem(const std::string &text) { problems.push_back(text); }

  // Walks the records from the first local header as the self-extractor
  // does, checking every entry's data.
  void Walk(uint64_t at) {
    for (;;) {
      uint8_t sig[4];
      // Running out of bytes before the expected terminator is reported with the position where
      // the walk stopped.
      if (file_.ReadSome(at, sig, 4) != 4) {
        Problem("the archive ends before its " +
                std::string(spanned_ ? "central directory" : "end record") + " (at " +
                file_.Where(at) + ")");
        return;
      }
      // In a spanned set, no 4-byte signature may be split between two volumes.
      if (spanned_ && !Whole(at, 4, "a record signature")) return;
      uint32_t s = GetU32(sig);
      if (s == kLocalHeaderSignature) {
        if (!Entry(at, &at)) return;
      } else if (spanned_ && s == kCentralHeaderSignature) {
        return;
      } else if (spanned_ && s == kDescriptorSignature) {
        // In a spanned set, a lone descriptor signature is stepped over by its 4 bytes.
        at += 4;
      } else if (s == kCentralHeaderSignature) {
        // In a single file, central headers are stepped over. Offsets 28, 30 and 32 hold the name,
        // extra field and comment lengths that follow the fixed header.
        uint8_t h[kCentralHeaderSize];
        if (file_.ReadSome(at, h, sizeof h) != sizeof h) {
          Problem("a central directory header is cut short");
          return;
        }
        if (GetU16(h + 28) > kMaxNameLength) Problem("a central directory name is too long");
        at += kCentralHeaderSize + GetU16(h + 28) + GetU16(h + 30) + GetU16(h + 32);
      } else if (s == kEndRecordSignature) {
        return;
      } else if (s == 0x30304B50) {
        at += 4;
      } else {
        // Any other signature stops the walk, just as the self-extractor stops.
        Problem("no Zip record at " + file_.Where(at) +
                " (the self-extractor stops there with \"Invalid ZIP header\")");
        return;
      }
    }
  }

 private:
  bool Whole(uint64_t at, uint64_t count, const char *what) {
    if (file_.OnOneVolume(at, count)) return true;
    Problem(std::string(what) + " at " + file_.Where(at) + " is cut across volumes");
    return false;
  }

  bool Entry(uint64_t at, uint64_t *next) {
    uint8_t h[kLocalHeaderSize];
    if (file_.ReadSome(at, h, sizeof h) != sizeof h) {
      Problem("a local header is cut short");
      return false;
    }
    // Fields are read at the local header's standard offsets; the date at 12 goes straight into
    // the entry.
    uint16_t flags = GetU16(h + 6), method = GetU16(h + 8), time = GetU16(h + 10);
    uint32_t crc = GetU32(h + 14), packed = GetU32(h + 18), size = GetU32(h + 22);
    uint16_t nameLength = GetU16(h + 26), extraLength = GetU16(h + 28);
    // Names above kMaxNameLength end the walk, because the name's length decides where the next
    // record starts.
    if (nameLength > kMaxNameLength) {
      Problem("an entry name at offset " + std::to_string(at) + " is longer than 200 bytes");
      return false;
    }
    Bytes nameBytes(nameLength);
    if (file_.ReadSome(at + kLocalHeaderSize, nameBytes.data(), nameLength) != nameLength) {
      Problem("a local header is cut short");
      return false;
    }
    std::string name(nameBytes.begin(), nameBytes.end());
    uint64_t dataAt = at + kLocalHeaderSize + nameLength + extraLength;
    // The total uses the uncompressed size from the local header, also for folders and entries
    // that fail.
    totalSize += size;
    LocalEntry entry{name, flags, method, time, GetU16(h + 12), crc, packed, size};
    // The program finds an AES entry's record in the local header, read
    // with the name into a buffer of its own.
    std::string aesProblem;
    if (method == kMethodAes) {
      Bytes extra(extraLength);
      std::string why;
      AesRecordFound found = AesRecordFound::None;
      if (file_.ReadSome(at + kLocalHeaderSize + nameLength, extra.data(), extraLength) ==
          extraLength)
        found = FindAesRecord(extra, &entry.aesRecord, &why);
      // The checks run in order, and only the first failing one is reported. Only a Good record
      // marks the entry as AES, which lets DataMethod and CipherName use its record.
      if (found == AesRecordFound::None)
        aesProblem = "AES encryption without its record in the local header's extra field";
      else if (found == AesRecordFound::Bad)
        aesProblem = "AES encryption: " + why;
      else if (!(flags & kGpEncrypted))
        aesProblem = "AES encryption without the encryption flag";
      else if ((size_t)nameLength + extraLength > kLocalNameAndExtraMax)
        aesProblem = "its name and extra field take " + std::to_string(nameLength + extraLength) +
                     " bytes; the self-extractor reads the AES record within the first " +
                     std::to_string(kLocalNameAndExtraMax);
      entry.aes = found == AesRecordFound::Good;
    }
    entries.push_back(entry);
    // A trailing "/" or "\\" makes a folder: it is not tested, and it has no encryption header.
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    uint64_t front = 0;
    // front is the encrypted prefix before the data proper: the AES salt plus verifier, or the
    // ZipCrypto header.
    if ((flags & kGpEncrypted) && !folder)
      front = entry.aes ? AesSaltSize(entry.aesRecord.strength) + kAesVerifierSize
                        : kEncryptionHeaderSize;
    // recordSize covers the local header, name, extra field and that prefix. In a spanned set they
    // must share one volume, though never beyond the entry's packed data, which is allowed to run
    // on to the next volume.
    uint64_t recordSize = dataAt - at + front;
    if (spanned_ &&
        !Whole(at, std::min<uint64_t>(recordSize, dataAt - at + packed), "a local header"))
      return false;
    if (folder) {
      *next = dataAt + ((size == 0 && packed > 0) ? packed : 0);
    } else {
      // tested counts each file entry, even when the data is not checked or the AES problem alone
      // is reported.
      ++tested;
      std::string problem = aesProblem;
      if (problem.empty() && checkData_) problem = CheckData(dataAt, entry);
      if (!problem.empty()) Problem("entry " + Quoted(name) + ": " + problem);
      *next = dataAt + packed;
    }
    // With the descriptor flag, the descriptor follows the packed data; in a spanned set it must
    // not be split between volumes.
    if (spanned_ && (flags & kGpDescriptor) && !Whole(*next, kDescriptorSize, "a data descriptor"))
      return false;
    if (flags & kGpDescriptor) *next += kDescriptorSize;
    return true;
  }

  std::string CheckData(uint64_t at, const LocalEntry &e) {
    // For AES entries, the method inside the AES record decides how the data decodes.
    uint16_t method = e.DataMethod();
    if (method != kMethodStored && method != kMethodDeflate)
      return "compression method " + std::to_string(method) + " cannot be extracted";
    if (at + e.packed > file_.size()) return "its data runs past the end of the file";
    if (e.aes) return CheckAesData(at, e);
    uint32_t packed = e.packed;
    ZipCryptoKeys keys;
    bool encrypted = e.flags & kGpEncrypted;
    if (encrypted) {
      // ZipCrypto: the header is decrypted with keys from the password, and its last byte must
      // equal the check byte derived from the flags, CRC and time. The keys keep their state, so
      // decrypting the data next continues the same stream.
      if (packed < kEncryptionHeaderSize) return "encrypted data shorter than its header";
      uint8_t header[kEncryptionHeaderSize];
      file_.ReadAt(at, header, sizeof header, "encryption header");
      keys.InitKeys(Password());
      for (uint8_t &b : header) b = keys.Decrypt(b);
      if (header[11] != CheckByte(e.flags, e.crc, e.time)) return "the password does not fit";
      at += kEncryptionHeaderSize;
      packed -= kEncryptionHeaderSize;
    }
    // DataProblem pulls the data in order through the callback, which advances at, so every read
    // follows the one before it and the cipher state stays in step.
    return DataProblem(method, packed, e.crc, e.size, [&](uint8_t *buffer, size_t count) {
      file_.ReadAt(at, buffer, count, "entry data");
      if (encrypted)
        for (size_t i = 0; i < count; ++i) buffer[i] = keys.Decrypt(buffer[i]);
      at += count;
    });
  }

  // An AES entry: the salt and the verifier (a wrong password), then the
  // authentication code over the encrypted data (damage or a change),
  // then the data decrypted as any other entry's (version 1 keeps its CRC;
  // version 2 stores 0 and is not held to it).
  std::string CheckAesData(uint64_t at, const LocalEntry &e) {
    const AesStrength strength = e.aesRecord.strength;
    const size_t saltSize = AesSaltSize(strength);
    // Example: if the salt, verifier and code together exceed packed, nothing is read at all.
    if (e.packed < AesOverhead(strength))
      return "AES data shorter than its salt, verifier and authentication code";
    // 16 bytes holds the largest salt.
    uint8_t front[16 + kAesVerifierSize];
    file_.ReadAt(at, front, saltSize + kAesVerifierSize, "AES salt");
    ZipAes cipher(strength, Password(), front);
    if (!SameSecret(front + saltSize, cipher.Verifier(), kAesVerifierSize))
      return "the password does not fit";
    const uint64_t dataAt = at + saltSize + kAesVerifierSize;
    // The data proper lies between the salt and verifier in front and the authentication code
    // behind.
    const uint32_t dataSize = e.packed - (uint32_t)AesOverhead(strength);
    uint64_t read = 0;
    // read tracks how much the decoder consumed. The last argument holds only version 1 entries to
    // their CRC.
    std::string problem = DataProblem(
        e.aesRecord.method, dataSize, e.crc, e.size,
        [&](uint8_t *buffer, size_t count) {
          file_.ReadAt(dataAt + read, buffer, count, "entry data");
          cipher.Decrypt(buffer, count);
          read += count;
        },
        e.aesRecord.vendorVersion == 1);
    // The code covers all of the data, also what the decoder left unread.
    Bytes rest(std::min<uint64_t>(kReadChunk, dataSize - read));
    while (read < dataSize) {
      size_t count = (size_t)std::min<uint64_t>(rest.size(), dataSize - read);
      file_.ReadAt(dataAt + read, rest.data(), count, "entry data");
      cipher.Authenticate(rest.data(), count);
      read += count;
    }
    uint8_t stored[kAesCodeSize], computed[kAesCodeSize];
    file_.ReadAt(dataAt + dataSize, stored, kAesCodeSize, "authentication code");
    cipher.Code(computed);
    // A mismatched code outranks whatever DataProblem found.
    if (!SameSecret(stored, computed, kAesCodeSize))
      return "its authentication code does not match: the entry is damaged or has been changed";
    return problem;
  }

  // The password, asked for once, at the first encrypted entry.
  const std::string &Password() {
    // Asked for lazily, so an archive without encrypted entries never prompts, and the walk of
    // WalkSpannedSet never asks.
    if (password_.empty())
      password_ = GetPassword(settings_.passwordSource, settings_.passwordFile, false);
    return password_;
  }

  const ArchiveView &file_;
  const ExamineSettings &settings_;
  bool spanned_;
  bool checkData_;
  std::string password_;
};

}  // namespace

std::string CipherName(const LocalEntry &entry) {
  if (!(entry.flags & kGpEncrypted)) return "none";
  // "AES?" marks the AES method whose record did not read well.
  if (entry.method == kMethodAes)
    return entry.aes ? "AES-" + std::to_string(AesBits(entry.aesRecord.strength)) : "AES?";
  return "ZipCrypto";
}

std::vector<LocalEntry> WalkSpannedSet(const ArchiveView &view,
                                       std::vector<std::string> *problems) {
  // Default settings will do, since the data is never checked and so no password is asked for.
  ExamineSettings none;
  Tester walker(view, none, true, false);
  // The spanned view starts at archive data, so the walk begins at 0.
  walker.Walk(0);
  *problems = walker.problems;
  return walker.entries;
}

int TestSelfExtractor(const std::string &path, const ExamineSettings &settings) {
  InputFile file(path);
  SfxFile sfx;
  // A missing record gives kExitDamaged after the message from LocateRecordOrSay.
  if (!LocateRecordOrSay(path, file, &sfx)) return kExitDamaged;
  const SfxConfigRecord &r = sfx.record;
  bool spanned = r.Flags & FlagSpanned;
  SpannedSet set;
  if (spanned) {
    if (!OpenSet(path, file, r, &set)) return kExitDamaged;
  } else {
    set.view.Add(file, 0);
  }
  Tester tester(set.view, settings, spanned, true);
  if (r.Complete == 0) tester.Problem("marked incomplete (Complete is 0)");
  // A file without readable PE headers also fails this check.
  if (!sfx.havePe || sfx.headerEntryPoint != r.EntryPoint)
    tester.Problem("the entry point in the header does not match the record");
  // ZipOffset must lie within the file, with the text block and the whole record before it.
  // Otherwise the texts, the self-check and the walk are all skipped.
  bool layoutOk = r.ZipOffset >= 8 && r.ZipOffset <= file.size() && r.TextOffset <= r.ZipOffset &&
                  sfx.recordAt + sizeof r <= r.ZipOffset;
  if (!layoutOk) tester.Problem("the record's offsets are out of bounds");
  if (layoutOk && r.SelfCrc != 0) {
    // With FlagCrcSkipHeaders, the range starts right after the PE headers; otherwise it starts at
    // the file's start. A SelfCrc of 0 means no self-check.
    uint64_t start = (r.Flags & FlagCrcSkipHeaders) ? (uint64_t)sfx.peAt + kPeHeadersSize : 0;
    if (start >= r.ZipOffset)
      tester.Problem("the self-check range is empty");
    else if (SelfCheckCrc(file, sfx, start) != r.SelfCrc)
      tester.Problem("the self-check CRC does not match: the stub or the texts have changed");
  }
  TextBlock texts;
  if (layoutOk) texts = ReadTexts(file, r);
  for (const std::string &p : texts.problems) tester.Problem(p);
  // The end record offset is checked only in a single file, and only when it is nonzero.
  if (!(r.Flags & FlagSpanned) && r.EndRecordOffset != 0) {
    uint8_t sig[4];
    if (file.ReadSome(r.EndRecordOffset, sig, 4) != 4 || GetU32(sig) != kEndRecordSignature)
      tester.Problem("no end record at the offset the record gives");
  }
  ZipInput zip;
  bool zipOk = !spanned;
  try {
    // Only a single file's central directory is parsed. A spanned set's zipOk stays false, so the
    // comparisons below are skipped.
    if (!spanned) zip = ReadZipInput(file);
  } catch (const Failure &f) {
    // Every problem is told after the file's name: not twice.
    std::string named = path + ": ";
    bool prefixed = f.message.compare(0, named.size(), named) == 0;
    tester.Problem(prefixed ? f.message.substr(named.size()) : f.message);
    zipOk = false;
  }
  if (zipOk) {
    if (zip.shift != 0) tester.Problem("the archive's offsets do not count from the file's start");
    if (r.EndRecordOffset != 0 && zip.endRecordAt != r.EndRecordOffset)
      tester.Problem("the record's end record offset is not where the end record is");
    // An archive with no entries must start at its central directory.
    uint64_t first = zip.entries.empty() ? zip.centralAt : zip.entries[0].localAt;
    if (first != r.ZipOffset) tester.Problem("the archive does not start where the record says");
  }
  if (layoutOk) {
    // The walk runs even after the checks above have failed, so one run reports every problem.
    tester.Walk(spanned ? 0 : r.ZipOffset);
    if (tester.totalSize != r.TotalSize)
      tester.Problem("the record's total size is " + std::to_string(r.TotalSize) +
                     ", the entries add up to " + std::to_string(tester.totalSize));
    // The command, a well-formed name, must be a file the program has just
    // written.
    if (texts.HasRun() && RunNameProblem(texts.fields[5]).empty()) {
      std::vector<NamedEntry> named;
      // A name counts as UTF-8 when its entry has the UTF-8 flag or is plain ASCII.
      for (const LocalEntry &e : tester.entries)
        named.push_back(NamedEntry{e.name, (e.flags & kGpUtf8) || IsAscii(e.name)});
      std::string problem = RunEntryProblem(texts.fields[5], named);
      if (!problem.empty()) tester.Problem("the text block's command " + problem);
    }
  }
  // Every problem goes to standard error, prefixed with the path, before the exit code is chosen.
  for (const std::string &p : tester.problems)
    fprintf(stderr, "mksfx: %s: %s\n", path.c_str(), p.c_str());
  if (!tester.problems.empty()) return kExitDamaged;
  if (!settings.quiet)
    printf("%s: OK, %s tested%s, %s\n", path.c_str(),
           Counted(tester.tested, "file", "files").c_str(),
           spanned ? (" on " + Counted(set.view.VolumeCount(), "disk", "disks")).c_str() : "",
           r.SelfCrc ? "self-check CRC matches" : "no self-check CRC");
  return kExitOk;
}

}  // namespace mksfx
