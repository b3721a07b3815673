// Reading an existing Zip file made by any tool, checked for what a
// self-extractor can extract.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

struct ZipInputEntry {
  // As the central directory holds it (for an input to a build, the name
  // without its "." parts).
  ZipEntry central;
  std::string storedName;  // the name as the archive stores it
  uint64_t localAt = 0;    // where the local header really is in the file
  uint64_t dataAt = 0;
  Bytes localExtra;
  bool hasDescriptor = false;  // 16 bytes with signature follow the data
  // An AES entry (method 99), and its record from the extra field.
  bool aes = false;
  AesRecord aesRecord;
  // The data's own method: the AES record's, or the entry's.
  uint16_t DataMethod() const { return aes ? aesRecord.method : central.method; }
};

struct ZipInput {
  std::vector<ZipInputEntry> entries;
  Bytes comment;
  uint64_t endRecordAt = 0;
  uint64_t centralAt = 0;
  // Bytes in front of the archive that its offsets do not count (0 when
  // they count from the start of the file).
  uint64_t shift = 0;
  // Names beyond ASCII without the UTF-8 flag: in some older code page,
  // which the archive does not say.  Kept as stored, with a warning.
  std::vector<std::string> codePageNames;
  // Names of Unix entries in UTF-8 without the flag, which the input of a
  // build takes as UTF-8 and flags.
  unsigned unflaggedUtf8Names = 0;
};

// How a Zip file's names are taken: as stored (a self-extractor read back,
// where the program reads them so), or as the input of a build, which
// flags a Unix entry's name that is UTF-8 without the flag, drops their
// "." parts (see DropDotParts) and leaves out an entry that names the
// folder itself ("./").
enum class ZipNames { AsStored, ForBuild };

// Reads the central directory and every local header of file.  Refuses
// (kExitRefused) what the self-extractor cannot extract and what is
// damaged, a name flagged UTF-8 that is not among it.  The entries' data
// is not read (see CheckZipData).
ZipInput ReadZipInput(const InputFile &file, ZipNames names = ZipNames::AsStored);

// Where the end record of the Zip data in file is, or false.
bool FindEndRecord(const InputFile &file, uint64_t *at);

}  // namespace mksfx
