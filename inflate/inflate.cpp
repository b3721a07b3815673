#include "inflate/inflate.h"

#include <stddef.h>

#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "startup/startup.h"

BitWord BitBuffer;
unsigned BitCount;
uint16_t WindowPos;
uint16_t InputByte;

const uint16_t CodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Symbols 286 and 287 complete the fixed code but stand for no length: their
// extra-bit count is OP_INVALID, so the table builder marks them invalid.
const uint16_t LengthBase[kLengthSymbols] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                             17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                             99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistanceBase[kDistanceSymbols] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DistanceExtra[kDistanceSymbols] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                  4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                  9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint16_t BitMask[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                              511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

const uint32_t kDynamicLiteralWidth = 9;
const uint32_t kDynamicDistanceWidth = 6;

static_assert(kWindowSize == 32768, "Deflate distances reach back 32 KiB");
static_assert(kOutputWindowSize >= kWindowSize, "the window fits its block");
static_assert(kMaxLiteralCodes + kMaxDistanceCodes == 316, "one array holds both codes");

namespace {

const unsigned kFixedLiteralWidth = 7;
const unsigned kFixedDistanceWidth = 5;
const unsigned kCodeLengthWidth = 7;
const unsigned kMaxMatch = 258;
const unsigned kMaxLengthExtra = 5;
const unsigned kMaxDistanceExtra = 13;

// Requests that ByteSource answered with the end of the input.  The first
// is allowed: a well-formed stream may look one byte past its end (its last
// code can be shorter than the lookup width) without using that byte's bits.
unsigned EndRequests;

// The tables of the Huffman block in progress.  A failed write or an abort
// from the sink, or running out of memory for the next table, leaves the
// block by an unwind: the tables are kept here so that ReleaseDecoderTables
// can release them from wherever the unwind lands.
HuffmanTable LiteralTable;
HuffmanTable DistanceTable;

// A code with no lengths at all gets this one-slot table of width 0: any
// lookup in it meets OP_INVALID, which is bad data.
HuffmanEntry EmptyCode[1] = {{OP_INVALID, 0, {0}}};

// Bit buffer.  NeedBits n makes sure at least n bits are buffered (n is at
// most 16), taking input one byte at a time; PeekBits n reads the next n bits
// without consuming them; DropBits n consumes them.  Bits are taken least
// significant first, so a Huffman code's first bit is bit 0 of the lookup
// index.  NeedBits fails when the input has been asked past its end twice:
// the stream is then truncated or runs on, and stops as bad data.
bool NeedBits(unsigned n) {
  while (BitCount < n) {
    if (!ByteSource(&InputByte) && EndRequests++) return false;
    BitBuffer |= (BitWord)InputByte << BitCount;
    BitCount += 8;
  }
  return true;
}

inline unsigned PeekBits(unsigned n) { return (unsigned)BitBuffer & BitMask[n]; }

inline void DropBits(unsigned n) {
  BitBuffer >>= n;
  BitCount -= n;
}

#define NEED(n) \
  if (!NeedBits(n)) return kDecodeBadData

// Advances WindowPos after a byte was stored; a full window goes to the sink.
inline void WindowAdvanced() {
  if (++WindowPos == kWindowSize) {
    FlushWindow(kWindowSize);
    WindowPos = 0;
  }
}

// Copies a match the plain way: byte by byte (a source that overlaps the
// bytes being written repeats them), in chunks that stop where the source or
// the destination reaches the end of the window.  The source may reach back
// past what this stream has written: it then copies what the window holds.
void CopyMatch(unsigned length, unsigned distance) {
  unsigned from = (uint16_t)(WindowPos - distance);
  while (length) {
    from &= kWindowSize - 1;
    unsigned chunk = kWindowSize - (from > WindowPos ? from : WindowPos);
    if (chunk > length) chunk = length;
    length -= chunk;
    unsigned char *to = OutputWindow + WindowPos;
    const unsigned char *source = OutputWindow + from;
    if (source > to || to - source >= (ptrdiff_t)chunk) {
      // No byte of the chunk is read after being written: a block copy
      // gives what the byte copy would.
      __builtin_memmove(to, source, chunk);
    } else {
      for (unsigned i = 0; i < chunk; ++i) to[i] = source[i];
    }
    from += chunk;
    WindowPos = (uint16_t)(WindowPos + chunk);
    if (WindowPos == kWindowSize) {
      FlushWindow(kWindowSize);
      WindowPos = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Fast path.  While the input holds at least kFastInputMargin bytes and the
// window has room for the longest step, whole words of input are loaded at
// once and matches are copied a word at a time.  The bytes it reads ahead are
// returned to the input when it stops, so the input is consumed exactly as
// the byte-at-a-time path would.

const unsigned kWordBytes = sizeof(BitWord);
const unsigned kWordBits = 8 * kWordBytes;
// Bits guaranteed after a refill: 56 with 64-bit words, 24 with 32-bit ones.
const unsigned kRefillBits = kWordBits - 8;
// With wide words one refill serves three literal codes of up to 15 bits
// each, or two literals and a length code with its extra bits.
const bool kThreeLiterals = kRefillBits >= 3 * kMaxCodeLength + kMaxLengthExtra;
const unsigned kDistanceBits = kMaxCodeLength + kMaxDistanceExtra;
// Refills per step: one at its start and one before the distance, and with
// narrow words one more before the distance's extra bits.  Each reads one
// word and advances by less than one.
const unsigned kRefillsPerStep = kRefillBits >= kDistanceBits ? 2 : 3;
const unsigned kFastInputMargin = 16;
static_assert((kRefillsPerStep - 1) * (kWordBytes - 1) + kWordBytes <= kFastInputMargin,
              "refills stay inside the input");
// Matches are copied a word at a time, the first kCopyWords words without
// looking at the length; the bytes this writes past the match belong to
// the window's oldest data, which a later match may still reach, so they are
// saved before and put back after.
const unsigned kCopyWords = 5;  // written out below
const unsigned kCopySlack = kCopyWords * kWordBytes;
// A step writes at most two literals and a match, plus the copy's slack.
const unsigned kFastWindowLimit = kWindowSize - (2 + kMaxMatch) - kCopySlack;

enum { kFastStopped = -1 };

inline BitWord LoadWord(const unsigned char *p) {
  BitWord word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

inline void StoreWord(unsigned char *p, BitWord word) { __builtin_memcpy(p, &word, sizeof word); }

// Copies length bytes from distance back, overlapping or not, where both lie
// inside the window and kCopySlack bytes after the end are in it too.
inline void CopyInWindow(unsigned char *to, unsigned length, unsigned distance) {
  const unsigned char *from = to - distance;
  unsigned char *end = to + length;
  unsigned char saved[kCopySlack];
  __builtin_memcpy(saved, end, kCopySlack);
  if (distance >= kWordBytes) {
    // Each word read lies wholly before the word written, so a source that
    // overlaps the destination repeats as it must.
    StoreWord(to, LoadWord(from));
    StoreWord(to + kWordBytes, LoadWord(from + kWordBytes));
    StoreWord(to + 2 * kWordBytes, LoadWord(from + 2 * kWordBytes));
    StoreWord(to + 3 * kWordBytes, LoadWord(from + 3 * kWordBytes));
    StoreWord(to + 4 * kWordBytes, LoadWord(from + 4 * kWordBytes));
    to += kCopySlack;
    from += kCopySlack;
    while (to < end) {
      StoreWord(to, LoadWord(from));
      to += kWordBytes;
      from += kWordBytes;
    }
  } else if (distance == 1) {
    BitWord run = (BitWord)from[0] * (~(BitWord)0 / 0xFF);
    StoreWord(to, run);
    StoreWord(to + kWordBytes, run);
    StoreWord(to + 2 * kWordBytes, run);
    StoreWord(to + 3 * kWordBytes, run);
    StoreWord(to + 4 * kWordBytes, run);
    to += kCopySlack;
    while (to < end) {
      StoreWord(to, run);
      to += kWordBytes;
    }
  } else {
    do *to++ = *from++;
    while (to < end);
  }
  __builtin_memcpy(end, saved, kCopySlack);
}

// The fast path keeps the bit buffer in locals: `in` (next input byte),
// `bits` and `count`.  FAST_REFILL tops the buffer up to at least
// kRefillBits bits by loading a whole word; the bits above `count` that the
// load brings are the input's next bits, so loading them again later at the
// same position changes nothing.  FAST_DROP consumes n bits.
#define FAST_REFILL()                   \
  do {                                  \
    bits |= LoadWord(in) << count;      \
    in += (kWordBits - 1 - count) >> 3; \
    count |= kRefillBits;               \
  } while (0)
#define FAST_DROP(n) \
  do {               \
    bits >>= (n);    \
    count -= (n);    \
  } while (0)

// Ends a stretch of fast decoding that read the input up to `in`: gives
// the whole bytes still buffered back to the input, as far as the input can
// take them (only bytes of its current piece; the bytes of an earlier one
// stay buffered), and keeps the rest of the bits and nothing above them.
void EndFastBits(const unsigned char *in, BitWord bits, unsigned count) {
  InputAvail -= (int32_t)(in - InputCursor);
  InputCursor = in;
  count -= 8 * GiveBackInput(count >> 3);
  BitBuffer = bits & (((BitWord)1 << count) - 1);
  BitCount = count;
  if (InputCursor != PieceStart) InputByte = InputCursor[-1];
}

// Entry assumptions: InputAvail >= kFastInputMargin, WindowPos <=
// kFastWindowLimit, and every code of both tables at most 15 bits long.
// On return: kDecodeOk at the end of the block, kDecodeBadData on an invalid
// code, kFastStopped when either assumption no longer holds; BitBuffer,
// BitCount, WindowPos and the input are up to date in every case.
int DecodeHuffmanFast(const HuffmanEntry *literalTable, const HuffmanEntry *distanceTable,
                      unsigned literalWidth, unsigned distanceWidth) {
  const unsigned char *in = InputCursor;                              // next input byte
  const unsigned char *inLimit = in + InputAvail - kFastInputMargin;  // last start of a step
  BitWord bits = BitBuffer;                                           // the bit buffer
  unsigned count = BitCount;                                          // valid bits in it
  unsigned char *const window = OutputWindow;
  unsigned pos = WindowPos;  // next write position
  const BitWord literalMask = BitMask[literalWidth];
  const BitWord distanceMask = BitMask[distanceWidth];
  int result = kFastStopped;

// Follows links from `entry` down to a leaf; an invalid code ends the block.
#define DESCEND()                                                \
  while (op > OP_LITERAL) {                                      \
    if (op == OP_INVALID) {                                      \
      result = kDecodeBadData;                                   \
      goto done;                                                 \
    }                                                            \
    FAST_DROP(entry->Bits);                                      \
    entry = entry->Subtable + (bits & BitMask[op - OP_LITERAL]); \
    op = entry->Op;                                              \
  }

  while (in <= inLimit && pos <= kFastWindowLimit) {
    FAST_REFILL();
    const HuffmanEntry *entry = literalTable + (bits & literalMask);
    unsigned op = entry->Op;
    if (kThreeLiterals && op == OP_LITERAL) {
      FAST_DROP(entry->Bits);
      window[pos++] = (unsigned char)entry->Value;
      entry = literalTable + (bits & literalMask);
      op = entry->Op;
      if (op == OP_LITERAL) {
        FAST_DROP(entry->Bits);
        window[pos++] = (unsigned char)entry->Value;
        entry = literalTable + (bits & literalMask);
        op = entry->Op;
      }
    }
    DESCEND();
    FAST_DROP(entry->Bits);
    if (op == OP_LITERAL) {
      window[pos++] = (unsigned char)entry->Value;
      continue;
    }
    if (op == OP_END_OF_BLOCK) {
      result = kDecodeOk;
      goto done;
    }
    unsigned length = entry->Value + (unsigned)(bits & BitMask[op]);
    FAST_DROP(op);

    if (count < (kRefillBits >= kDistanceBits ? kDistanceBits : kMaxCodeLength)) FAST_REFILL();
    entry = distanceTable + (bits & distanceMask);
    op = entry->Op;
    DESCEND();
    FAST_DROP(entry->Bits);
    if (kRefillBits < kDistanceBits && count < kMaxDistanceExtra) FAST_REFILL();
    unsigned distance = entry->Value + (unsigned)(bits & BitMask[op]);
    FAST_DROP(op);

    if (distance <= pos) {
      CopyInWindow(window + pos, length, distance);
      pos += length;
    } else {
      // The source starts behind the window's start: it wraps to the end.
      WindowPos = (uint16_t)pos;
      CopyMatch(length, distance);
      pos = WindowPos;
    }
  }

done:
#undef DESCEND
  EndFastBits(in, bits, count);
  WindowPos = (uint16_t)pos;
  return result;
}

// The Huffman-coded data of one block, one symbol at a time with input taken
// byte by byte: used where the fast path cannot run (near the end of the
// input, near the end of the window).
int DecodeHuffmanSymbol(const HuffmanEntry *literalTable, const HuffmanEntry *distanceTable,
                        unsigned literalWidth, unsigned distanceWidth, bool *endOfBlock) {
  NEED(literalWidth);
  const HuffmanEntry *entry = literalTable + PeekBits(literalWidth);
  unsigned op = entry->Op;
  while (op > OP_LITERAL) {
    if (op == OP_INVALID) return kDecodeBadData;
    DropBits(entry->Bits);
    op -= OP_LITERAL;
    NEED(op);
    entry = entry->Subtable + PeekBits(op);
    op = entry->Op;
  }
  DropBits(entry->Bits);
  if (op == OP_LITERAL) {
    OutputWindow[WindowPos] = (unsigned char)entry->Value;
    WindowAdvanced();
    return kDecodeOk;
  }
  if (op == OP_END_OF_BLOCK) {
    *endOfBlock = true;
    return kDecodeOk;
  }
  NEED(op);
  unsigned length = (uint16_t)(entry->Value + PeekBits(op));
  DropBits(op);

  NEED(distanceWidth);
  entry = distanceTable + PeekBits(distanceWidth);
  op = entry->Op;
  while (op > OP_LITERAL) {
    if (op == OP_INVALID) return kDecodeBadData;
    DropBits(entry->Bits);
    op -= OP_LITERAL;
    NEED(op);
    entry = entry->Subtable + PeekBits(op);
    op = entry->Op;
  }
  DropBits(entry->Bits);
  NEED(op);
  unsigned distance = (uint16_t)(entry->Value + PeekBits(op));
  DropBits(op);
  CopyMatch(length, distance);
  return kDecodeOk;
}

// Reads a dynamic block's `total` literal/length and distance code lengths
// with the code-length code, whose every symbol is a literal slot: any
// other slot (a pattern no code has) is bad data.
//
// Format notes.  Symbols 0..15 are a length.  16 repeats the previous length
// 3..6 times (two extra bits), 17 gives 3..10 zeros (three bits) and 18
// gives 11..138 zeros (seven bits).  The literal/length and distance lengths
// form one sequence, so a repeat may run from the first into the second; one
// that runs past the end of both is bad data.  A 16 at the very start
// repeats a length of 0.
int ReadCodeLengths(const HuffmanEntry *table, unsigned width, uint16_t *lengths, unsigned total) {
  unsigned previous = 0;
  unsigned i = 0;
  // While the input lasts, with the whole-word buffer: one refill covers a
  // code-length code (at most 7 bits) and its extra bits (at most 7).
  if (InputAvail >= (int32_t)kFastInputMargin) {
    const unsigned char *in = InputCursor;
    const unsigned char *inLimit = in + InputAvail - kFastInputMargin;
    BitWord bits = BitBuffer;
    unsigned count = BitCount;
    const BitWord mask = BitMask[width];
    int result = kDecodeOk;
    while (i < total && in <= inLimit) {
      FAST_REFILL();
      const HuffmanEntry *entry = table + (bits & mask);
      if (entry->Op != OP_LITERAL) {
        result = kDecodeBadData;
        break;
      }
      FAST_DROP(entry->Bits);
      unsigned symbol = entry->Value;
      if (symbol < 16) {
        lengths[i++] = (uint16_t)symbol;
        previous = symbol;
        continue;
      }
      unsigned repeat;
      unsigned value = 0;
      if (symbol == 16) {
        repeat = 3 + (unsigned)(bits & 3);
        FAST_DROP(2);
        value = previous;
      } else if (symbol == 17) {
        repeat = 3 + (unsigned)(bits & 7);
        FAST_DROP(3);
      } else {
        repeat = 11 + (unsigned)(bits & 127);
        FAST_DROP(7);
      }
      previous = value;
      if (repeat > total - i) {
        result = kDecodeBadData;
        break;
      }
      while (repeat--) lengths[i++] = (uint16_t)value;
    }
    EndFastBits(in, bits, count);
    if (result != kDecodeOk) return result;
  }
  while (i < total) {
    NEED(width);
    const HuffmanEntry *entry = table + PeekBits(width);
    if (entry->Op != OP_LITERAL) return kDecodeBadData;
    DropBits(entry->Bits);
    unsigned symbol = entry->Value;
    if (symbol < 16) {
      lengths[i++] = (uint16_t)symbol;
      previous = symbol;
      continue;
    }
    unsigned repeat;
    unsigned value = 0;
    if (symbol == 16) {
      NEED(2);
      repeat = 3 + PeekBits(2);
      DropBits(2);
      value = previous;
    } else if (symbol == 17) {
      NEED(3);
      repeat = 3 + PeekBits(3);
      DropBits(3);
    } else {
      NEED(7);
      repeat = 11 + PeekBits(7);
      DropBits(7);
    }
    previous = value;
    if (repeat > total - i) return kDecodeBadData;
    while (repeat--) lengths[i++] = (uint16_t)value;
  }
  return kDecodeOk;
}

}  // namespace

void FlushWindow(unsigned count) {
  const unsigned char *from = OutputWindow;
  while (count) {
    unsigned piece = kPieceSize - (unsigned)SinkCount;
    if (piece > count) piece = count;
    // A decode into memory never writes past the caller's block.
    unsigned keep = piece;
    if (MemoryMode && (size_t)(SinkLimit - SinkCursor) < keep)
      keep = (unsigned)(SinkLimit - SinkCursor);
    __builtin_memcpy(SinkCursor, from, keep);
    SinkCursor += keep;
    SinkCount += (int32_t)piece;
    from += piece;
    count -= piece;
    if (SinkCount == (int32_t)kPieceSize) FlushSink();
  }
}

void ReleaseDecoderTables() {
  ReleaseHuffmanTables(LiteralTable);
  ReleaseHuffmanTables(DistanceTable);
  LiteralTable = DistanceTable = 0;
}

int DecodeStream() {
  ReleaseDecoderTables();  // left by a decode that was unwound
  WindowPos = 0;
  BitCount = 0;
  BitBuffer = 0;
  EndRequests = 0;
  int last;
  do {
    int result = DecodeBlock(&last);
    if (result != kDecodeOk) return result;
  } while (!last);
  // Bits of the byte read past the end were used: the input is truncated.
  if (EndRequests && BitCount < 8) return kDecodeBadData;
  FlushWindow(WindowPos);
  return kDecodeOk;
}

// Format notes.  Each block starts with a last-block bit and a two-bit type:
// 0 stored, 1 fixed codes, 2 dynamic codes; 3 is reserved.
int DecodeBlock(int *lastFlag) {
  NEED(1);
  *lastFlag = (int)PeekBits(1);
  DropBits(1);
  NEED(2);
  unsigned type = PeekBits(2);
  DropBits(2);
  switch (type) {
    case 0:
      return CopyStoredBlock();
    case 1:
      return DecodeFixedBlock();
    case 2:
      return DecodeDynamicBlock();
    default:
      return kDecodeUnsupported;
  }
}

// Format notes.  A stored block starts at the next byte boundary with LEN and
// its one's complement NLEN, 16 bits each, then LEN bytes as they are.
int CopyStoredBlock() {
  DropBits(BitCount & 7);
  NEED(16);
  unsigned length = PeekBits(16);
  DropBits(16);
  NEED(16);
  if (length != (~PeekBits(16) & 0xFFFF)) return kDecodeBadData;
  DropBits(16);
  while (length) {
    if (BitCount == 0 && InputAvail > 0) {
      // Straight from the input, as many bytes as it holds and fit the window.
      unsigned chunk = kWindowSize - WindowPos;
      if (chunk > length) chunk = length;
      if (chunk > (unsigned)InputAvail) chunk = (unsigned)InputAvail;
      __builtin_memcpy(OutputWindow + WindowPos, InputCursor, chunk);
      InputCursor += chunk;
      InputAvail -= (int32_t)chunk;
      InputByte = InputCursor[-1];
      length -= chunk;
      WindowPos = (uint16_t)(WindowPos + chunk - 1);
    } else {
      NEED(8);
      OutputWindow[WindowPos] = (unsigned char)PeekBits(8);
      DropBits(8);
      --length;
    }
    WindowAdvanced();
  }
  return kDecodeOk;
}

// Format notes.  The fixed literal/length code gives 0..143 eight bits,
// 144..255 nine, 256..279 seven and 280..287 eight; 286 and 287 take part in
// the code but are never valid.  The fixed distance code gives all thirty
// symbols five bits, which leaves the patterns of 30 and 31 unused: the code
// is incomplete on purpose and accepted.  Both are built anew for each block.
int DecodeFixedBlock() {
  uint16_t lengths[kMaxSymbols];
  unsigned s = 0;
  for (; s < 144; ++s) lengths[s] = 8;
  for (; s < 256; ++s) lengths[s] = 9;
  for (; s < 280; ++s) lengths[s] = 7;
  for (; s < kMaxSymbols; ++s) lengths[s] = 8;
  int literalWidth = kFixedLiteralWidth;
  int result = BuildHuffmanTable(lengths, kMaxSymbols, 257, LengthBase, LengthExtra, &LiteralTable,
                                 &literalWidth);
  if (result == kBuildOk) {
    for (s = 0; s < kDistanceSymbols; ++s) lengths[s] = 5;
    int distanceWidth = kFixedDistanceWidth;
    result = BuildHuffmanTable(lengths, kDistanceSymbols, 0, DistanceBase, DistanceExtra,
                               &DistanceTable, &distanceWidth);
    if (result <= kBuildIncomplete)
      result = DecodeHuffmanData(LiteralTable, DistanceTable, literalWidth, distanceWidth);
  }
  ReleaseDecoderTables();
  return result;
}

// Format notes.  A dynamic block gives HLIT + 257 literal/length codes,
// HDIST + 1 distance codes and HCLEN + 4 code-length code lengths (three bits
// each, in CodeLengthOrder), then the two codes' lengths coded with the
// code-length code.  The five-bit counts can declare up to 288 and 32 codes,
// more than there are symbols; that is bad data.  Incomplete codes are bad
// data too, except a code of one single one-bit code, which RFC 1951 allows
// (a block with one distance symbol, or none).
int DecodeDynamicBlock() {
  NEED(5);
  unsigned literalCount = PeekBits(5) + 257;
  DropBits(5);
  NEED(5);
  unsigned distanceCount = PeekBits(5) + 1;
  DropBits(5);
  NEED(4);
  unsigned codeLengthCount = PeekBits(4) + 4;
  DropBits(4);
  if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes) return kDecodeBadData;

  uint16_t lengths[kMaxLiteralCodes + kMaxDistanceCodes];
  for (unsigned i = 0; i < kCodeLengthSymbols; ++i) lengths[i] = 0;
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    NEED(3);
    lengths[CodeLengthOrder[i]] = (uint16_t)PeekBits(3);
    DropBits(3);
  }
  // The code-length code is held in LiteralTable's place until the
  // lengths are read: reading them pulls input, and a failed read unwinds,
  // so the table must be where the unwind releases it.
  int codeLengthWidth = kCodeLengthWidth;
  int result = BuildHuffmanTable(lengths, kCodeLengthSymbols, kCodeLengthSymbols, 0, 0,
                                 &LiteralTable, &codeLengthWidth);
  if (result == kBuildOk && !LiteralTable) result = kDecodeBadData;  // no code-length code
  if (result == kBuildOk)
    result = ReadCodeLengths(LiteralTable, (unsigned)codeLengthWidth, lengths,
                             literalCount + distanceCount);
  ReleaseDecoderTables();
  if (result != kDecodeOk) return result;

  int literalWidth = (int)kDynamicLiteralWidth;
  result = BuildHuffmanTable(lengths, literalCount, 257, LengthBase, LengthExtra, &LiteralTable,
                             &literalWidth);
  if (result == kBuildOk) {
    int distanceWidth = (int)kDynamicDistanceWidth;
    result = BuildHuffmanTable(lengths + literalCount, distanceCount, 0, DistanceBase,
                               DistanceExtra, &DistanceTable, &distanceWidth);
    // An empty code decodes nothing: a block of literals only may have no
    // distance code, but any lookup in an empty code is bad data.
    if (result == kBuildOk)
      result =
          DecodeHuffmanData(LiteralTable ? LiteralTable : EmptyCode,
                            DistanceTable ? DistanceTable : EmptyCode, literalWidth, distanceWidth);
  }
  ReleaseDecoderTables();
  return result;
}

int DecodeHuffmanData(HuffmanTable literalTable, HuffmanTable distanceTable, int literalWidth,
                      int distanceWidth) {
  for (;;) {
    if (InputAvail >= (int32_t)kFastInputMargin && WindowPos <= kFastWindowLimit) {
      int result = DecodeHuffmanFast(literalTable, distanceTable, (unsigned)literalWidth,
                                     (unsigned)distanceWidth);
      if (result != kFastStopped) return result;
    }
    bool endOfBlock = false;
    int result = DecodeHuffmanSymbol(literalTable, distanceTable, (unsigned)literalWidth,
                                     (unsigned)distanceWidth, &endOfBlock);
    if (result != kDecodeOk || endOfBlock) return result;
  }
}
