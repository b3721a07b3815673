/*
 * Lists and tests a built self-extractor. Both begin by finding its configuration record with
 * LocateRecord. For a spanned set, they open the volumes beside it into an ArchiveView that reads
 * them as one run of bytes. ListSelfExtractor prints the record, its flags in words, the text
 * block and a table of entries, taken from the central directory or, for a set, from a Tester walk
 * without data checks. TestSelfExtractor checks the record against the file (offsets, entry point,
 * self-check CRC, texts, end record), then has Tester walk the local headers, decrypting and
 * inflating each entry to compare its size and CRC; every problem is gathered before any is
 * printed.
 */
#include "tools/mksfx/examine.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "startup/sfx_config.h"
#include "tools/mksfx/build.h"
#include "tools/mksfx/files.h"
#include "tools/mksfx/portable.h"
#include "tools/mksfx/stub_image.h"
#include "tools/mksfx/zip_read.h"

namespace mksfx {

namespace {

// The marker is looked for only in the first 64 MiB, or in the whole file when it is smaller.
const uint64_t kRecordSearchLimit = 64u << 20;
const size_t kChunk = 256 * 1024;

// What LocateRecord learns: the record and where it lies and, when the file has readable MZ and PE
// headers, where the PE header is and the entry point it gives.
struct SfxFile {
  SfxConfigRecord record;
  uint64_t recordAt = 0;
  uint32_t peAt = 0;
  bool havePe = false;
  uint32_t headerEntryPoint = 0;
};

// The first record marker in the file, as the self-check finds it.
bool LocateRecord(const InputFile &file, SfxFile *sfx) {
  uint64_t limit = std::min(file.size(), kRecordSearchLimit);
  // Each read takes 8 bytes past its chunk, so a marker that starts in one chunk and ends in the
  // next is still matched; i < kChunk keeps every start position looked at only once.
  Bytes b(kChunk + 8);
  for (uint64_t at = 0; at < limit; at += kChunk) {
    size_t got = file.ReadSome(at, b.data(), b.size());
    for (size_t i = 0; i + sizeof(SfxConfigRecord) <= got && i < kChunk; ++i) {
      if (b[i] != kRecordMarker[0] || memcmp(&b[i], kRecordMarker, 8) != 0) continue;
      sfx->recordAt = at + i;
      file.ReadAt(sfx->recordAt, &sfx->record, sizeof sfx->record, "configuration record");
      uint8_t dos[64];
      // In an MZ header the 4 bytes at 60 give the PE header's offset, and 40 bytes past that lies
      // the optional header's AddressOfEntryPoint; a file without them still counts as found, with
      // havePe false.
      if (file.ReadSome(0, dos, sizeof dos) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
        sfx->peAt = GetU32(dos + 60);
        uint8_t pe[kPeHeadersSize];
        if (file.ReadSome(sfx->peAt, pe, sizeof pe) == sizeof pe) {
          sfx->havePe = true;
          sfx->headerEntryPoint = GetU32(pe + 40);
        }
      }
      return true;
    }
  }
  return false;
}

// The archive as the self-extractor reads it: one file from its start, or
// the volumes of a spanned set one after the other, each from where its
// archive data starts.  Offsets count through the whole.
class ArchiveView {
 public:
  // Each volume's view offsets start where the previous ones end; a from past the file's end adds
  // no bytes. Example: volumes of 1000 bytes from 200 and 500 bytes from 0 start at 0 and 800,
  // size 1300, and view offset 900 is byte 100 of the second.
  void Add(const InputFile &file, uint64_t from) {
    volumes_.push_back(Volume{&file, from, size_});
    size_ += file.size() - std::min(from, file.size());
  }
  uint64_t size() const { return size_; }
  unsigned VolumeCount() const { return (unsigned)volumes_.size(); }

  size_t ReadSome(uint64_t at, void *buffer, size_t count) const {
    size_t done = 0;
    // A read may run through several volumes; it stops early at the view's end or when a volume
    // yields nothing, so the caller sees a short count.
    while (done < count && at + done < size_) {
      const Volume &v = volumes_[Index(at + done)];
      uint64_t in = at + done - v.start;
      size_t got = v.file->ReadSome(v.from + in, (uint8_t *)buffer + done, count - done);
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  void ReadAt(uint64_t at, void *buffer, size_t count, const char *what) const {
    if (ReadSome(at, buffer, count) != count)
      Fail(kExitRefused, std::string(what) + " runs past the end of the archive");
  }
  // The disk (from 1) that holds the byte at.
  unsigned DiskAt(uint64_t at) const { return Index(at) + 1; }
  bool OnOneVolume(uint64_t at, uint64_t count) const {
    // A zero count, or a range running past the view's end, counts as whole: the read itself
    // reports that shortfall.
    return count == 0 || at + count > size_ || Index(at) == Index(at + count - 1);
  }
  // Where at is, for messages.
  std::string Where(uint64_t at) const {
    if (volumes_.size() < 2) return "offset " + std::to_string(at);
    unsigned i = Index(at);
    return "disk " + std::to_string(i + 1) + ", offset " +
           std::to_string(volumes_[i].from + at - volumes_[i].start);
  }

 private:
  struct Volume {
    const InputFile *file;
    uint64_t from;   // where the archive data starts in the file
    uint64_t start;  // the view's offset of that byte
  };
  // The last volume whose start is at or before at, found by a linear scan; offsets past the end
  // map to the last volume.
  unsigned Index(uint64_t at) const {
    unsigned i = 0;
    while (i + 1 < volumes_.size() && volumes_[i + 1].start <= at) ++i;
    return i;
  }

  std::vector<Volume> volumes_;
  uint64_t size_ = 0;
};

// The volumes of a spanned set beside the program: the program's folder
// ends with 1 (setup-disk1, disk1); disk n is the folder ending with n,
// its volume the program's name with .EXE or .ZIP.
std::vector<std::string> FindVolumes(const std::string &program, bool exeNames) {
  size_t slash = LastSeparator(program);
  // Without a separator the folder is ".", too short to pass the test below, so no set is found.
  std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  std::string file = slash == std::string::npos ? program : program.substr(slash + 1);
  size_t dot = file.rfind('.');
  std::string volume =
      (dot == std::string::npos ? file : file.substr(0, dot)) + (exeNames ? ".EXE" : ".ZIP");
  std::vector<std::string> paths;
  // The folder must end in 1 with no digit before it: disk1 qualifies, disk11 does not. Example:
  // setup-disk1/SETUP.EXE with .ZIP names gives setup-disk1/SETUP.ZIP, then setup-disk2/SETUP.ZIP
  // and so on.
  if (folder.size() < 2 || folder.back() != '1' ||
      isdigit((unsigned char)folder[folder.size() - 2]))
    return paths;
  std::string stem = folder.substr(0, folder.size() - 1);
  // Disks are counted up until the first path that does not exist; folder and name are always
  // joined with "/".
  for (unsigned disk = 1;; ++disk) {
    std::string path = stem + std::to_string(disk) + "/" + volume;
    if (access(path.c_str(), F_OK) != 0) break;
    paths.push_back(path);
  }
  return paths;
}

// The flags in words, each with the option that sets it.  A row matches
// when the flags hold its value within its mask; the start buttons are
// two bits read together.  No line starts with a label of --list's own
// lines ("archive", "self-check"), which scripts look for.
struct FlagWords {
  uint32_t mask;
  uint32_t value;
  const char *words;
};
const uint32_t kButtonBits = FlagStartButtons | FlagStartOkCancel;
// Order matters: a matching row clears its mask, so the row for both button bits must come before
// the rows for either bit alone.
const FlagWords kFlagWords[] = {
    {FlagOverwrite, FlagOverwrite, "overwrites files without asking (--overwrite)"},
    {FlagTitle, FlagTitle, "reads the title from the texts (--title)"},
    {FlagEncrypted, FlagEncrypted, "asks for the password (--encrypt)"},
    {FlagUnattended, FlagUnattended, "unzips at once, unattended (--unattended)"},
    {FlagCrcSkipHeaders, FlagCrcSkipHeaders,
     "the self-check leaves out the PE headers (--self-check skip-headers)"},
    {FlagSpanned, FlagSpanned, "spanned over disks (--volume-size)"},
    {FlagExeVolumes, FlagExeVolumes, "volumes named .EXE (--exe-volumes)"},
    {FlagInstallVerb, FlagInstallVerb, "starts its command with the verb Install (--install-verb)"},
    {FlagSetupTitle, FlagSetupTitle, "dialog titled with the title (--setup-title)"},
    {kButtonBits, kButtonBits, "start message with OK and Cancel (--start-buttons ok-cancel)"},
    {kButtonBits, FlagStartButtons, "start message with Yes and No (--start-buttons yes-no)"},
    {kButtonBits, FlagStartOkCancel,
     "bit for OK and Cancel without the one for two buttons: OK only"},
    {FlagNoMarkOfTheWeb, FlagNoMarkOfTheWeb, "files get no Mark of the Web (--no-mark-of-the-web)"},
    {kBuilderFlags, kBuilderFlags, "set by every build, read by nothing (0x28)"},
};

// One line of words for each flag, the bits no row names last.
std::vector<std::string> FlagLines(uint32_t flags) {
  std::vector<std::string> lines;
  for (const FlagWords &f : kFlagWords)
    if ((flags & f.mask) == f.value && f.value) {
      lines.push_back(f.words);
      flags &= ~f.mask;
    }
  // Whatever no row claimed is printed together in hex.
  if (flags) lines.push_back("bits the program ignores: " + Hex(flags));
  return lines;
}

struct TextBlock {
  bool present = false;
  std::vector<std::string> fields;
  std::vector<std::string> problems;
};

// The text block fills the bytes from TextOffset up to ZipOffset and holds five NUL-terminated
// texts in a fixed order; TextOffset 0 means none. Problems are collected, not thrown.
TextBlock ReadTexts(const InputFile &file, const SfxConfigRecord &r) {
  TextBlock t;
  if (r.TextOffset == 0) return t;
  t.present = true;
  // TextOffset is compared with ZipOffset before the subtraction so the length cannot wrap; the
  // block is also capped at kTextBlockMax and must end inside the file.
  if (r.TextOffset > r.ZipOffset || r.ZipOffset - r.TextOffset > kTextBlockMax ||
      r.ZipOffset > file.size()) {
    t.problems.push_back("the text block's offsets are out of bounds");
    return t;
  }
  Bytes block = file.ReadBytes(r.TextOffset, r.ZipOffset - r.TextOffset, "text block");
  size_t at = 0;
  // Each text ends at the next NUL; bytes after the fifth are ignored.
  for (int i = 0; i < 5; ++i) {
    const uint8_t *end = (const uint8_t *)memchr(&block[0] + at, 0, block.size() - at);
    if (!end) {
      t.problems.push_back("the text block holds fewer than five texts");
      return t;
    }
    size_t length = (size_t)(end - (&block[0] + at));
    t.fields.push_back(std::string((const char *)&block[at], length));
    at += length + 1;
  }
  // Each limit is its buffer's size less one byte for the terminator; the notice's (size_t)-1 lets
  // any length pass.
  const size_t capacity[5] = {kPathSize - 1, (size_t)-1, kStartMessageSize - 1, kTitleTextSize - 1,
                              kInfoTextSize - 1};
  const char *names[5] = {"folder", "notice", "start message", "title", "info"};
  for (int i = 0; i < 5; ++i)
    if (t.fields[i].size() > capacity[i])
      t.problems.push_back(std::string("the ") + names[i] + " text is longer than " +
                           std::to_string(capacity[i]) + " bytes");
  return t;
}

std::string Quoted(const std::string &text) { return "\"" + Printable(text) + "\""; }

const char *MethodName(uint16_t method) {
  return method == kMethodStored ? "Stored" : method == kMethodDeflate ? "Deflate" : "other";
}

// DOS packing: the date holds years since 1980 in bits 9 to 15, the month in 5 to 8 and the day in
// 0 to 4; the time holds hours in 11 to 15, minutes in 5 to 10 and halved seconds in 0 to 4, hence
// the doubling.
std::string DosStamp(uint16_t date, uint16_t time) {
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
           date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

// The CRC-32 of the self-check range, the record's SelfCrc read as zero.
uint32_t SelfCheckCrc(const InputFile &file, const SfxFile &sfx, uint64_t start) {
  uint32_t crc = 0;
  Bytes b(kChunk);
  // The four bytes just past the record's 8-byte marker are zeroed so the stored CRC takes no part
  // in its own sum.
  uint64_t crcAt = sfx.recordAt + 8;
  for (uint64_t at = start; at < sfx.record.ZipOffset;) {
    size_t piece = (size_t)std::min<uint64_t>(kChunk, sfx.record.ZipOffset - at);
    file.ReadAt(at, b.data(), piece, "self-check range");
    // Only the part of those four bytes inside this piece is zeroed, so a field split between
    // pieces is cleared in both. Example: with crcAt two bytes before the piece's end, two bytes
    // are zeroed here and two at the start of the next piece.
    for (uint64_t i = std::max(at, crcAt); i < std::min(at + piece, crcAt + 4); ++i)
      b[(size_t)(i - at)] = 0;
    crc = Crc32(crc, b.data(), piece);
    at += piece;
  }
  return crc;
}

// An entry as its local header gives it.
struct LocalEntry {
  // Filled from local headers by Tester and, when listing an archive that is not spanned, from
  // central directory entries.
  std::string name;
  uint16_t flags, method, time, date;
  uint32_t crc, packed, size;
};

// Collects problems instead of stopping at the first, but a broken record ends the walk since the
// next record's position is then unknown; entries and totalSize grow with each local header read,
// tested counts the entries that are not folders.
class Tester {
 public:
  // spanned: the walk follows a spanned set (records must not be cut
  // across volumes; it ends at the central directory).  checkData: test
  // every entry's data, else only list the entries.
  Tester(const ArchiveView &file, const ExamineSettings &settings, bool spanned, bool checkData)
      : file_(file), settings_(settings), spanned_(spanned), checkData_(checkData) {}
  // The password, once asked for, serves every later encrypted entry and is wiped here.
  ~Tester() { WipeText(password_); }

  std::vector<std::string> problems;
  std::vector<LocalEntry> entries;
  unsigned tested = 0;
  uint64_t totalSize = 0;

  void Problem(const std::string &text) { problems.push_back(text); }

  // Walks the records from the first local header as the self-extractor
  // does, checking every entry's data.
  void Walk(uint64_t at) {
    // Each pass either moves at to the next record or returns; a spanned walk ends at the first
    // central header, an unspanned one at the end record, stepping over central headers on the
    // way.
    for (;;) {
      uint8_t sig[4];
      if (file_.ReadSome(at, sig, 4) != 4) {
        Problem("the archive ends before its " +
                std::string(spanned_ ? "central directory" : "end record") + " (at " +
                file_.Where(at) + ")");
        return;
      }
      // In a set a signature split between two volumes is itself a problem.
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
        // A central header is skipped by its fixed size plus the name, extra and comment lengths
        // stored at 28, 30 and 32.
        at += kCentralHeaderSize + GetU16(h + 28) + GetU16(h + 30) + GetU16(h + 32);
      } else if (s == kEndRecordSignature) {
        return;
      } else if (s == 0x30304B50) {
        // This value is passed over by its four bytes alone.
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

  // Reads one local header, records the entry and sets *next to the byte after its data and any
  // descriptor; false ends the walk.
  bool Entry(uint64_t at, uint64_t *next) {
    uint8_t h[kLocalHeaderSize];
    if (file_.ReadSome(at, h, sizeof h) != sizeof h) {
      Problem("a local header is cut short");
      return false;
    }
    // Local header fields: flags at 6, method 8, time 10, date 12, CRC 14, packed and full sizes
    // 18 and 22, name and extra lengths 26 and 28.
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
    // Folders count toward totalSize too, with whatever size their header gives.
    totalSize += size;
    entries.push_back(LocalEntry{name, flags, method, time, GetU16(h + 12), crc, packed, size});
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    // What must lie on one volume: header, name and extra, plus the encryption header for an
    // encrypted file, but never more than the header and its data together.
    uint64_t recordSize =
        dataAt - at + ((flags & kGpEncrypted) && !folder ? kEncryptionHeaderSize : 0);
    if (spanned_ &&
        !Whole(at, std::min<uint64_t>(recordSize, dataAt - at + packed), "a local header"))
      return false;
    // A folder's bytes are skipped only when it has packed bytes and a size of 0; otherwise the
    // next record is taken to follow its header directly.
    if (folder) {
      *next = dataAt + ((size == 0 && packed > 0) ? packed : 0);
    } else {
      ++tested;
      // With checkData_ false the entry still counts as tested, but its data is not read.
      std::string problem =
          checkData_ ? CheckData(dataAt, flags, method, time, crc, packed, size) : "";
      if (!problem.empty()) Problem("entry " + Quoted(name) + ": " + problem);
      *next = dataAt + packed;
    }
    if (spanned_ && (flags & kGpDescriptor) && !Whole(*next, kDescriptorSize, "a data descriptor"))
      return false;
    // A descriptor follows the data when kGpDescriptor is set; only its fixed size is stepped
    // over, its contents are not read.
    if (flags & kGpDescriptor) *next += kDescriptorSize;
    return true;
  }

  // Returns an empty string when the data decrypts, unpacks and matches the header's size and CRC,
  // else the first problem in words.
  std::string CheckData(uint64_t at, uint16_t flags, uint16_t method, uint16_t time, uint32_t crc,
                        uint32_t packed, uint32_t size) {
    if (method != kMethodStored && method != kMethodDeflate)
      return "compression method " + std::to_string(method) + " cannot be extracted";
    if (at + packed > file_.size()) return "its data runs past the end of the file";
    ZipCryptoKeys keys;
    bool encrypted = flags & kGpEncrypted;
    if (encrypted) {
      if (packed < kEncryptionHeaderSize) return "encrypted data shorter than its header";
      // The password is asked for only while none is held.
      if (password_.empty())
        password_ = GetPassword(settings_.passwordSource, settings_.passwordFile, false);
      uint8_t header[kEncryptionHeaderSize];
      file_.ReadAt(at, header, sizeof header, "encryption header");
      // The keys start from the password and change with every byte decrypted, so the header must
      // go first and the data follow in file order.
      keys.InitKeys(password_);
      for (uint8_t &b : header) b = keys.Decrypt(b);
      // Byte 11 of the decrypted header must equal the check byte made from flags, CRC and time;
      // on a mismatch the data is not read.
      if (header[11] != CheckByte(flags, crc, time)) return "the password does not fit";
      at += kEncryptionHeaderSize;
      packed -= kEncryptionHeaderSize;
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits of -15 make zlib read raw Deflate data, with no header or trailer.
    if (method == kMethodDeflate && inflateInit2(&z, -15) != Z_OK) return "out of memory";
    Bytes input(kChunk), output(kChunk);
    uint32_t got = 0;
    uint64_t produced = 0;
    int status = Z_OK;
    // packed was lowered by the encryption header above, so the loop reads just the entry's data;
    // it also stops once Deflate reports the stream's end.
    for (uint32_t left = packed; left > 0 && status != Z_STREAM_END;) {
      size_t piece = std::min<size_t>(left, kChunk);
      file_.ReadAt(at, input.data(), piece, "entry data");
      if (encrypted)
        for (size_t i = 0; i < piece; ++i) input[i] = keys.Decrypt(input[i]);
      at += piece;
      left -= (uint32_t)piece;
      // Stored data is its own output: CRC and count come straight from the decrypted input.
      if (method == kMethodStored) {
        got = Crc32(got, input.data(), piece);
        produced += piece;
        continue;
      }
      z.next_in = input.data();
      z.avail_in = (uInt)piece;
      // The output buffer is drained and inflate called again while it comes back full, so one
      // input piece can yield many output pieces; Z_BUF_ERROR only means no progress was possible
      // and is not taken as damage.
      do {
        z.next_out = output.data();
        z.avail_out = (uInt)output.size();
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
          inflateEnd(&z);
          return "its Deflate data is damaged";
        }
        size_t have = output.size() - z.avail_out;
        got = Crc32(got, output.data(), have);
        produced += have;
      } while (z.avail_out == 0 && status != Z_STREAM_END);
      // The stream ending while input remains, in this piece or later ones, means the packed size
      // is longer than the Deflate data.
      if (status == Z_STREAM_END && (z.avail_in > 0 || left > 0)) {
        inflateEnd(&z);
        return "its Deflate data ends before the entry does";
      }
    }
    if (method == kMethodDeflate) {
      inflateEnd(&z);
      if (status != Z_STREAM_END) return "its Deflate data is cut short";
    }
    // The size is compared before the CRC, so a truncated entry reports its size.
    if (produced != size) return "its size differs from the header's";
    if (got != crc) return "CRC mismatch (" + Hex(got) + " against " + Hex(crc) + ")";
    return "";
  }

  const ArchiveView &file_;
  const ExamineSettings &settings_;
  bool spanned_;
  bool checkData_;
  std::string password_;
};

// The view keeps pointers to the InputFiles; unique_ptr keeps their addresses fixed while files
// grows, and the set must outlive any Tester over its view.
struct SpannedSet {
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<InputFile>> files;
  ArchiveView view;
};

// Opens the volumes of the program's set; false (with a message) when
// they are not beside it.
bool OpenSet(const std::string &path, const InputFile &program, const SfxConfigRecord &r,
             SpannedSet *set) {
  bool exeNames = r.Flags & FlagExeVolumes;
  set->paths = FindVolumes(path, exeNames);
  if (set->paths.empty()) {
    fprintf(stderr,
            "mksfx: %s: a spanned set whose volumes are not beside it (the program in a "
            "folder whose name ends with 1, such as setup-disk1, the volume of disk n in "
            "the folder ending with n)\n",
            path.c_str());
    return false;
  }
  for (size_t i = 0; i < set->paths.size(); ++i) {
    set->files.emplace_back(new InputFile(set->paths[i]));
    // With .EXE names volume 1 is the program: its archive starts at the
    // Zip offset.
    uint64_t from = (i == 0 && exeNames) ? r.ZipOffset : 0;
    // Only sizes are compared: a volume 1 of another size is noted, not refused, and the walk then
    // reads that volume, not the examined file.
    if (i == 0 && exeNames && set->files[0]->size() != program.size())
      fprintf(stderr, "mksfx: %s: note: volume 1 is %s, not this file\n", path.c_str(),
              set->paths[0].c_str());
    set->view.Add(*set->files[i], from);
  }
  return true;
}

}  // namespace

// Prints the record and its texts on standard output, then one line per entry; kExitDamaged when
// no record is found, the set's volumes are missing or fail the walk, or the central directory
// cannot be read.
int ListSelfExtractor(const std::string &path) {
  InputFile file(path);
  SfxFile sfx;
  if (!LocateRecord(file, &sfx)) {
    fprintf(stderr, "mksfx: %s: not a self-extractor (no configuration record)\n", path.c_str());
    return kExitDamaged;
  }
  const SfxConfigRecord &r = sfx.record;
  printf("%s: %llu bytes\n", path.c_str(), (unsigned long long)file.size());
  // Only the low 32 bits of the position are shown, enough for any record inside the search limit.
  printf("  record        at %s\n", Hex((uint32_t)sfx.recordAt).c_str());
  printf("  entry point   %s (header: %s)\n", Hex(r.EntryPoint).c_str(),
         sfx.havePe ? Hex(sfx.headerEntryPoint).c_str() : "unreadable");
  printf("  complete      %s\n", r.Complete ? "yes" : "no");
  std::string selfCheck =
      r.SelfCrc == 0
          ? "off"
          : ((r.Flags & FlagCrcSkipHeaders) ? "skip-headers, CRC " : "full, CRC ") + Hex(r.SelfCrc);
  printf("  self-check    %s\n", selfCheck.c_str());
  printf("  flags         %s%s\n", Hex(r.Flags).c_str(), r.Flags ? "" : " (none)");
  for (const std::string &line : FlagLines(r.Flags)) printf("                  %s\n", line.c_str());
  printf("  total size    %u\n", r.TotalSize);
  printf("  archive       at %s, end record at %s\n", Hex(r.ZipOffset).c_str(),
         Hex(r.EndRecordOffset).c_str());
  TextBlock t = ReadTexts(file, r);
  if (!t.present) {
    printf("  text block    none\n");
  } else {
    printf("  text block    %u bytes at %s\n", r.ZipOffset - r.TextOffset,
           Hex(r.TextOffset).c_str());
    const char *names[5] = {"folder", "notice", "start message", "title", "info"};
    for (size_t i = 0; i < t.fields.size(); ++i)
      printf("    %-14s%s\n", names[i], Quoted(t.fields[i]).c_str());
    for (const std::string &p : t.problems) printf("    (%s)\n", p.c_str());
  }
  std::vector<LocalEntry> entries;
  if (r.Flags & FlagSpanned) {
    // The entries of a set, from its local headers as the program reads
    // them.
    SpannedSet set;
    if (!OpenSet(path, file, r, &set)) return kExitDamaged;
    printf("  spanned set   %s, %s volumes\n",
           Counted(set.view.VolumeCount(), "disk", "disks").c_str(),
           (r.Flags & FlagExeVolumes) ? ".EXE" : ".ZIP");
    for (size_t i = 0; i < set.paths.size(); ++i)
      printf("    disk %-3zu    %s, %llu bytes\n", i + 1, set.paths[i].c_str(),
             (unsigned long long)set.files[i]->size());
    ExamineSettings none;
    // The walk takes entries from local headers without checking data, so no password is asked
    // for; any problem ends the listing.
    Tester walker(set.view, none, true, false);
    walker.Walk(0);
    for (const std::string &p : walker.problems) fprintf(stderr, "mksfx: %s\n", p.c_str());
    if (!walker.problems.empty()) return kExitDamaged;
    entries = walker.entries;
  } else {
    // Outside a set the entries come from the central directory; a Failure from ReadZipInput
    // becomes a message and kExitDamaged.
    ZipInput zip;
    try {
      zip = ReadZipInput(file);
    } catch (const Failure &f) {
      fprintf(stderr, "mksfx: %s\n", f.message.c_str());
      return kExitDamaged;
    }
    for (const ZipInputEntry &entry : zip.entries) {
      const ZipEntry &e = entry.central;
      entries.push_back(LocalEntry{e.name, e.flags, e.method, e.time, e.date, e.crc,
                                   e.compressedSize, e.uncompressedSize});
    }
  }
  printf("\n  %-7s %10s %10s  %-19s  %-8s  %s\n", "Method", "Size", "Packed", "Modified", "CRC",
         "Name");
  for (const LocalEntry &e : entries) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", e.crc);
    printf("  %-7s %10u %10u  %s  %s  %s%s\n", MethodName(e.method), e.size, e.packed,
           DosStamp(e.date, e.time).c_str(), crc, Printable(e.name).c_str(),
           (e.flags & kGpEncrypted) ? " (encrypted)" : "");
  }
  printf("  %s\n", Counted(entries.size(), "entry", "entries").c_str());
  return kExitOk;
}

// Collects every problem, prints them all on standard error and returns kExitDamaged if there is
// any; otherwise prints one OK line unless quiet.
int TestSelfExtractor(const std::string &path, const ExamineSettings &settings) {
  InputFile file(path);
  SfxFile sfx;
  if (!LocateRecord(file, &sfx)) {
    fprintf(stderr, "mksfx: %s: not a self-extractor (no configuration record)\n", path.c_str());
    return kExitDamaged;
  }
  const SfxConfigRecord &r = sfx.record;
  bool spanned = r.Flags & FlagSpanned;
  SpannedSet set;
  if (spanned) {
    if (!OpenSet(path, file, r, &set)) return kExitDamaged;
  } else {
    // A single file is a one-volume view from offset 0, so view offsets are file offsets.
    set.view.Add(file, 0);
  }
  Tester tester(set.view, settings, spanned, true);
  if (r.Complete == 0) tester.Problem("marked incomplete (Complete is 0)");
  // Unreadable PE headers count as a mismatch too.
  if (!sfx.havePe || sfx.headerEntryPoint != r.EntryPoint)
    tester.Problem("the entry point in the header does not match the record");
  // The archive must start at least 8 bytes in, within the file, at or after the text block and
  // after the whole record; the checks that read by these offsets run only when all hold.
  bool layoutOk = r.ZipOffset >= 8 && r.ZipOffset <= file.size() && r.TextOffset <= r.ZipOffset &&
                  sfx.recordAt + sizeof r <= r.ZipOffset;
  if (!layoutOk) tester.Problem("the record's offsets are out of bounds");
  if (layoutOk && r.SelfCrc != 0) {
    // With skip-headers the range starts just past the PE headers; otherwise it runs from the
    // file's start up to the archive.
    uint64_t start = (r.Flags & FlagCrcSkipHeaders) ? (uint64_t)sfx.peAt + kPeHeadersSize : 0;
    if (start >= r.ZipOffset)
      tester.Problem("the self-check range is empty");
    else if (SelfCheckCrc(file, sfx, start) != r.SelfCrc)
      tester.Problem("the self-check CRC does not match: the stub or the texts have changed");
  }
  if (layoutOk)
    for (const std::string &p : ReadTexts(file, r).problems) tester.Problem(p);
  // The end record offset is checked only outside a set and only when it is not 0.
  if (!(r.Flags & FlagSpanned) && r.EndRecordOffset != 0) {
    uint8_t sig[4];
    if (file.ReadSome(r.EndRecordOffset, sig, 4) != 4 || GetU32(sig) != kEndRecordSignature)
      tester.Problem("no end record at the offset the record gives");
  }
  ZipInput zip;
  // A set is not read through its central directory here; its checks come from the walk alone.
  bool zipOk = !spanned;
  try {
    if (!spanned) zip = ReadZipInput(file);
  } catch (const Failure &f) {
    tester.Problem(f.message);
    zipOk = false;
  }
  if (zipOk) {
    if (zip.shift != 0) tester.Problem("the archive's offsets do not count from the file's start");
    if (r.EndRecordOffset != 0 && zip.endRecordAt != r.EndRecordOffset)
      tester.Problem("the record's end record offset is not where the end record is");
    // With no entries the archive is taken to start at its central directory.
    uint64_t first = zip.entries.empty() ? zip.centralAt : zip.entries[0].localAt;
    if (first != r.ZipOffset) tester.Problem("the archive does not start where the record says");
  }
  if (layoutOk) {
    // A set's view already begins at volume 1's archive data, hence 0; a single file's walk starts
    // at ZipOffset.
    tester.Walk(spanned ? 0 : r.ZipOffset);
    // totalSize sums the full sizes of every local header reached, folders included, so a walk
    // that stopped early also shows up here.
    if (tester.totalSize != r.TotalSize)
      tester.Problem("the record's total size is " + std::to_string(r.TotalSize) +
                     ", the entries add up to " + std::to_string(tester.totalSize));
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
