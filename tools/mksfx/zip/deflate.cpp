#include "tools/mksfx/zip/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

namespace mksfx {

namespace {

// Level 9 chooses for each piece between libdeflate's level 9 (lazy
// matching, searching deepest) and its level 10 (near-optimal parsing:
// the matches of each block planned by their cost), which takes about
// three times as long.  Measured on 200 MB of real files, level 10 saves
// the most bytes per second spent on data that a quick trial at
// libdeflate's level 1 compresses to between 25% and 90% of its size (text,
// markup, programs, fonts), about half as much on data that it compresses
// further (long repeats, tables: lazy matching already takes most of them)
// and nothing on data it does not compress.  So level 10 is used there
// alone: that keeps archives as small as 7-Zip's -mx9 Zip archives, in
// about 60% of the time that level 10 everywhere takes.
const int kLazyLevel = 9;
const int kNearOptimalLevel = 10;
const int kTrialLevel = 1;
const size_t kTrialSize = 64 << 10;  // the trial compresses the first 64 KiB
const size_t kTrialMin = 4 << 10;    // a smaller piece takes level 10 at once

bool TrialSaysNearOptimal(size_t trialSize, size_t compressed) {
  return compressed * 4 >= trialSize && compressed * 10 < trialSize * 9;
}

}  // namespace

int LibdeflateLevel(int level) {
  // Levels 1 to 8 are libdeflate's own (fastest, greedy, lazy, lazy with
  // a second look), each as small as zlib's level of that number or
  // smaller, and faster.
  return level < 1 ? 1 : level < kMaxLevel ? level : kLazyLevel;
}

PieceCompressor::PieceCompressor(int level) {
  compressor_ = libdeflate_alloc_compressor(LibdeflateLevel(level));
  if (level >= kMaxLevel) {
    nearOptimal_ = libdeflate_alloc_compressor(kNearOptimalLevel);
    trial_ = libdeflate_alloc_compressor(kTrialLevel);
  }
  if (!compressor_ || (level >= kMaxLevel && (!nearOptimal_ || !trial_))) {
    Free();
    Fail(kExitSystem, "out of memory for the compressor");
  }
}

PieceCompressor::~PieceCompressor() { Free(); }

void PieceCompressor::Free() {
  for (libdeflate_compressor *c : {compressor_, nearOptimal_, trial_})
    if (c) libdeflate_free_compressor(c);
}

libdeflate_compressor *PieceCompressor::Choose(const uint8_t *data, size_t size) {
  if (!nearOptimal_) return compressor_;
  if (size < kTrialMin) return nearOptimal_;
  size_t tried = size < kTrialSize ? size : kTrialSize;
  trialOutput_.resize(libdeflate_deflate_compress_bound(trial_, tried));
  size_t compressed =
      libdeflate_deflate_compress(trial_, data, tried, trialOutput_.data(), trialOutput_.size());
  return TrialSaysNearOptimal(tried, compressed) ? nearOptimal_ : compressor_;
}

void PieceCompressor::Compress(const uint8_t *data, size_t size, bool open, Bytes *out) {
  libdeflate_compressor *compressor = Choose(data, size);
  out->resize(libdeflate_deflate_compress_bound(compressor, size));
  size_t made = libdeflate_deflate_compress(compressor, data, size, out->data(), out->size());
  // The bound holds any input, stored.
  if (made == 0) Fail(kExitSystem, "the compressor failed");
  out->resize(made);
  if (open) LeaveOpen(*out);
}

namespace {

[[noreturn]] void Undecodable() {
  Fail(kExitSystem, "the compressor made a stream that does not decode");
}

}  // namespace

void LeaveOpen(Bytes &stream) {
  // Format notes: a block starts with a 3-bit header whose first bit says
  // "last block"; blocks follow each other bit for bit, and only the end
  // of the last one is padded to a byte.  So the last block's header is
  // found only by decoding every block before it.  zlib's inflate with
  // Z_BLOCK returns at each block's end, telling in data_type how many
  // bits of the last byte it took are unused (the low 3 bits), whether the
  // block just ended was the last (64), and that it stopped at a block's
  // end (128).
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) Fail(kExitSystem, "out of memory for the decoder");
  Bytes sink(32768);
  z.next_in = stream.data();
  z.avail_in = (uInt)stream.size();
  uint64_t header = 0;  // bit offset of the block being decoded
  uint64_t end = 0;     // bit offset just past the last block
  for (;;) {
    z.next_out = sink.data();
    z.avail_out = (uInt)sink.size();
    // Z_BUF_ERROR: this call took no byte and wrote none, which happens
    // when the bits of an end-of-block code were already taken.
    int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (z.data_type & 128) {
      uint64_t at = (uint64_t)z.total_in * 8 - (z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        break;
      }
      header = at;
    } else if (status == Z_BUF_ERROR || z.avail_out != 0) {
      break;  // the input ended inside a block
    }
  }
  bool whole = end != 0 && z.total_in == stream.size();
  inflateEnd(&z);
  if (!whole) Undecodable();

  stream[header / 8] &= (uint8_t) ~(1u << (header % 8));
  // The empty stored block: a header of three zero bits (not last, type
  // 00), zeros up to the byte boundary, then its length 0 and the length's
  // complement.
  if (end % 8) stream[end / 8] &= (uint8_t)((1u << (end % 8)) - 1);
  stream.resize((size_t)((end + 3 + 7) / 8), 0);
  static const uint8_t kEmptyLength[4] = {0x00, 0x00, 0xFF, 0xFF};
  stream.insert(stream.end(), kEmptyLength, kEmptyLength + 4);
}

}  // namespace mksfx
