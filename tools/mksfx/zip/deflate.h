// Deflate for the archive, by libdeflate: the builder's levels on
// libdeflate's scale, and a file compressed in pieces, each piece whole and
// on its own (so that pieces can go to different cores), joined into one
// stream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tools/mksfx/common/mksfx.h"

struct libdeflate_compressor;

namespace mksfx {

// The levels of --level: 0 stores every file; 1 to 9 compress ever
// smaller and slower.
const int kMaxLevel = 9;
const int kDefaultLevel = 9;

// libdeflate's level (1 to 12) for a level of ours (1 to 9).  At 9, a
// PieceCompressor uses libdeflate's level 10 too, for data where a quick
// trial shows that it pays.
int LibdeflateLevel(int level);

class PieceCompressor {
 public:
  explicit PieceCompressor(int level);  // 1 to kMaxLevel
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor &) = delete;
  PieceCompressor &operator=(const PieceCompressor &) = delete;

  // Compresses size bytes at data, whole, as one raw Deflate stream into
  // *out.  With open, the stream is left open for another to follow it
  // (see LeaveOpen).
  void Compress(const uint8_t *data, size_t size, bool open, Bytes *out);

 private:
  void Free();
  libdeflate_compressor *Choose(const uint8_t *data, size_t size);

  libdeflate_compressor *compressor_ = nullptr;   // LibdeflateLevel(level)
  libdeflate_compressor *nearOptimal_ = nullptr;  // at level 9: libdeflate's 10
  libdeflate_compressor *trial_ = nullptr;        // at level 9: the quick trial
  Bytes trialOutput_;
};

// Makes a complete raw Deflate stream the front part of a longer one: its
// last block is no longer marked last, and an empty stored block after it
// ends it on a byte boundary, where the next piece's stream can start byte
// for byte.  Finding the last block means decoding the stream, which checks
// it too: one that does not decode whole fails (kExitSystem).
void LeaveOpen(Bytes &stream);

}  // namespace mksfx
