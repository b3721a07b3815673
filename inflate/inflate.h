// The Deflate decoder: one raw Deflate stream (no zlib or gzip wrapper)
// from the input stream, through the 32 KiB OutputWindow, out through
// DecodedOutput.
//
// Before DecodeStream the caller sets up the input (ByteSource delivers the
// stream's first byte next) and whatever its DecodedOutput needs.  The
// decoder resets its own state.
#pragma once

#include <stdint.h>

#include "inflate/huffman_table.h"

// Input bits not yet consumed, the next one in bit 0.  As wide as a machine
// word, so that the fast path can take several bytes at once; bits above
// BitCount are always zero between block routines.  SFX_BITWORD_32 makes it
// 32 bits on any machine, as in the stub, so that a 64-bit host can test the
// narrow fast path the stub ships.
#if defined(SFX_BITWORD_32)
typedef uint32_t BitWord;
#else
typedef uintptr_t BitWord;
#endif
extern BitWord BitBuffer;
extern unsigned BitCount;
extern uint16_t WindowPos;  // next write position in OutputWindow
extern uint16_t InputByte;  // the byte delivered last; kept between streams

// Results of a decode.
enum {
  kDecodeOk = 0,
  kDecodeBadData = 1,      // a check failed, an invalid code, or input ran out
  kDecodeUnsupported = 2,  // block type 3, or an over-subscribed code
};

const unsigned kCodeLengthSymbols = 19;
const unsigned kLengthSymbols = 31;    // 257..287
const unsigned kDistanceSymbols = 32;  // 0..31
const unsigned kMaxLiteralCodes = 286;
const unsigned kMaxDistanceCodes = 30;

extern const uint16_t CodeLengthOrder[kCodeLengthSymbols];
extern const uint16_t LengthBase[kLengthSymbols];
extern const uint8_t LengthExtra[kLengthSymbols];
extern const uint16_t DistanceBase[kDistanceSymbols];
extern const uint8_t DistanceExtra[kDistanceSymbols];

// The decoder's output, which its user provides (extraction's output sink):
// DecodeStream hands over the window's bytes, in order, each time the window
// is full and once more at the end of the stream.  It may unwind (a failed
// write, an abort), and must not call the decoder.
void DecodedOutput(const unsigned char *bytes, unsigned count);

// Decodes one stream to its last block.  Returns a result above.  After a
// failure, the bytes decoded since the window was last handed over are
// dropped.
int DecodeStream();
