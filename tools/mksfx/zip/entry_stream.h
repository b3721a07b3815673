// A Zip file's entry read forward as the bytes of its file, for a look
// inside one before it is copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_read.h"

namespace mksfx {

class EntryStream {
 public:
  // Stored data is read as it is, Deflate data decoded on the way.  An
  // encrypted entry, or one of another method, gives nothing.
  EntryStream(const InputFile &file, const ZipInputEntry &entry);
  ~EntryStream();
  EntryStream(const EntryStream &) = delete;
  EntryStream &operator=(const EntryStream &) = delete;

  // Up to count bytes of the file from offset at into buffer; how many.
  // 0 at the end of the data, where it does not decode, and for an offset
  // before the end of the bytes given already.
  size_t Read(uint64_t at, uint8_t *buffer, size_t count);

 private:
  size_t Inflate(uint8_t *buffer, size_t count);

  struct Decoder;
  const InputFile &file_;
  const ZipInputEntry &entry_;
  std::unique_ptr<Decoder> decoder_;  // for Deflate data
  uint64_t given_ = 0;                // the file's bytes decoded so far
  bool readable_;
};

}  // namespace mksfx
