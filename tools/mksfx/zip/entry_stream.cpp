/*
 * Reads a Zip entry's uncompressed bytes forward only. Stored data is read straight from the file
 * at the entry's data offset. Deflate data is decoded through a Decoder, which keeps zlib's state
 * and a compressed-input buffer between calls. given_ tracks how far the file has been handed out,
 * so Read can skip forward by decoding and discarding, but never go back.
 */
#include "tools/mksfx/zip/entry_stream.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>

namespace mksfx {

struct EntryStream::Decoder {
  z_stream z;
  bool ready = false;
  bool ended = false;  // the stream's end, or data that does not decode
  uint64_t taken = 0;  // compressed bytes handed to zlib
  Bytes input = Bytes(64 * 1024);

  Decoder() {
    memset(&z, 0, sizeof z);
    // If initialisation fails, ended is set at once, so Inflate yields 0 and the entry reads as
    // empty.
    ready = inflateInit2(&z, -15) == Z_OK;
    ended = !ready;
  }
  ~Decoder() {
    if (ready) inflateEnd(&z);
  }
};

EntryStream::EntryStream(const InputFile &file, const ZipInputEntry &entry)
    : file_(file), entry_(entry) {
  uint16_t method = entry.central.method;
  readable_ = !(entry.central.flags & kGpEncrypted) &&
              (method == kMethodStored || method == kMethodDeflate);
  if (readable_ && method == kMethodDeflate) decoder_.reset(new Decoder);
}

EntryStream::~EntryStream() = default;

size_t EntryStream::Read(uint64_t at, uint8_t *buffer, size_t count) {
  const uint64_t size = entry_.central.uncompressedSize;
  // An offset before given_ gives 0 because a decoder cannot rewind.
  if (!readable_ || at < given_ || at >= size) return 0;
  count = (size_t)std::min<uint64_t>(count, size - at);
  if (!decoder_) {
    given_ = at + count;
    return file_.ReadSome(entry_.dataAt + at, buffer, count);
  }
  // Decoded up to at, the bytes before it dropped.
  uint8_t skipped[4096];
  // With given_ at 0 and at at 10000, this decodes and drops 4096, 4096 and then 1808 bytes.
  while (given_ < at)
    if (Inflate(skipped, (size_t)std::min<uint64_t>(sizeof skipped, at - given_)) == 0) return 0;
  size_t got = 0;
  for (size_t n; got < count && (n = Inflate(buffer + got, count - got)) > 0;) got += n;
  return got;
}

// Decodes up to count more bytes of the file into buffer.
size_t EntryStream::Inflate(uint8_t *buffer, size_t count) {
  Decoder &d = *decoder_;
  d.z.next_out = buffer;
  d.z.avail_out = (uInt)count;
  // The loop runs until at least one byte is produced or the stream has ended.
  while (d.z.avail_out == count && !d.ended) {
    if (d.z.avail_in == 0) {
      uint64_t left = entry_.central.compressedSize - d.taken;
      size_t piece = (size_t)std::min<uint64_t>(left, d.input.size());
      piece = piece ? file_.ReadSome(entry_.dataAt + d.taken, d.input.data(), piece) : 0;
      d.taken += piece;
      d.z.next_in = d.input.data();
      d.z.avail_in = (uInt)piece;
    }
    int status = inflate(&d.z, Z_NO_FLUSH);
    // Z_BUF_ERROR with no input left means the compressed bytes ran out before the stream's end.
    if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR) ||
        (status == Z_BUF_ERROR && d.z.avail_in == 0))
      d.ended = true;
  }
  size_t got = count - d.z.avail_out;
  given_ += got;
  return got;
}

}  // namespace mksfx
