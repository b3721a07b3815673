// Reading an existing Zip file made by any tool, checked for what a
// self-extractor can extract.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

struct ZipInputEntry {
  ZipEntry central;      // as the central directory holds it
  uint64_t localAt = 0;  // where the local header really is in the file
  uint64_t dataAt = 0;
  Bytes localExtra;
  bool hasDescriptor = false;  // 16 bytes with signature follow the data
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
};

// Reads the central directory and every local header of file.  Refuses
// (kExitRefused) what the self-extractor cannot extract and what is
// damaged, a name flagged UTF-8 that is not among it.
ZipInput ReadZipInput(const InputFile &file);

// Where the end record of the Zip data in file is, or false.
bool FindEndRecord(const InputFile &file, uint64_t *at);

}  // namespace mksfx
