// The Deflate decoder: one raw Deflate stream (no zlib or gzip wrapper)
// from ByteSource, through the 32 KiB OutputWindow, into the OutputSink.
//
// Before DecodeStream the caller sets up the input (ByteSource delivers the
// stream's first byte next) and the sink (SinkCursor, SinkCount, and
// MemoryMode for a decode into memory).  The decoder resets its own state.
// It hands the window to the sink each time the window is full and once at
// the end of the stream, and never flushes a partly filled sink piece: the
// caller deals with the bytes still staged.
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
extern uint16_t InputByte;  // where ByteSource puts each byte; kept between streams

// Results of a decode and of each block routine.
enum {
  kDecodeOk = 0,
  kDecodeBadData = 1,      // a check failed, an invalid code, or input ran out
  kDecodeUnsupported = 2,  // block type 3, or an over-subscribed code
};

const unsigned kCodeLengthSymbols = 19;
const unsigned kLengthSymbols = 31;    // 257..287
const unsigned kDistanceSymbols = 30;  // 0..29
const unsigned kMaxLiteralCodes = 286;
const unsigned kMaxDistanceCodes = 30;

extern const uint16_t CodeLengthOrder[kCodeLengthSymbols];
extern const uint16_t LengthBase[kLengthSymbols];
extern const uint16_t LengthExtra[kLengthSymbols];
extern const uint16_t DistanceBase[kDistanceSymbols];
extern const uint16_t DistanceExtra[kDistanceSymbols];
extern const uint16_t BitMask[17];  // entry n is 2^n - 1

// Root widths asked of the table builder for a dynamic block's codes.
extern const uint32_t kDynamicLiteralWidth;
extern const uint32_t kDynamicDistanceWidth;

// Decodes one stream to its last block.  Returns a result above.
int DecodeStream();

// Releases the tables of the Huffman block in progress, if any.  For the
// unwind of a failed run, which can leave a block from inside the sink or
// the table builder; DecodeStream calls it too before it starts.
void ReleaseDecoderTables();

// Hands the first `count` bytes of OutputWindow to the sink in pieces that
// fill its staging buffer exactly.
void FlushWindow(unsigned count);

// The block routines, called by DecodeStream and each other.  Each takes
// BitBuffer, BitCount and WindowPos as it finds them and leaves them
// updated.
int DecodeBlock(int *lastFlag);
int CopyStoredBlock();
int DecodeFixedBlock();
int DecodeDynamicBlock();
// Decodes a Huffman block's data to its end-of-block code: kDecodeOk, or
// kDecodeBadData.
int DecodeHuffmanData(HuffmanTable literalTable, HuffmanTable distanceTable, int literalWidth,
                      int distanceWidth);
