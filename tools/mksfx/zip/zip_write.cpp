#include "tools/mksfx/zip/zip_write.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>  // crc32_combine

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/common/progress.h"

namespace mksfx {

namespace {

const size_t kChunk = 256 * 1024;
const uint32_t kDosAttributeFolder = 0x10;
const uint32_t kDosAttributeArchive = 0x20;
// Made on DOS (its attributes), by version 2.0.
const uint16_t kMadeByDos20 = kHostDos << 8 | 20;

// The names of files are UTF-8 (ListFolder refuses any other); one beyond
// ASCII says so, or every reader would take it for code page 437.
uint16_t NameFlags(const std::string &name) { return IsAscii(name) ? 0 : kGpUtf8; }

[[noreturn]] void RefuseTooLarge(const std::string &what) {
  Fail(kExitRefused, what + ": over 4 GiB; a self-extractor holds no Zip64 records");
}

[[noreturn]] void Changed(const std::string &path) {
  Fail(kExitSystem, path + ": changed while being read");
}

}  // namespace

ZipPosition SingleFileOutput::Position() const {
  ZipPosition p;
  p.offset = (uint32_t)file_.position();
  return p;
}

void SingleFileOutput::Write(const void *data, size_t count) {
  if (file_.position() + count > kMaxFileSize)
    Fail(kExitRefused, "the self-extractor would be over 2 GiB, more than it can read");
  file_.Write(data, count);
}

void SingleFileOutput::Rewrite(ZipPosition at, const void *data, size_t count) {
  file_.WriteAt(at.offset, data, count);
}

void SingleFileOutput::CutBackTo(ZipPosition at) { file_.TruncateTo(at.offset); }

// Keys for AES entries made ahead, on threads of their own, so that a
// folder of thousands of small files does not spend a millisecond an entry
// one after another on the writer's thread.  Each key set has a salt of its
// own: any of them serves any entry.
class AesKeyMaker {
 public:
  AesKeyMaker(AesStrength strength, const std::string &password, unsigned threads)
      : strength_(strength), password_(password) {
    threadCount_ = std::min(threads == 0 ? ProcessorCount() : threads, kMaxThreads);
    OpenCryptography();
  }
  ~AesKeyMaker() {
    {
      Locked hold(mutex_);
      stopping_ = true;
      workReady_.WakeAll();
    }
    threads_.clear();  // joins each
    for (AesKeys &keys : ready_) keys.Wipe();
  }
  AesKeyMaker(const AesKeyMaker &) = delete;
  AesKeyMaker &operator=(const AesKeyMaker &) = delete;

  void Add(size_t count) {
    if (threads_.empty())
      for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back(new Thread(Work, this));
    Locked hold(mutex_);
    asked_ += count;
    workReady_.WakeAll();
  }

  // A key set made ahead, waiting for one under way; false when every one
  // asked for has been taken.  A failure to make one fails here.
  bool Take(AesKeys *keys) {
    Locked hold(mutex_);
    if (taken_ == asked_) return false;
    while (ready_.empty() && !failure_) jobDone_.Wait(mutex_);
    if (ready_.empty()) std::rethrow_exception(failure_);
    *keys = ready_.front();
    ready_.front().Wipe();
    ready_.pop_front();
    ++taken_;
    return true;
  }

 private:
  static void Work(void *maker) { ((AesKeyMaker *)maker)->WorkLoop(); }

  void WorkLoop() {
    for (;;) {
      {
        Locked hold(mutex_);
        while (!stopping_ && !failure_ && started_ == asked_) workReady_.Wait(mutex_);
        if (stopping_ || failure_) return;
        ++started_;
      }
      AesKeys keys;
      std::exception_ptr failure;
      try {
        keys = MakeAesKeys(strength_, password_);
      } catch (...) {
        failure = std::current_exception();
      }
      Locked hold(mutex_);
      if (failure)
        failure_ = failure;
      else
        ready_.push_back(keys);
      keys.Wipe();
      jobDone_.WakeAll();
    }
  }

  const AesStrength strength_;
  const std::string &password_;
  unsigned threadCount_;
  Mutex mutex_;
  Condition workReady_;
  Condition jobDone_;
  size_t asked_ = 0, started_ = 0, taken_ = 0;
  std::deque<AesKeys> ready_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Thread>> threads_;
};

// An entry's cipher while its data is written: the traditional one, or
// AES keyed from a fresh salt.
class EntryCipher {
 public:
  EntryCipher(Cipher cipher, const std::string &password) : cipher_(cipher), password_(password) {}
  ~EntryCipher() { WipeSecret(&keys_, sizeof keys_); }
  EntryCipher(const EntryCipher &) = delete;
  EntryCipher &operator=(const EntryCipher &) = delete;
  bool aes() const { return cipher_ != Cipher::ZipCrypto; }
  // What stands before the data: the traditional cipher's header, or AES's
  // salt and verifier.
  size_t FrontSize() const {
    return aes() ? AesSaltSize(StrengthOf(cipher_)) + kAesVerifierSize : kEncryptionHeaderSize;
  }
  // What follows the data: AES's authentication code.
  size_t BackSize() const { return aes() ? kAesCodeSize : 0; }

  // Keys the cipher anew (also when an entry's data is written again),
  // AES with keys made ahead when maker has some, and gives the bytes that
  // go before the data.
  Bytes Start(uint8_t checkByte, AesKeyMaker *maker) {
    if (!aes()) return MakeEncryptionHeader(keys_, password_, checkByte);
    AesStrength strength = StrengthOf(cipher_);
    struct WipedKeys {
      AesKeys keys;
      ~WipedKeys() { keys.Wipe(); }
    } made;
    if (!maker || !maker->Take(&made.keys)) made.keys = MakeAesKeys(strength, password_);
    aes_.reset(new ZipAes(strength, made.keys));
    Bytes front(made.keys.salt, made.keys.salt + AesSaltSize(strength));
    front.insert(front.end(), aes_->Verifier(), aes_->Verifier() + kAesVerifierSize);
    return front;
  }
  void Encrypt(uint8_t *data, size_t count) {
    if (aes_) {
      aes_->Encrypt(data, count);
      return;
    }
    for (size_t i = 0; i < count; ++i) data[i] = keys_.Encrypt(data[i]);
  }
  // The bytes that follow the data.
  Bytes Finish() {
    Bytes code(BackSize());
    if (aes_) aes_->Code(code.data());
    aes_.reset();
    return code;
  }

 private:
  Cipher cipher_;
  const std::string &password_;
  ZipCryptoKeys keys_;
  std::unique_ptr<ZipAes> aes_;
};

void ArchiveWriter::Put(uint8_t *data, size_t count, EntryCipher *cipher) {
  if (cipher) cipher->Encrypt(data, count);
  out_.Write(data, count);
}

ArchiveWriter::ArchiveWriter(ArchiveOutput &out, const WriteSettings &settings)
    : out_(out),
      settings_(settings),
      compressor_(settings.level, settings.threads),
      input_(kChunk) {}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::MakeKeysAhead(size_t count) {
  if (!settings_.password || settings_.cipher == Cipher::ZipCrypto || count == 0) return;
  if (!keyMaker_)
    keyMaker_.reset(
        new AesKeyMaker(StrengthOf(settings_.cipher), *settings_.password, settings_.threads));
  keyMaker_->Add(count);
}

ArchiveWriter::DataResult ArchiveWriter::ReadThrough(const InputFile &in, bool store,
                                                     EntryCipher *cipher) {
  DataResult r;
  for (size_t got; (got = in.ReadSome(r.size, input_.data(), input_.size())) > 0;) {
    r.crc = Crc32(r.crc, input_.data(), got);
    r.size += got;
    if (r.size > 0xFFFFFFFFu) RefuseTooLarge(in.path());
    if (store) Put(input_.data(), got, cipher);
  }
  r.written = store ? r.size : 0;
  return r;
}

void ArchiveWriter::AddEntry(const ZipEntry &entry) {
  if (entries_.size() >= kMaxEntries)
    Fail(kExitRefused, "more than 65535 entries; a self-extractor holds no Zip64 records");
  entries_.push_back(entry);
  summary_.totalSize += entry.uncompressedSize;
  summary_.compressedSize += entry.compressedSize;
  if (entry.flags & kGpEncrypted) summary_.encrypted = true;
}

namespace {

// A folder's or a file's entry as the builder writes it from a folder.
ZipEntry NewEntry(const std::string &name, uint16_t time, uint16_t date, uint32_t attributes) {
  ZipEntry e;
  e.name = name;
  e.flags = NameFlags(name);
  e.time = time;
  e.date = date;
  e.versionMadeBy = MadeByFor(kMadeByDos20, e.flags);
  e.externalAttributes = attributes;
  return e;
}

}  // namespace

void ArchiveWriter::AddFolder(const std::string &name, uint16_t time, uint16_t date) {
  ZipEntry e = NewEntry(name, time, date, kDosAttributeFolder);
  Bytes header = EncodeLocalHeader(e, Bytes());
  out_.KeepTogether(header.size());
  e.local = out_.Position();
  out_.Write(header);
  AddEntry(e);
}

void ArchiveWriter::QueueFile(const std::string &path, uint64_t size) {
  queued_.push_back(QueuedFile{path, size});
  compressor_.Add(path, size);
  MakeKeysAhead(1);
}

void ArchiveWriter::AddFile(const std::string &name, uint16_t time, uint16_t date) {
  if (queued_.empty()) Fail(kExitSystem, "no file queued for entry \"" + Printable(name) + "\"");
  const QueuedFile file = queued_.front();
  queued_.pop_front();
  const std::string &path = file.path;
  if (file.size > 0xFFFFFFFFu) RefuseTooLarge(path);
  ZipEntry e = NewEntry(name, time, date, kDosAttributeArchive);
  std::unique_ptr<EntryCipher> cipher;
  if (settings_.password) {
    cipher.reset(new EntryCipher(settings_.cipher, *settings_.password));
    e.flags |= kGpEncrypted;
  }
  bool aes = cipher && cipher->aes();
  bool zipCrypto = cipher && !aes;

  // The traditional cipher's check byte is the CRC's high byte: for a
  // file of one piece, the piece is taken first; a larger one is read
  // once more first.  AES needs no CRC before the data.
  Piece piece;
  bool taken = false;
  uint32_t knownCrc = 0;
  if (zipCrypto) {
    if (PieceCount(file.size) == 1) {
      piece = compressor_.Next();
      taken = true;
      knownCrc = piece.crc;
    } else {
      knownCrc = ReadThrough(InputFile(path), false, nullptr).crc;
    }
  }

  // An AES entry's record is the local header's whole extra field, its
  // method (known once the data is written) filled in with the sizes.
  AesRecord aesRecord;
  if (aes) {
    e.method = kMethodAes;
    aesRecord.strength = StrengthOf(settings_.cipher);
  }
  Bytes header = EncodeLocalHeader(e, aes ? EncodeAesRecord(aesRecord) : Bytes());
  // What the cipher puts before the data is read with the local header,
  // never across a change of disks.
  out_.KeepTogether(header.size() + (cipher ? cipher->FrontSize() : 0));
  e.local = out_.Position();
  out_.Write(header);
  ZipPosition dataAt = out_.Position();
  auto startData = [&] {
    if (cipher) out_.Write(cipher->Start((uint8_t)(knownCrc >> 24), keyMaker_.get()));
  };
  startData();
  uint16_t method = kMethodStored;
  DataResult r;
  for (bool last = false; !last; taken = false) {
    if (!taken) piece = compressor_.Next();
    method = piece.stored ? kMethodStored : kMethodDeflate;
    Put(piece.data.data(), piece.data.size(), cipher.get());
    r.crc = (uint32_t)crc32_combine(r.crc, piece.crc, (z_off_t)piece.size);
    r.size += piece.size;
    r.written += piece.data.size();
    if (settings_.progress) settings_.progress->Advance(piece.size);
    last = piece.last;
  }
  if (method == kMethodDeflate && r.written >= r.size) {
    // Deflate does not pay for this file of several pieces: store it
    // instead (under a cipher keyed anew).
    out_.CutBackTo(dataAt);
    startData();
    DataResult stored = ReadThrough(InputFile(path), true, cipher.get());
    if (stored.crc != r.crc || stored.size != r.size) Changed(path);
    r = stored;
    method = kMethodStored;
  }
  if (zipCrypto && r.crc != knownCrc) Changed(path);
  size_t added = 0;
  if (cipher) {
    out_.Write(cipher->Finish());
    added = cipher->FrontSize() + cipher->BackSize();
  }
  e.uncompressedSize = (uint32_t)r.size;
  e.compressedSize = (uint32_t)(r.written + added);
  if (aes) {
    // Version 2 of the AES entry: no CRC, the authentication code checks
    // the data.
    aesRecord.method = method;
    e.extra = EncodeAesRecord(aesRecord);
    e.versionNeeded = kVersionNeededAes;
    e.versionMadeBy = (uint16_t)((e.versionMadeBy & 0xFF00) | kVersionNeededAes);
  } else {
    e.method = method;
    e.versionNeeded = (method == kMethodDeflate || cipher) ? 20 : 10;
    e.crc = r.crc;
  }
  out_.Rewrite(e.local, EncodeLocalHeader(e, e.extra).data(), header.size());
  AddEntry(e);
}

void ArchiveWriter::CopyEntry(const InputFile &file, const ZipInputEntry &entry) {
  ZipEntry e = entry.central;
  e.versionMadeBy = MadeByFor(e.versionMadeBy, e.flags);
  std::unique_ptr<EntryCipher> cipher;
  if (settings_.password && !(e.flags & kGpEncrypted) && !e.IsFolder())
    cipher.reset(new EntryCipher(settings_.cipher, *settings_.password));
  bool aes = entry.aes || (cipher && cipher->aes());
  Bytes localExtra = entry.localExtra;
  bool descriptor = entry.hasDescriptor;
  if (aes) {
    AesRecord aesRecord = entry.aesRecord;
    if (cipher) {
      // Version 2: the CRC is left out.
      aesRecord = AesRecord();
      aesRecord.strength = StrengthOf(settings_.cipher);
      aesRecord.method = e.method;
      e.crc = 0;
    }
    // The self-extractor finds the record and the sizes in the local
    // header: the record alone there, and no data descriptor, whatever
    // the input had.
    localExtra = EncodeAesRecord(aesRecord);
    Bytes others = WithoutExtraRecords(e.extra, kExtraAes);
    e.extra = localExtra;
    e.extra.insert(e.extra.end(), others.begin(), others.end());
    e.flags &= (uint16_t)~kGpDescriptor;
    descriptor = false;
    e.method = kMethodAes;
    e.versionNeeded = kVersionNeededAes;
  }
  if (cipher) {
    e.flags |= kGpEncrypted;
    e.compressedSize += (uint32_t)(cipher->FrontSize() + cipher->BackSize());
    if (e.versionNeeded < 20) e.versionNeeded = 20;
  }
  // The local header gets the directory's CRC and sizes, also where the
  // original left them to the data descriptor: the self-extractor counts
  // the data by the local header.
  Bytes header = EncodeLocalHeader(e, localExtra);
  size_t front = 0;
  if (cipher)
    front = cipher->FrontSize();
  else if (entry.aes)
    front = AesSaltSize(entry.aesRecord.strength) + kAesVerifierSize;
  else if ((e.flags & kGpEncrypted) && !e.IsFolder())
    front = kEncryptionHeaderSize;
  out_.KeepTogether(header.size() + front);
  e.local = out_.Position();
  out_.Write(header);
  if (cipher) out_.Write(cipher->Start(CheckByte(e.flags, e.crc, e.time), keyMaker_.get()));
  uint64_t left = entry.central.compressedSize, from = entry.dataAt;
  while (left > 0) {
    size_t piece = (size_t)std::min<uint64_t>(left, input_.size());
    file.ReadAt(from, input_.data(), piece, "entry data");
    Put(input_.data(), piece, cipher.get());
    if (settings_.progress) settings_.progress->Advance(piece);
    from += piece;
    left -= piece;
  }
  if (cipher) out_.Write(cipher->Finish());
  if (descriptor) {
    Bytes d = EncodeDescriptor(e);
    out_.KeepTogether(d.size());
    out_.Write(d);
  }
  AddEntry(e);
}

ArchiveSummary ArchiveWriter::Finish(const Bytes &comment, uint32_t endAlignment) {
  EndRecord end;
  end.comment = comment;
  std::vector<Bytes> headers;
  size_t total = EncodeEndRecord(end).size();
  for (const ZipEntry &e : entries_) {
    headers.push_back(EncodeCentralHeader(e));
    total += headers.back().size();
  }
  // The directory and the end record together on the last volume, when
  // one can hold them; else each header whole on some volume.
  out_.PreferTogether(total);
  ZipPosition centralAt;
  std::vector<uint16_t> disks;  // the volume of each header
  uint32_t centralSize = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    out_.KeepTogether(headers[i].size());
    ZipPosition at = out_.Position();
    if (i == 0) centralAt = at;
    disks.push_back(at.disk);
    out_.Write(headers[i]);
    centralSize += (uint32_t)headers[i].size();
  }
  out_.KeepTogether(total - centralSize);
  ZipPosition endAt = out_.Position();
  if (headers.empty()) centralAt = endAt;
  uint16_t onLastDisk = (uint16_t)std::count(disks.begin(), disks.end(), endAt.disk);
  end.disk = endAt.disk;
  end.centralDisk = centralAt.disk;
  end.entriesOnDisk = onLastDisk;
  end.entries = (uint16_t)entries_.size();
  end.centralSize = centralSize;
  end.centralOffset = centralAt.offset;
  if (endAlignment != 0) {
    uint64_t archiveEnd = endAt.offset + EncodeEndRecord(end).size();
    size_t padding = (size_t)((endAlignment - archiveEnd % endAlignment) % endAlignment);
    if (end.comment.size() + padding <= 0xFFFF) end.comment.resize(end.comment.size() + padding, 0);
  }
  out_.Write(EncodeEndRecord(end));
  summary_.endRecord = endAt;
  summary_.entryCount = entries_.size();
  return summary_;
}

void DosDateTime(time_t when, bool utc, uint16_t *time, uint16_t *date) {
  struct tm t;
  bool ok = utc ? gmtime_r(&when, &t) != nullptr : localtime_r(&when, &t) != nullptr;
  if (!ok || t.tm_year < 80) {
    *date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00
    *time = 0;
    return;
  }
  if (t.tm_year > 207) {
    *date = (uint16_t)((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
    *time = (uint16_t)((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = (uint16_t)((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  *time = (uint16_t)(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

namespace {

// Checked before the file is looked at: it is found by this name.
void CheckEncoding(const std::string &path, const std::string &name) {
  // The entry will say its name is UTF-8; bytes that are not would be
  // damage to every reader, the self-extractor included.
  if (!IsUtf8(name))
    Fail(kExitRefused, Printable(path) +
                           ": the name is not UTF-8 (bytes in another encoding, or an overlong "
                           "or surrogate form); rename the file");
  // Where the system's own calls take names in another code page, a name
  // beyond ASCII cannot be opened by the name read (and the code page
  // might have turned a look-alike into a separator or a dot).
  if (!SystemTextIsUtf8() && !IsAscii(name))
    Fail(kExitRefused,
         Printable(path) +
             ": a name beyond ASCII, which this Windows hands mksfx.exe only in its ANSI code "
             "page; give a Zip file of the folder made by a tool that writes UTF-8 names, or "
             "build on Linux or on a Windows whose code page is UTF-8");
}

void CheckName(const std::string &path, const std::string &name) {
  std::string problem = NameProblem(name, NameSource::FileSystem);
  if (!problem.empty())
    Fail(kExitRefused,
         Printable(path) + ": " + problem + " (as entry \"" + Printable(name) + "\")");
}

void ListInto(const std::string &folder, const std::string &prefix, std::vector<FileId> &ancestors,
              const std::vector<FileId> &skip, std::vector<FolderItem> &items) {
  std::vector<std::string> names;
  if (!ReadFolderNames(folder, &names)) FailSystem("cannot read the folder", folder);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = folder + "/" + n;
    CheckEncoding(path, n);
    struct stat st;
    FileId id;
    if (StatPath(path, &st) != 0 || !FileIdOf(path, st, &id)) FailSystem("cannot read", path);
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    if (S_ISDIR(st.st_mode)) {
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
        Fail(kExitRefused, path + ": a link back to a folder that contains it");
      std::string name = prefix + n + "/";
      CheckName(path, name);
      items.push_back(FolderItem{name, path, st.st_mtime, 0});
      ancestors.push_back(id);
      ListInto(path, name, ancestors, skip, items);
      ancestors.pop_back();
    } else if (S_ISREG(st.st_mode)) {
      std::string name = prefix + n;
      CheckName(path, name);
      items.push_back(FolderItem{name, path, st.st_mtime, (uint64_t)st.st_size});
    } else {
      Fail(kExitRefused, path + ": neither a file nor a folder");
    }
  }
}

}  // namespace

std::vector<FolderItem> ListFolder(const std::string &folder,
                                   const std::vector<std::string> &skip) {
  struct stat st;
  FileId id;
  if (StatPath(folder, &st) != 0 || !FileIdOf(folder, st, &id)) FailSystem("cannot read", folder);
  std::vector<FileId> ancestors = {id};
  std::vector<FileId> skipIds;
  for (const std::string &path : skip)
    if (StatPath(path, &st) == 0 && FileIdOf(path, st, &id)) skipIds.push_back(id);
  std::vector<FolderItem> items;
  std::string root = folder;
  while (root.size() > 1 && IsSeparator(root.back())) root.pop_back();
  ListInto(root, "", ancestors, skipIds, items);
  // One order for every run: byte order of the names (a folder comes
  // before what it holds, since its name is their prefix).
  std::sort(items.begin(), items.end(),
            [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
  return items;
}

}  // namespace mksfx
