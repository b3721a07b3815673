// Fuzz target: DecodeStream from memory, through the 2 KiB sink.
//
// Whatever the input, the decoder must stay inside its tables, window and
// input (the sanitizers check that), end, and keep the sink's contract.
// Where zlib decodes the input as a complete raw Deflate stream, the decoder
// must decode it too, to the same bytes (same size and CRC-32).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (BuildCrcTable(), true);
  (void)ready;
  memset(OutputWindow, 0, sizeof OutputWindow);
  int32_t sinkStart = (int32_t)(size * 37 % kPieceSize);  // where the pieces split
  Skip = (size_t)sinkStart;
  OutputSize = 0;
  CrcState = 0xFFFFFFFF;
  SetMemoryInput(data, (uint32_t)size);
  MemoryMode = 0;
  SinkCount = sinkStart;
  SinkCursor = SinkBuffer + sinkStart;
  SinkPieceWriter = TakePiece;
  int result = DecodeStream();
  if (result < 0 || result > 2) abort();
  if (SinkCount < 0 || SinkCount >= (int32_t)kPieceSize) abort();
  if (SinkCursor != SinkBuffer + SinkCount) abort();
  if (InputAvail < 0 || InputCursor + InputAvail != data + size) abort();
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
