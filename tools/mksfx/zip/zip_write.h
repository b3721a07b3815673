// Writing the archive of a self-extractor: entries made from files and
// folders, entries copied from an existing Zip file, the central directory
// and the end record.
#pragma once

#include <stdint.h>
#include <time.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/compress_queue.h"
#include "tools/mksfx/zip/deflate.h"
#include "tools/mksfx/zip/zip_format.h"
#include "tools/mksfx/zip/zip_read.h"

namespace mksfx {

// Where the archive's bytes go.  Positions name the volume and the offset
// in it, so a writer of spanned volumes can take the place of the single
// file without change to the entry writers.
class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;
  virtual ZipPosition Position() const = 0;
  // The next count bytes form one record that must not be split across
  // volumes.  Call it before taking the record's Position.
  virtual void KeepTogether(size_t count) = 0;
  // The next count bytes should stand on one volume if one can hold them
  // (the central directory: on the last disk when it fits there).
  virtual void PreferTogether(size_t) {}
  virtual void Write(const void *data, size_t count) = 0;
  // Replaces bytes already written (a local header completed after its
  // data).
  virtual void Rewrite(ZipPosition at, const void *data, size_t count) = 0;
  // Drops everything written after at; writing goes on there.
  virtual void CutBackTo(ZipPosition at) = 0;

  void Write(const Bytes &bytes) { Write(bytes.data(), bytes.size()); }
};

// The archive in one file, after whatever the file already holds: offsets
// count from the start of the file.
class SingleFileOutput : public ArchiveOutput {
 public:
  explicit SingleFileOutput(OutputFile &file) : file_(file) {}
  ZipPosition Position() const override;
  void KeepTogether(size_t) override {}
  void Write(const void *data, size_t count) override;
  void Rewrite(ZipPosition at, const void *data, size_t count) override;
  void CutBackTo(ZipPosition at) override;
  using ArchiveOutput::Write;

 private:
  OutputFile &file_;
};

class Progress;
class EntryCipher;
class AesKeyMaker;

struct WriteSettings {
  int level = kDefaultLevel;              // 0 stores every entry
  unsigned threads = 0;                   // compressing; 0: one for each processor
  const std::string *password = nullptr;  // encrypt every file entry when set
  Cipher cipher = Cipher::Aes256;         // with the password
  Progress *progress = nullptr;           // told of every byte of input read
};

struct ArchiveSummary {
  ZipPosition endRecord;
  uint64_t totalSize = 0;  // sum of the entries' uncompressed sizes
  size_t entryCount = 0;
  bool encrypted = false;  // some entry is encrypted
  uint64_t compressedSize = 0;
};

class ArchiveWriter {
 public:
  ArchiveWriter(ArchiveOutput &out, const WriteSettings &settings);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter &) = delete;
  ArchiveWriter &operator=(const ArchiveWriter &) = delete;

  void AddFolder(const std::string &name, uint16_t time, uint16_t date);
  // Queues a file of size bytes (as listed) for AddFile: it is read and
  // compressed ahead, on every core, while the entries before it are
  // written.
  void QueueFile(const std::string &path, uint64_t size);
  // Adds the next file queued, under name.
  void AddFile(const std::string &name, uint16_t time, uint16_t date);
  // With a password and AES: the keys of count more entries are derived
  // ahead, on threads of their own (PBKDF2 takes about a millisecond an
  // entry).  QueueFile asks for its file's.
  void MakeKeysAhead(size_t count);
  // Copies one entry of an existing Zip file, its data untouched (unless
  // it is to be encrypted).  An AES entry gets its sizes in the local
  // header and no data descriptor, its AES record alone in the local
  // extra field, and first in the directory's.
  void CopyEntry(const InputFile &file, const ZipInputEntry &entry);
  // Writes the central directory and the end record.  With endAlignment
  // not 0, zeros after the comment, counted in it, end the archive at a
  // multiple of endAlignment in its volume (unless the comment would grow
  // past 65535 bytes).
  ArchiveSummary Finish(const Bytes &comment, uint32_t endAlignment = 0);

 private:
  struct DataResult {
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t written = 0;
  };
  // Reads the file through for its CRC and size; with store, copies it
  // into the archive as it is.  (A second pass over a file: not counted
  // for the progress bar.)
  DataResult ReadThrough(const InputFile &in, bool store, EntryCipher *cipher);
  void AddEntry(const ZipEntry &entry);
  // Writes count bytes of the writer's own buffer, encrypting them in place
  // when a cipher is given.
  void Put(uint8_t *data, size_t count, EntryCipher *cipher);

  ArchiveOutput &out_;
  WriteSettings settings_;
  CompressQueue compressor_;
  std::unique_ptr<AesKeyMaker> keyMaker_;  // once keys are asked for ahead
  struct QueuedFile {
    std::string path;
    uint64_t size;
  };
  std::deque<QueuedFile> queued_;  // not yet added
  Bytes input_;                    // for copying
  std::vector<ZipEntry> entries_;
  ArchiveSummary summary_;
};

// A file's time as the DOS date and time of a Zip entry; utc chooses UTC
// over local time.  Clamped to the years 1980 to 2107.
void DosDateTime(time_t when, bool utc, uint16_t *time, uint16_t *date);

struct FolderItem {
  std::string name;  // relative, '/'-separated; folders end with '/'
  std::string path;
  time_t mtime;
  uint64_t size;  // 0 for a folder
};

// Everything under folder, sorted by name, except the files and folders in
// skip (the output itself, when it is inside the folder).  Refuses names
// the self-extractor would refuse, and files that are not regular.
std::vector<FolderItem> ListFolder(const std::string &folder, const std::vector<std::string> &skip);

}  // namespace mksfx
