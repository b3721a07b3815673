// A finished self-extractor read back for --list and --test: its
// configuration record, its texts, and its archive as the program reads it,
// one file or the volumes of a spanned set one after the other.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "tools/mksfx/common/files.h"
#include "tools/mksfx/common/mksfx.h"

namespace mksfx {

// Files are read in pieces of this size.
const size_t kReadChunk = 256 * 1024;

// The configuration record found in a file, and the entry point its PE
// headers give.
struct SfxFile {
  SfxConfigRecord record;
  uint64_t recordAt = 0;
  uint32_t peAt = 0;
  bool havePe = false;
  uint32_t headerEntryPoint = 0;
};

// The first record marker in the file, as the self-check finds it.
bool LocateRecord(const InputFile &file, SfxFile *sfx);

// LocateRecord for --list and --test: false after saying on standard error
// that path is not a self-extractor.
bool LocateRecordOrSay(const std::string &path, const InputFile &file, SfxFile *sfx);

// The archive as the self-extractor reads it: one file from its start, or
// the volumes of a spanned set one after the other, each from where its
// archive data starts.  Offsets count through the whole.
class ArchiveView {
 public:
  void Add(const InputFile &file, uint64_t from) {
    volumes_.push_back(Volume{&file, from, size_});
    size_ += file.size() - std::min(from, file.size());
  }
  uint64_t size() const { return size_; }
  unsigned VolumeCount() const { return (unsigned)volumes_.size(); }

  size_t ReadSome(uint64_t at, void *buffer, size_t count) const {
    size_t done = 0;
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
  unsigned Index(uint64_t at) const {
    unsigned i = 0;
    while (i + 1 < volumes_.size() && volumes_[i + 1].start <= at) ++i;
    return i;
  }

  std::vector<Volume> volumes_;
  uint64_t size_ = 0;
};

// The text block's fields, and what is wrong with them: the five texts,
// then, in a block that holds more, the command run after unzipping and
// its arguments.
struct TextBlock {
  bool present = false;
  std::vector<std::string> fields;
  std::vector<std::string> problems;
  bool HasRun() const { return fields.size() > 5 && !fields[5].empty(); }
};

// The fields' names, for --list and messages.
extern const char *const kTextFieldNames[7];

// Reads the text block the record points at (none when TextOffset is 0).
TextBlock ReadTexts(const InputFile &file, const SfxConfigRecord &r);

// A text in double quotes, its bytes made printable, for messages.
std::string Quoted(const std::string &text);

// The volumes of a spanned set, opened, and its archive across them.
struct SpannedSet {
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<InputFile>> files;
  ArchiveView view;
};

// Opens the volumes of the program's set; false (with a message) when
// they are not beside it.
bool OpenSet(const std::string &path, const InputFile &program, const SfxConfigRecord &r,
             SpannedSet *set);

}  // namespace mksfx
