// --test: a finished self-extractor walked as the program walks it, and
// checked more strictly than the program checks it: besides the record,
// the self-check, the texts and each entry's CRC, every Deflate stream must
// decode without a fault and end exactly where its entry's data ends, each
// entry's size must be the header's, and the central directory, the end
// record and the record's offsets and total size must agree with the
// archive.  The same walk over the local headers gives --list the entries
// of a spanned set.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/common/password.h"
#include "tools/mksfx/sfx/sfx_file.h"
#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

// Where the password comes from when an entry is encrypted; quiet: no
// line for a self-extractor that passes.
struct ExamineSettings {
  PasswordSource passwordSource = PasswordSource::Prompt;
  std::string passwordFile;
  bool quiet = false;
};

// An entry as its local header gives it.
struct LocalEntry {
  std::string name;
  uint16_t flags, method, time, date;
  uint32_t crc, packed, size;
  // An AES entry whose record reads well, and the record.
  bool aes;
  AesRecord aesRecord;

  uint16_t DataMethod() const { return aes ? aesRecord.method : method; }
};

// The cipher of an entry in a word: none, ZipCrypto, AES-128, AES-192 or
// AES-256.
std::string CipherName(const LocalEntry &entry);

// The entries of a spanned set from its local headers, as the program reads
// them, without testing their data; problems receives what stops the walk.
std::vector<LocalEntry> WalkSpannedSet(const ArchiveView &view, std::vector<std::string> *problems);

// Returns the exit code: 0, or kExitDamaged.
int TestSelfExtractor(const std::string &path, const ExamineSettings &settings);

}  // namespace mksfx
