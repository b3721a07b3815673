// Fuzz target: the decoder as extraction runs it (DecodeInput), through
// the 2 KiB sink, with the input in one block of memory, split into pieces,
// or read from a file in 2 KiB pieces as extraction reads the archive (a
// third of the inputs each).
//
// Whatever the input, the decoder must stay inside its tables, window and
// input (the sanitizers check that), end, and keep the sink's contract.
// The decoder accepts exactly what zlib accepts: where zlib decodes the
// input as a complete raw Deflate stream, the decoder must decode it too, to
// the same bytes (same size and CRC-32); where zlib finds it damaged or cut
// short, the decoder must fail.
//
// Split inputs reach the decoder as RefillInput hands over the archive: when
// a piece is used up the next one becomes the input.  Each piece is a heap
// block of exactly its size, and the one before is freed when the next is
// handed over (its buffer would be read over), so a read outside the piece
// at hand is caught.  Inputs read from a file take the archive's own path,
// where the decoder carries a short tail into the next 2 KiB piece.  How an
// input is fed and where it splits come from a hash of the input, so the
// inputs themselves stay plain raw Deflate streams.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "base/crc32.h"
#include "base/sfx_config.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/kernel32.h"
#include "startup/startup.h"

namespace {

size_t Skip;        // bytes staged before the decode, not part of its output
size_t OutputSize;  // bytes the decode passed on

void TakePiece() {
  if (SinkCount != (int32_t)kPieceSize || SinkCursor != SinkBuffer + kPieceSize) abort();
  CrcUpdate(SinkBuffer + Skip, kPieceSize - Skip);
  OutputSize += kPieceSize - Skip;
  Skip = 0;
}

// zlib's raw decode of the whole input: whether it found a complete stream,
// and the size and CRC-32 of what it decoded.
bool ZlibDecode(const uint8_t *data, size_t size, size_t *outSize, uint32_t *crc) {
  static z_stream z;
  static bool ready = inflateInit2(&z, -15) == Z_OK;
  static uint8_t piece[1 << 16];
  if (!ready) abort();
  inflateReset(&z);
  z.next_in = const_cast<uint8_t *>(data);
  z.avail_in = (uInt)size;
  uLong c = crc32(0, nullptr, 0);
  int status;
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    c = crc32(c, piece, (uInt)(sizeof piece - z.avail_out));
  } while (status == Z_OK);
  *outSize = z.total_out;
  *crc = (uint32_t)c;
  return status == Z_STREAM_END;
}

// The split input: what is left of it, the piece handed over last, and the
// generator of the piece sizes.
const uint8_t *SplitNext;
size_t SplitLeft;
unsigned char *SplitPiece;
const unsigned char *SplitPieceEnd;
uint32_t SplitRandom;

// Mostly pieces of 1 to 40 bytes, so that pieces end inside symbols, block
// headers and code lengths, and the fast path starts and stops often; now
// and then one of up to a full input buffer.
size_t NextPieceSize() {
  SplitRandom = SplitRandom * 1103515245u + 12345u;
  uint32_t r = SplitRandom >> 8;
  return (r & 7) ? 1 + (r >> 3) % 40 : 1 + (r >> 3) % kPieceSize;
}

int32_t NextPiece(const unsigned char **piece) {
  free(SplitPiece);
  SplitPiece = nullptr;
  if (SplitLeft == 0) return 0;
  size_t size = NextPieceSize();
  if (size > SplitLeft) size = SplitLeft;
  SplitPiece = (unsigned char *)malloc(size);
  memcpy(SplitPiece, SplitNext, size);
  SplitNext += size;
  SplitLeft -= size;
  *piece = SplitPiece;
  SplitPieceEnd = SplitPiece + size;
  return (int32_t)size;
}

// How an input reaches the decoder.
enum Feed { kInMemory, kInPieces, kFromFile };

// Makes the input the archive's data, read from a file of this process's.
void FeedFromFile(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/inflate_fuzz." + std::to_string(getpid());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  if (ArchiveFile != HFILE_ERROR) _lclose(ArchiveFile);
  ArchiveFile = _lopen(path.c_str(), OF_READ);
  if (ArchiveFile == HFILE_ERROR) abort();
  RemainingCompressed = (uint32_t)size;
  InputStream.next = InputStream.piece = InputBuffer;
  InputStream.avail = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (BuildCrcTable(), true);
  (void)ready;
  memset(OutputWindow, 0, sizeof OutputWindow);
  int32_t sinkStart = (int32_t)(size * 37 % kPieceSize);  // where the pieces split
  Skip = (size_t)sinkStart;
  OutputSize = 0;
  CrcState = 0xFFFFFFFF;
  uint32_t hash = (uint32_t)crc32(0, data, (uInt)size);
  Feed feed = (Feed)(hash % 3);
  bool split = feed == kInPieces;
  if (feed == kFromFile) {
    FeedFromFile(data, size);
  } else if (split) {
    SplitNext = data;
    SplitLeft = size;
    SplitRandom = hash;
    SplitPieceEnd = InputStream.next;  // until a piece is handed over
    InputStream.avail = 0;
    InputPieceFeed = NextPiece;
  } else {
    SetMemoryInput(data, (uint32_t)size);
  }
  MemoryMode = 0;
  SinkCount = sinkStart;
  SinkCursor = SinkBuffer + sinkStart;
  SinkPieceWriter = TakePiece;
  int result = DecodeInput();
  if (result < 0 || result > 2) abort();
  if (SinkCount < 0 || SinkCount >= (int32_t)kPieceSize) abort();
  if (SinkCursor != SinkBuffer + SinkCount) abort();
  // The input stops inside the piece at hand, after what was given back.
  if (InputStream.avail < 0 || InputStream.next < InputStream.piece) abort();
  if (feed == kFromFile) {
    if (InputStream.piece != InputBuffer ||
        InputStream.next + InputStream.avail > InputBuffer + kIoBufferSize ||
        RemainingCompressed > size)
      abort();
  } else if (InputStream.next + InputStream.avail != (split ? SplitPieceEnd : data + size)) {
    abort();
  }
  if (split) {
    InputPieceFeed = nullptr;
    free(SplitPiece);
    SplitPiece = nullptr;
  }
  CrcUpdate(SinkBuffer + Skip, (size_t)SinkCount - Skip);
  OutputSize += (size_t)SinkCount - Skip;

  size_t expectedSize;
  uint32_t expectedCrc;
  if (ZlibDecode(data, size, &expectedSize, &expectedCrc)) {
    if (result != 0) abort();
    if (OutputSize != expectedSize || (CrcState ^ 0xFFFFFFFF) != expectedCrc) abort();
  } else if (result == 0) {
    abort();
  }
  return 0;
}
