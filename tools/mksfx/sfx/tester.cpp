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
  uint32_t crc = 0;
  Bytes b(kReadChunk);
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

class Tester {
 public:
  // spanned: the walk follows a spanned set (records must not be cut
  // across volumes; it ends at the central directory).  checkData: test
  // every entry's data, else only list the entries.
  Tester(const ArchiveView &file, const ExamineSettings &settings, bool spanned, bool checkData)
      : file_(file), settings_(settings), spanned_(spanned), checkData_(checkData) {}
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
      if (file_.ReadSome(at, sig, 4) != 4) {
        Problem("the archive ends before its " +
                std::string(spanned_ ? "central directory" : "end record") + " (at " +
                file_.Where(at) + ")");
        return;
      }
      if (spanned_ && !Whole(at, 4, "a record signature")) return;
      uint32_t s = GetU32(sig);
      if (s == kLocalHeaderSignature) {
        if (!Entry(at, &at)) return;
      } else if (spanned_ && s == kCentralHeaderSignature) {
        return;
      } else if (spanned_ && s == kDescriptorSignature) {
        at += 4;
      } else if (s == kCentralHeaderSignature) {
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
    uint16_t flags = GetU16(h + 6), method = GetU16(h + 8), time = GetU16(h + 10);
    uint32_t crc = GetU32(h + 14), packed = GetU32(h + 18), size = GetU32(h + 22);
    uint16_t nameLength = GetU16(h + 26), extraLength = GetU16(h + 28);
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
    totalSize += size;
    entries.push_back(LocalEntry{name, flags, method, time, GetU16(h + 12), crc, packed, size});
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    uint64_t recordSize =
        dataAt - at + ((flags & kGpEncrypted) && !folder ? kEncryptionHeaderSize : 0);
    if (spanned_ &&
        !Whole(at, std::min<uint64_t>(recordSize, dataAt - at + packed), "a local header"))
      return false;
    if (folder) {
      *next = dataAt + ((size == 0 && packed > 0) ? packed : 0);
    } else {
      ++tested;
      std::string problem =
          checkData_ ? CheckData(dataAt, flags, method, time, crc, packed, size) : "";
      if (!problem.empty()) Problem("entry " + Quoted(name) + ": " + problem);
      *next = dataAt + packed;
    }
    if (spanned_ && (flags & kGpDescriptor) && !Whole(*next, kDescriptorSize, "a data descriptor"))
      return false;
    if (flags & kGpDescriptor) *next += kDescriptorSize;
    return true;
  }

  std::string CheckData(uint64_t at, uint16_t flags, uint16_t method, uint16_t time, uint32_t crc,
                        uint32_t packed, uint32_t size) {
    if (method != kMethodStored && method != kMethodDeflate)
      return "compression method " + std::to_string(method) + " cannot be extracted";
    if (at + packed > file_.size()) return "its data runs past the end of the file";
    ZipCryptoKeys keys;
    bool encrypted = flags & kGpEncrypted;
    if (encrypted) {
      if (packed < kEncryptionHeaderSize) return "encrypted data shorter than its header";
      if (password_.empty())
        password_ = GetPassword(settings_.passwordSource, settings_.passwordFile, false);
      uint8_t header[kEncryptionHeaderSize];
      file_.ReadAt(at, header, sizeof header, "encryption header");
      keys.InitKeys(password_);
      for (uint8_t &b : header) b = keys.Decrypt(b);
      if (header[11] != CheckByte(flags, crc, time)) return "the password does not fit";
      at += kEncryptionHeaderSize;
      packed -= kEncryptionHeaderSize;
    }
    return DataProblem(method, packed, crc, size, [&](uint8_t *buffer, size_t count) {
      file_.ReadAt(at, buffer, count, "entry data");
      if (encrypted)
        for (size_t i = 0; i < count; ++i) buffer[i] = keys.Decrypt(buffer[i]);
      at += count;
    });
  }

  const ArchiveView &file_;
  const ExamineSettings &settings_;
  bool spanned_;
  bool checkData_;
  std::string password_;
};

}  // namespace

std::vector<LocalEntry> WalkSpannedSet(const ArchiveView &view,
                                       std::vector<std::string> *problems) {
  ExamineSettings none;
  Tester walker(view, none, true, false);
  walker.Walk(0);
  *problems = walker.problems;
  return walker.entries;
}

int TestSelfExtractor(const std::string &path, const ExamineSettings &settings) {
  InputFile file(path);
  SfxFile sfx;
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
  if (!sfx.havePe || sfx.headerEntryPoint != r.EntryPoint)
    tester.Problem("the entry point in the header does not match the record");
  bool layoutOk = r.ZipOffset >= 8 && r.ZipOffset <= file.size() && r.TextOffset <= r.ZipOffset &&
                  sfx.recordAt + sizeof r <= r.ZipOffset;
  if (!layoutOk) tester.Problem("the record's offsets are out of bounds");
  if (layoutOk && r.SelfCrc != 0) {
    uint64_t start = (r.Flags & FlagCrcSkipHeaders) ? (uint64_t)sfx.peAt + kPeHeadersSize : 0;
    if (start >= r.ZipOffset)
      tester.Problem("the self-check range is empty");
    else if (SelfCheckCrc(file, sfx, start) != r.SelfCrc)
      tester.Problem("the self-check CRC does not match: the stub or the texts have changed");
  }
  TextBlock texts;
  if (layoutOk) texts = ReadTexts(file, r);
  for (const std::string &p : texts.problems) tester.Problem(p);
  if (!(r.Flags & FlagSpanned) && r.EndRecordOffset != 0) {
    uint8_t sig[4];
    if (file.ReadSome(r.EndRecordOffset, sig, 4) != 4 || GetU32(sig) != kEndRecordSignature)
      tester.Problem("no end record at the offset the record gives");
  }
  ZipInput zip;
  bool zipOk = !spanned;
  try {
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
    uint64_t first = zip.entries.empty() ? zip.centralAt : zip.entries[0].localAt;
    if (first != r.ZipOffset) tester.Problem("the archive does not start where the record says");
  }
  if (layoutOk) {
    tester.Walk(spanned ? 0 : r.ZipOffset);
    if (tester.totalSize != r.TotalSize)
      tester.Problem("the record's total size is " + std::to_string(r.TotalSize) +
                     ", the entries add up to " + std::to_string(tester.totalSize));
    // The command, a well-formed name, must be a file the program has just
    // written.
    if (texts.HasRun() && RunNameProblem(texts.fields[5]).empty()) {
      std::vector<NamedEntry> named;
      for (const LocalEntry &e : tester.entries)
        named.push_back(NamedEntry{e.name, (e.flags & kGpUtf8) || IsAscii(e.name)});
      std::string problem = RunEntryProblem(texts.fields[5], named);
      if (!problem.empty()) tester.Problem("the text block's command " + problem);
    }
  }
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
