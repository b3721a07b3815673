// The Deflate decoder: one raw Deflate stream (no zlib or gzip wrapper)
// from its caller's input, through the decoder's window, out to its
// caller's output.  What it needs from the caller it receives through an
// InflateIo: the input's bytes in place and a way to the next piece, and a
// function that takes the decoded bytes.  It resets its own state for each
// stream.
#pragma once

#include <stdint.h>

#include "inflate/huffman_table.h"

// The word the decoder keeps input bits in, the next one in bit 0.  As
// wide as a machine word, so that the fast path can take several bytes at
// once.  SFX_BITWORD_32 makes it 32 bits on any machine, as in the stub, so
// that a 64-bit host can test the narrow fast path the stub ships.
#if defined(SFX_BITWORD_32)
typedef uint32_t BitWord;
#else
typedef uintptr_t BitWord;
#endif

// The decoder's output block: the 32 KiB window handed over last (what a
// match may still reach back into), the window being written, and room for
// what one fast step of the decoder writes past its end.  It lives until
// exit and is never cleared: a stream starts with whatever the streams
// before it left, which no match of a stream may reach.
const unsigned kWindowSize = 32768;
const unsigned kWindowOverrun = 320;
const unsigned kOutputWindowSize = 2 * kWindowSize + kWindowOverrun;
extern unsigned char OutputWindow[kOutputWindowSize];

// The input byte taken last, kept between streams: after a well-formed
// stream, its last byte.
extern uint16_t InputByte;

// Results of a decode.
enum {
  kDecodeOk = 0,
  kDecodeBadData = 1,   // an invalid code, count or distance, an incomplete code, a
                        // repeat with no length before it, or input ran out
  kDecodeBadBlock = 2,  // damaged too: the reserved block type 3, or an over-subscribed code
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

// What the decoder takes from its caller.
struct InflateIo {
  // The input, read in place: `avail` bytes at `next`.  The bytes from
  // `piece` (where the current piece starts) up to `next` are still in
  // place, so that the decoder can give back what it read ahead of the
  // stream's end.  DecodeStream leaves the three where the decoder stands
  // when it returns: after a stream, past its last byte, as far as the
  // bytes read ahead could be given back.
  const unsigned char *next;
  const unsigned char *piece;
  int32_t avail;
  // Brings the next piece once `avail` bytes are taken: sets next, piece
  // and avail to it and returns avail; at the end of the input returns 0,
  // leaving next and piece alone, and keeps doing so.
  int32_t (*Refill)(InflateIo *io);
  // May be none.  For a decoder that reads whole words ahead: when few
  // bytes are left, makes them and the next piece one run, updating next,
  // piece and avail; false, changing nothing, where it cannot.
  bool (*Extend)(InflateIo *io);
  // Takes the decoded bytes, in order: each time the window is full and
  // once more at the end of the stream.  It may unwind (a failed write, an
  // abort) and must not call the decoder.
  void (*Output)(const unsigned char *bytes, unsigned count);
};

// Decodes one stream to its last block.  Returns a result above.  After a
// failure, the bytes decoded since the window was last handed over are
// dropped.
int DecodeStream(InflateIo *io);
