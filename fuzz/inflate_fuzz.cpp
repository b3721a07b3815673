// Fuzz target: DecodeStream through the 2 KiB sink, with the input in one
// block of memory or, for about half the inputs, split into pieces.
//
// Whatever the input, the decoder must stay inside its tables, window and
// input (the sanitizers check that), end, and keep the sink's contract.
// Where zlib decodes the input as a complete raw Deflate stream, the decoder
// must decode it too, to the same bytes (same size and CRC-32).
//
// Split inputs reach the decoder as RefillInput hands over the archive: when
// a piece is used up the next one becomes the input.  Each piece is a heap
// block of exactly its size, and the one before is freed when the next is
// handed over (its buffer would be read over), so a read outside the piece
// at hand is caught.  Whether an input is split and where come from a hash
// of the input, so the inputs themselves stay plain raw Deflate streams.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "startup/crc32.h"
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
  bool split = hash & 1;
  if (split) {
    SplitNext = data;
    SplitLeft = size;
    SplitRandom = hash;
    SplitPieceEnd = InputCursor;  // until a piece is handed over
    InputAvail = 0;
    InputPieceFeed = NextPiece;
  } else {
    SetMemoryInput(data, (uint32_t)size);
  }
  MemoryMode = 0;
  SinkCount = sinkStart;
  SinkCursor = SinkBuffer + sinkStart;
  SinkPieceWriter = TakePiece;
  int result = DecodeStream();
  if (result < 0 || result > 2) abort();
  if (SinkCount < 0 || SinkCount >= (int32_t)kPieceSize) abort();
  if (SinkCursor != SinkBuffer + SinkCount) abort();
  // The input stops inside the piece at hand, after what was given back.
  const unsigned char *inputEnd = split ? SplitPieceEnd : data + size;
  if (InputAvail < 0 || InputCursor < PieceStart || InputCursor + InputAvail != inputEnd) abort();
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
  }
  return 0;
}
