#include "inflate/inflate.h"

#include <stddef.h>

unsigned char OutputWindow[kOutputWindowSize];
uint16_t InputByte;

const uint16_t CodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Symbols 286 and 287 complete the fixed literal/length code but stand for
// no length, and distance symbols 30 and 31 complete the fixed distance
// code but stand for no distance: in place of an extra-bit count they have
// OP_INVALID, so the table builder marks them invalid.
const uint16_t LengthBase[kLengthSymbols] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                             17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                             99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t LengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3,
                                             3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
                                             // 286 and 287
                                             OP_INVALID, OP_INVALID};
const uint16_t DistanceBase[kDistanceSymbols] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
const uint8_t DistanceExtra[kDistanceSymbols] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7,
                                                 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
                                                 // 30 and 31
                                                 OP_INVALID, OP_INVALID};

static_assert(kWindowSize == 32768, "Deflate distances reach back 32 KiB");
static_assert(kMaxLiteralCodes + kMaxDistanceCodes == 316, "one array holds both codes");
static_assert((int)kBuildIncomplete == (int)kDecodeBadData &&
                  (int)kBuildOversubscribed == (int)kDecodeBadBlock,
              "a failed build is the block's result");

namespace {

// ---------------------------------------------------------------------------
// Input.  The caller's InflateIo, copied here at a stream's start and back at
// its end: the decoder reads its input through this copy.

InflateIo Io;

// Takes the bytes up to `next`, which the decoder read in place.
inline void TakeInput(const unsigned char *next) {
  Io.avail -= (int32_t)(next - Io.next);
  Io.next = next;
}

// Stores the next input byte, zero-extended, at *byte and returns true; at
// the end of the input returns false and leaves *byte alone.
inline bool NextByte(uint16_t *byte) {
  if (Io.avail == 0 && Io.Refill(&Io) == 0) return false;
  *byte = *Io.next++;
  --Io.avail;
  return true;
}

// Copies up to `count` of the bytes available now to `to` and takes them;
// returns how many.
inline unsigned CopyInput(unsigned char *to, unsigned count) {
  if (count > (unsigned)Io.avail) count = (unsigned)Io.avail;
  __builtin_memcpy(to, Io.next, count);
  TakeInput(Io.next + count);
  return count;
}

// ---------------------------------------------------------------------------
// Bit buffer state: BitCount input bits not yet consumed in BitBuffer, and
// the next write position in the window.

BitWord BitBuffer;
unsigned BitCount;
uint16_t WindowPos;

// ---------------------------------------------------------------------------
// Tables.  Both live here for the whole program; each block builds its own
// codes over them.  The root widths are at least half the longest code, so
// a sub-table is reached by at most one link: the fast path follows one.

const unsigned kLiteralWidth = 10;    // root width of literal/length codes
const unsigned kDistanceWidth = 8;    // of distance codes
const unsigned kCodeLengthWidth = 7;  // of the code-length code
static_assert(2 * kLiteralWidth >= kMaxCodeLength && 2 * kDistanceWidth >= kMaxCodeLength,
              "one level of sub-tables");

// The most slots a complete code can take with these roots.  The builder
// sizes its sub-tables as zlib's inflate does when the root is at least half
// the longest code, so zlib's `enough` program gives the figures (for 288
// and 32 symbols, codes up to 15 bits).  The builder checks them anyway.
const unsigned kLiteralSlots = 1334;  // enough 288 10 15
const unsigned kDistanceSlots = 402;  // enough 32 8 15
const unsigned kCodeLengthSlots = 1u << kCodeLengthWidth;
const unsigned kLiteralMask = (1u << kLiteralWidth) - 1;
const unsigned kDistanceMask = (1u << kDistanceWidth) - 1;
static_assert((1u << kLiteralWidth) <= kLiteralSlots && (1u << kDistanceWidth) <= kDistanceSlots,
              "the root tables fit");

// The code-length code is used up before the literal/length code is built,
// so it takes the literal table's place.
HuffmanEntry LiteralTable[kLiteralSlots];
HuffmanEntry DistanceTable[kDistanceSlots];
static_assert(kCodeLengthSlots <= kLiteralSlots, "the code-length code fits");

const unsigned kMaxExtraBits = 13;                      // a distance's; a length has 5 at most
const unsigned kMaxLengthBits = kMaxCodeLength + 5;     // a length code and its extra bits
const unsigned kMaxDistanceBits = kMaxCodeLength + 13;  // a distance code and its extra bits
static_assert(kMaxExtraBits <= kOpCountMask, "a leaf's extra bits fit its Op");

// ---------------------------------------------------------------------------
// Bit buffer.  Bits are taken least significant first, so a Huffman code's
// first bit is bit 0 of the lookup index.  BitBuffer holds BitCount bits not
// yet consumed; above them it holds zeros or the input's next bits, never
// anything else, so a lookup may look at them, and a byte added later at
// BitCount is the one already there.  Used where the input may end: block
// headers, stored blocks, code lengths, and symbols near the end of the
// input or of the window.

const unsigned kWordBytes = sizeof(BitWord);
const unsigned kWordBits = 8 * kWordBytes;
// Bits a refill guarantees: 56 with 64-bit words, 24 with 32-bit ones.
const unsigned kRefillBits = kWordBits - 8;

inline BitWord LoadWord(const unsigned char *p) {
  BitWord word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

inline void StoreWord(unsigned char *p, BitWord word) { __builtin_memcpy(p, &word, sizeof word); }

// Makes sure at least n bits (at most kRefillBits) are buffered.  While the
// input holds a whole word, one load tops the buffer up; near the end a byte
// at a time, and only as far as the field needs, so a well-formed stream
// never asks for a byte past its end and a stream that does is stopped
// there as bad data.
bool NeedBits(unsigned n) {
  while (BitCount < n) {
    if (Io.avail >= (int32_t)kWordBytes) {
      BitBuffer |= LoadWord(Io.next) << BitCount;
      unsigned taken = (kWordBits - 1 - BitCount) >> 3;  // bytes completed
      TakeInput(Io.next + taken);
      BitCount += 8 * taken;
    } else {
      if (!NextByte(&InputByte)) return false;
      BitBuffer |= (BitWord)InputByte << BitCount;
      BitCount += 8;
    }
  }
  return true;
}

inline unsigned PeekBits(unsigned n) { return (unsigned)BitBuffer & ((1u << n) - 1); }

// The n buffered bits from bit `at` on.
inline unsigned BufferedField(unsigned at, unsigned n) {
  return ((unsigned)BitBuffer >> at) & ((1u << n) - 1);
}

inline void DropBits(unsigned n) {
  BitBuffer >>= n;
  BitCount -= n;
}

// Finds the leaf for the next code of `table` (root `width` bits wide),
// following links, and stores it at *leaf with its bits buffered but not
// consumed.  Input is taken only while the slot found needs more bits than
// are buffered: the lookup index's bits above BitCount are zeros or the
// input's, and the slot they find is the right one for any code the
// buffered bits hold, since no code is the start of another.  False when
// the input ends first.
bool FindLeaf(const HuffmanEntry *table, unsigned width, HuffmanEntry *leaf) {
  const HuffmanEntry *level = table;
  for (;;) {
    HuffmanEntry e = level[PeekBits(width)];
    if (e.Bits > BitCount) {
      // More bits, and look again: the slot found may not be the code's,
      // so its Bits does not say how many the code needs.
      if (!NeedBits(BitCount + 1)) return false;
      continue;
    }
    if (!IsLink(e.Op)) {
      *leaf = e;
      return true;
    }
    DropBits(e.Bits);
    level = table + e.Value;
    width = OpCount(e.Op);
  }
}

// ---------------------------------------------------------------------------
// Window.  The window being written starts kWindowSize bytes into
// OutputWindow, after the one handed over last, so a match's source is
// always `distance` bytes before the byte it writes: never a wrap.  A full
// window is handed over and then moved down to be the one before.  A match
// may reach back only over bytes this stream has written: until the first
// hand-over, those of the window being written; after it, the whole 32 KiB
// (the window before holds the stream's own bytes).  One that reaches
// further is damage, as it is to zlib: the bytes before the stream are
// another stream's or none.

unsigned char *const Window = OutputWindow + kWindowSize;

// The first byte this stream has written that is still in the output
// block: Window until the first hand-over, OutputWindow after it.
const unsigned char *StreamStart;

// Whether a match `distance` back from `to` stays inside the stream.
inline bool WithinStream(const unsigned char *to, unsigned distance, const unsigned char *start) {
  return distance <= (size_t)(to - start);
}

// Hands the full window over and makes it the one before; the bytes a fast
// step wrote past its end (WindowPos - kWindowSize of them) come along as
// the start of the next.
void HandOverWindow() {
  Io.Output(Window, kWindowSize);
  __builtin_memmove(OutputWindow, Window, WindowPos);
  WindowPos = (uint16_t)(WindowPos - kWindowSize);
  StreamStart = OutputWindow;
}

// Advances WindowPos over `count` stored bytes; a full window goes out.
inline void AdvanceWindow(unsigned count) {
  WindowPos = (uint16_t)(WindowPos + count);
  if (WindowPos == kWindowSize) HandOverWindow();
}

// Copies a match the plain way: in chunks that end at the window's end,
// each byte by byte where its source overlaps the bytes it writes (they
// repeat).
void CopyMatch(unsigned length, unsigned distance) {
  while (length) {
    unsigned chunk = kWindowSize - WindowPos;
    if (chunk > length) chunk = length;
    length -= chunk;
    unsigned char *to = Window + WindowPos;
    const unsigned char *source = to - distance;
    if (distance >= chunk) {
      __builtin_memcpy(to, source, chunk);
    } else {
      for (unsigned i = 0; i < chunk; ++i) to[i] = source[i];
    }
    AdvanceWindow(chunk);
  }
}

// ---------------------------------------------------------------------------
// Fast path.  While the input holds at least kFastInputMargin bytes and the
// write position is short of the window's end, whole words of input are
// loaded at once and matches are copied a word at a time.  The last step may
// run past the end, into the overrun space behind the window.  Its state
// lives in locals, which stay in registers: a store to the window could
// alias any global.

static_assert(kRefillBits >= 2 * kLiteralWidth, "a literal and the next lookup per refill");
static_assert(kRefillBits >= kMaxLengthBits, "a length and its extra bits per refill");
static_assert(kRefillBits >= kDistanceWidth + kMaxDistanceBits - kMaxCodeLength,
              "a distance at the root and its extra bits per refill");
// With wide words a length and a distance come out of one refill; narrow
// ones refill before the distance, and again after a distance's link.
const bool kRefillForDistance = kRefillBits < kMaxLengthBits + kMaxDistanceBits;
const bool kRefillAfterDistanceLink = kRefillBits < kMaxDistanceBits;
// Refills per step, each reading one word and advancing by less than one.
const unsigned kRefillsPerStep = kRefillForDistance ? 3 : 1;
const unsigned kLiteralsPerRefill = kRefillBits / kLiteralWidth - 1;
static_assert(kLiteralsPerRefill >= 1, "a literal per refill");
const unsigned kFastInputMargin = 16;
static_assert((kRefillsPerStep - 1) * (kWordBytes - 1) + kWordBytes <= kFastInputMargin,
              "refills stay inside the input");
// Matches are copied a word at a time, the first kCopyWords words without
// looking at the length: the bytes written past the match are bytes not yet
// decoded, which the next steps write again.
const unsigned kCopyWords = 3;
const unsigned kCopySlack = kCopyWords * kWordBytes;
// A step starts while the window has room for one more byte, and writes a
// few literals or a match, which with its copy's overrun must stay inside
// the output block.  The bytes it decodes past the window's end start the
// next window.
const unsigned kMaxMatchLength = 258;
const unsigned kMaxStepWrite =
    kCopySlack > kMaxMatchLength + kWordBytes - 1 ? kCopySlack : kMaxMatchLength + kWordBytes - 1;
static_assert(kLiteralsPerRefill + 1 <= kMaxStepWrite, "literals write less than a match");
static_assert(kWindowSize - 1 + kMaxStepWrite <= kWindowSize + kWindowOverrun,
              "a step's writes stay inside the output block");
static_assert(2 * kWindowSize + kWindowOverrun <= kOutputWindowSize, "the windows fit the block");
static_assert(kWindowSize + kMaxMatchLength < 65536, "WindowPos holds a window and a match");

enum { kFastStopped = -1 };

// The fast path reads a slot as one 32-bit word, as HuffmanEntry lays it
// out on these little-endian machines: Bits in the low byte, then Op, then
// Value.  One load instead of three, and Bits is at hand as a shift count.
typedef uint32_t Slot;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a slot's Bits in its low byte");
const unsigned kSlotOpShift = 8;
inline unsigned SlotBits(Slot s) { return (uint8_t)s; }
inline unsigned SlotOp(Slot s) { return (uint8_t)(s >> kSlotOpShift); }
inline unsigned SlotValue(Slot s) { return s >> 16; }
// Kind tests on the slot as loaded, its Op left in place: one test of the
// slot's bits each.
inline bool SlotIsLengthOrDistance(Slot s) { return (s & (kOpKindMask << kSlotOpShift)) == 0; }
inline bool SlotIsLink(Slot s) { return (s & (OP_LINK << kSlotOpShift)) != 0; }

// The fast path's bit buffer: `bits` holds Count() unconsumed input bits
// from the bytes before `next`, and above them, after a refill, whatever
// the word it loaded brought: the input's next bits, so loading them again
// later at the same place changes nothing.  Only the low byte of `count`
// is the count: a slot is consumed by subtracting it whole, which leaves
// the low byte right and saves taking the slot's Bits out first.
struct FastBits {
  const unsigned char *next;
  BitWord bits;
  unsigned count;
  unsigned Count() const { return (uint8_t)count; }
};

// Tops the buffer up to at least kRefillBits bits with one load of a whole
// word: the bytes it completes are passed, the rest stay at `next`.
inline void Refill(FastBits &in) {
  in.bits |= LoadWord(in.next) << in.Count();
  in.next += (kWordBytes - 1) - ((in.count >> 3) & (kWordBytes - 1));  // Count() < kWordBits
  in.count |= kRefillBits;
}

// Consumes the slot's Bits (two instructions: always in the loop itself,
// whatever a size-first build decides for the functions called once).
__attribute__((always_inline)) inline void Consume(FastBits &in, Slot s) {
  in.bits >>= SlotBits(s);
  in.count -= s;
}

inline Slot Lookup(const HuffmanEntry *table, BitWord index) {
  Slot s;
  __builtin_memcpy(&s, table + index, sizeof s);
  return s;
}

// Consumes a link's bits and looks up the rest of the code in its sub-table.
inline Slot FollowLink(const HuffmanEntry *table, Slot link, FastBits &in) {
  Consume(in, link);
  return Lookup(table, SlotValue(link) + (in.bits & ((1u << LinkIndexBits(SlotOp(link))) - 1)));
}

// The low n bits, for each count of extra bits.
const uint16_t kLowBits[kMaxExtraBits + 1] = {0,   1,   3,   7,    15,   31,   63,
                                              127, 255, 511, 1023, 2047, 4095, 8191};

// Consumes a length or distance leaf with its extra bits; returns its value.
inline unsigned TakeLeaf(Slot leaf, FastBits &in) {
  unsigned extra = ExtraBits(SlotOp(leaf));
  unsigned value =
      SlotValue(leaf) + (((unsigned)in.bits >> (SlotBits(leaf) - extra)) & kLowBits[extra]);
  Consume(in, leaf);
  return value;
}

// Writes the fast path's bit buffer back to the byte-at-a-time one: the
// bits above the count go, and the input is taken up to `next`.
void EndFastBits(FastBits in) {
  BitBuffer = in.bits & (((BitWord)1 << in.Count()) - 1);
  BitCount = in.Count();
  TakeInput(in.next);
}

// Copies `length` bytes from `back` bytes before `to`, overlapping or not,
// writing up to kMaxStepWrite bytes from `to`.
inline void CopyInWindow(unsigned char *to, unsigned back, unsigned length) {
  unsigned char *end = to + length;
  const unsigned char *from = to - back;
  if (back >= kWordBytes) {
    // Each word read lies wholly before the word written: bytes the copy
    // wrote itself are read after they were written, so a source that
    // overlaps the destination repeats as it must.
    for (unsigned i = 0; i < kCopyWords; ++i)
      StoreWord(to + i * kWordBytes, LoadWord(from + i * kWordBytes));
    to += kCopySlack;
    from += kCopySlack;
    while (to < end) {
      StoreWord(to, LoadWord(from));
      to += kWordBytes;
      from += kWordBytes;
    }
  } else if (back == 1) {
    BitWord run = (BitWord)from[0] * (~(BitWord)0 / 0xFF);
    for (unsigned i = 0; i < kCopyWords; ++i) StoreWord(to + i * kWordBytes, run);
    to += kCopySlack;
    while (to < end) {
      StoreWord(to, run);
      to += kWordBytes;
    }
  } else {
    // A word per step, of which the first `back` bytes are right (they come
    // from bytes already final); the next step starts after them.
    do {
      StoreWord(to, LoadWord(from));
      to += back;
      from += back;
    } while (to < end);
  }
}

// Entry assumptions: WindowPos < kWindowSize, Io.avail >= kFastInputMargin.
// On return: kDecodeOk at the end of the block, kDecodeBadData on an invalid
// code, kFastStopped when either assumption no longer holds; BitBuffer,
// BitCount, WindowPos and the input are up to date in every case.
int DecodeHuffmanFast() {
  const HuffmanEntry *const literals = LiteralTable;
  const HuffmanEntry *const distances = DistanceTable;
  const unsigned char *const inLimit = Io.next + Io.avail - kFastInputMargin;
  unsigned char *const windowEnd = Window + kWindowSize;
  unsigned char *out = Window + WindowPos;  // next write position
  const unsigned char *const start = StreamStart;
  FastBits in = {Io.next, BitBuffer, BitCount};
  int result = kFastStopped;

  // Each step starts refilled, with the slot for the next code looked up.
  Refill(in);
  Slot e = Lookup(literals, in.bits & kLiteralMask);
  while (out < windowEnd && in.next <= inLimit) {
    if (SlotOp(e) == OP_LITERAL) {
      // A root literal takes kLiteralWidth bits at most, so one refill
      // holds kLiteralsPerRefill of them and the lookup after the last.
      unsigned n = 0;
      do {
        Consume(in, e);
        *out++ = (unsigned char)SlotValue(e);
        e = Lookup(literals, in.bits & kLiteralMask);
      } while (++n < kLiteralsPerRefill && SlotOp(e) == OP_LITERAL);
      Refill(in);
      continue;
    }
    if (!SlotIsLengthOrDistance(e)) {
      // Not a length: a link, the end of the block, or no code at all.
      if (SlotIsLink(e)) {
        e = FollowLink(literals, e, in);
        if (SlotOp(e) == OP_LITERAL) {
          Consume(in, e);
          *out++ = (unsigned char)SlotValue(e);
          Refill(in);
          e = Lookup(literals, in.bits & kLiteralMask);
          continue;
        }
      }
      if (SlotOp(e) == OP_END_OF_BLOCK) {
        Consume(in, e);
        result = kDecodeOk;
        break;
      }
      if (!SlotIsLengthOrDistance(e)) {
        result = kDecodeBadData;
        break;
      }
    }
    unsigned length = TakeLeaf(e, in);

    if (kRefillForDistance) Refill(in);
    e = Lookup(distances, in.bits & kDistanceMask);
    if (!SlotIsLengthOrDistance(e)) {
      if (SlotIsLink(e)) {
        e = FollowLink(distances, e, in);
        if (kRefillAfterDistanceLink) Refill(in);
      }
      if (!SlotIsLengthOrDistance(e)) {
        result = kDecodeBadData;
        break;
      }
    }
    unsigned distance = TakeLeaf(e, in);

    // The next slot is looked up before the copy, so that its load
    // overlaps the copy's work.
    Refill(in);
    e = Lookup(literals, in.bits & kLiteralMask);
    if (__builtin_expect(!WithinStream(out, distance, start), 0)) {
      result = kDecodeBadData;
      break;
    }
    CopyInWindow(out, distance, length);
    out += length;
  }
  EndFastBits(in);
  WindowPos = (uint16_t)(out - Window);
  return result;
}

// ---------------------------------------------------------------------------
// Blocks.

// A block's header: a last-block bit, then the block's type in two bits.
const unsigned kLastBlockBits = 1;
const unsigned kBlockTypeBits = 2;
const unsigned kBlockHeaderBits = kLastBlockBits + kBlockTypeBits;
enum {
  kStoredBlock = 0,
  kFixedBlock = 1,
  kDynamicBlock = 2,
  kReservedBlock = 3,  // no block may have it
};

// A stored block's LEN and NLEN, its one's complement, each this wide.
const unsigned kStoredLengthBits = 16;
const unsigned kStoredLengthMask = (1u << kStoredLengthBits) - 1;

// The literal/length symbols below this one are the literals and the end of
// the block; the lengths start here.
const unsigned kFirstLengthSymbol = 257;

// A dynamic block's header: three counts, each stored less its least
// value, which the decoder reads at once.
const unsigned kLiteralCountBits = 5;     // HLIT: literal/length codes
const unsigned kDistanceCountBits = 5;    // HDIST: distance codes
const unsigned kCodeLengthCountBits = 4;  // HCLEN: code-length code lengths
const unsigned kMinLiteralCount = kFirstLengthSymbol;
const unsigned kMinDistanceCount = 1;
const unsigned kMinCodeLengthCount = 4;
const unsigned kDistanceCountAt = kLiteralCountBits;  // where the second and third start
const unsigned kCodeLengthCountAt = kDistanceCountAt + kDistanceCountBits;
const unsigned kDynamicHeaderBits = kCodeLengthCountAt + kCodeLengthCountBits;
static_assert(kDynamicHeaderBits <= kRefillBits, "the dynamic header in one NeedBits");
// Then each code-length code length, in CodeLengthOrder.
const unsigned kCodeLengthLengthBits = 3;

// One symbol of a Huffman block's data through the careful bit buffer: used
// where the fast path cannot run (near the end of the input or of the
// window).
int DecodeHuffmanSymbol(bool *endOfBlock) {
  HuffmanEntry e;
  if (!FindLeaf(LiteralTable, kLiteralWidth, &e) || e.Op == OP_INVALID) return kDecodeBadData;
  if (e.Op == OP_LITERAL) {
    DropBits(e.Bits);
    Window[WindowPos] = (unsigned char)e.Value;
    AdvanceWindow(1);
    return kDecodeOk;
  }
  if (e.Op == OP_END_OF_BLOCK) {
    DropBits(e.Bits);
    *endOfBlock = true;
    return kDecodeOk;
  }
  unsigned length = LeafValue(e, (uint32_t)BitBuffer);
  DropBits(e.Bits);
  if (!FindLeaf(DistanceTable, kDistanceWidth, &e) || e.Op == OP_INVALID) return kDecodeBadData;
  unsigned distance = LeafValue(e, (uint32_t)BitBuffer);
  DropBits(e.Bits);
  if (!WithinStream(Window + WindowPos, distance, StreamStart)) return kDecodeBadData;
  CopyMatch(length, distance);
  return kDecodeOk;
}

// Decodes a Huffman block's data, with its codes in the two tables, to its
// end-of-block code: kDecodeOk, or kDecodeBadData.  Runs the fast path
// whenever it can; where the input runs short but the entry has more in the
// archive, the short tail and the next piece become one run so that the
// fast path goes on.
int DecodeHuffmanData() {
  for (;;) {
    if (Io.avail >= (int32_t)kFastInputMargin) {
      int result = DecodeHuffmanFast();
      if (result != kFastStopped) return result;
      if (WindowPos >= kWindowSize) {
        HandOverWindow();
        continue;
      }
      if (Io.avail < (int32_t)kFastInputMargin && Io.Extend && Io.Extend(&Io)) continue;
    }
    bool endOfBlock = false;
    int result = DecodeHuffmanSymbol(&endOfBlock);
    if (result != kDecodeOk || endOfBlock) return result;
  }
}

// A code-length symbol's meaning: how many times (from `repeat` plus the
// value of `extraBits` bits) to store a length.
struct CodeLengthRepeat {
  uint8_t extraBits;
  uint8_t repeat;
};
// Code-length symbols below this one are a length; this one and the two
// after it repeat one.
const unsigned kRepeatPrevious = 16;
// Symbols 16, 17 and 18.
const CodeLengthRepeat kRepeats[3] = {{2, 3}, {3, 3}, {7, 11}};

// Reads a dynamic block's `total` literal/length and distance code lengths
// with the code-length code, whose every symbol is a literal slot: any
// other slot (a pattern no code has) is bad data.
//
// Format notes.  Symbols 0..15 are a length.  16 repeats the previous length
// 3..6 times (two extra bits), 17 gives 3..10 zeros (three bits) and 18
// gives 11..138 zeros (seven bits).  The literal/length and distance lengths
// form one sequence, so a repeat may run from the first into the second; one
// that runs past the end of both is bad data.  A 16 at the very start has no
// length to repeat: bad data too.
int ReadCodeLengths(uint16_t *lengths, unsigned total) {
  unsigned previous = 0;
  for (unsigned i = 0; i < total;) {
    HuffmanEntry e;
    if (!FindLeaf(LiteralTable, kCodeLengthWidth, &e) || e.Op != OP_LITERAL) return kDecodeBadData;
    DropBits(e.Bits);
    unsigned symbol = e.Value;
    if (symbol < kRepeatPrevious) {
      lengths[i++] = (uint16_t)symbol;
      previous = symbol;
      continue;
    }
    const CodeLengthRepeat &r = kRepeats[symbol - kRepeatPrevious];
    if (!NeedBits(r.extraBits)) return kDecodeBadData;
    unsigned repeat = r.repeat + PeekBits(r.extraBits);
    DropBits(r.extraBits);
    if (symbol == kRepeatPrevious && i == 0) return kDecodeBadData;
    unsigned value = symbol == kRepeatPrevious ? previous : 0;
    previous = value;
    if (repeat > total - i) return kDecodeBadData;
    while (repeat--) lengths[i++] = (uint16_t)value;
  }
  return kDecodeOk;
}

// Builds one code into `table` with a root exactly `width` bits wide, so
// that every lookup masks the same bits: a code whose longest length is
// shorter gets its root repeated up to that width (it has no sub-tables,
// and its codes stand at the same low index bits in every copy).  A failed
// build is the block's result.  `loneCodeAllowed` as BuildHuffmanTable
// takes it.
int BuildCode(const uint16_t *lengths, unsigned count, unsigned simpleCount,
              const uint16_t *baseValues, const uint8_t *extraBits, HuffmanEntry *table,
              unsigned capacity, unsigned width, bool loneCodeAllowed) {
  unsigned built = width;
  int result = BuildHuffmanTable(lengths, count, simpleCount, baseValues, extraBits, table,
                                 capacity, &built, loneCodeAllowed);
  if (result != kBuildOk) return result == kBuildTooBig ? (int)kDecodeBadData : result;
  for (unsigned size = 1u << built; size < (1u << width); size *= 2)
    __builtin_memcpy(table + size, table, size * sizeof *table);
  return kDecodeOk;
}

// Format notes.  A stored block starts at the next byte boundary with LEN and
// its one's complement NLEN, then LEN bytes as they are.
int CopyStoredBlock() {
  DropBits(BitCount % 8);  // the rest of the byte the header ended in
  if (!NeedBits(kStoredLengthBits)) return kDecodeBadData;
  unsigned length = PeekBits(kStoredLengthBits);
  DropBits(kStoredLengthBits);
  if (!NeedBits(kStoredLengthBits)) return kDecodeBadData;
  if (length != (~PeekBits(kStoredLengthBits) & kStoredLengthMask)) return kDecodeBadData;
  DropBits(kStoredLengthBits);
  while (length) {
    unsigned chunk = kWindowSize - WindowPos;
    if (chunk > length) chunk = length;
    if (BitCount == 0 && (chunk = CopyInput(Window + WindowPos, chunk)) != 0) {
      // Straight from the input, as many bytes as it holds and fit the
      // window; what the buffer held of them is no longer the next input.
      BitBuffer = 0;
    } else {
      if (!NeedBits(8)) return kDecodeBadData;
      Window[WindowPos] = (unsigned char)BitBuffer;
      DropBits(8);
      chunk = 1;
    }
    length -= chunk;
    AdvanceWindow(chunk);
  }
  return kDecodeOk;
}

// Builds the block's two codes, whose lengths follow each other, and
// decodes its data with them.
int DecodeWithCodes(const uint16_t *lengths, unsigned literalCount, unsigned distanceCount) {
  int result = BuildCode(lengths, literalCount, kFirstLengthSymbol, LengthBase, LengthExtra,
                         LiteralTable, kLiteralSlots, kLiteralWidth, true);
  if (result != kDecodeOk) return result;
  result = BuildCode(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtra,
                     DistanceTable, kDistanceSlots, kDistanceWidth, true);
  if (result != kDecodeOk) return result;
  return DecodeHuffmanData();
}

// Format notes.  The fixed literal/length code gives 0..143 eight bits,
// 144..255 nine, 256..279 seven and 280..287 eight; 286 and 287 take part in
// the code but are never valid.  The fixed distance code gives all 32
// symbols five bits; 30 and 31 are never valid either.
int DecodeFixedBlock() {
  uint16_t lengths[kMaxSymbols + kDistanceSymbols];
  unsigned s = 0;
  for (; s < 144; ++s) lengths[s] = 8;
  for (; s < 256; ++s) lengths[s] = 9;
  for (; s < 280; ++s) lengths[s] = 7;
  for (; s < kMaxSymbols; ++s) lengths[s] = 8;
  for (; s < kMaxSymbols + kDistanceSymbols; ++s) lengths[s] = 5;
  return DecodeWithCodes(lengths, kMaxSymbols, kDistanceSymbols);
}

// Format notes.  A dynamic block gives HLIT + 257 literal/length codes,
// HDIST + 1 distance codes and HCLEN + 4 code-length code lengths (three bits
// each, in CodeLengthOrder), then the two codes' lengths coded with the
// code-length code.  The five-bit counts can declare up to 288 and 32 codes,
// more than there are symbols; that is bad data.  Incomplete codes are bad
// data too, except a literal/length or distance code of one single one-bit
// code, which the format allows (a block with one distance symbol, or
// none); the code-length code has no such exception.  A code with no
// lengths at all decodes nothing: a block of literals only may have no
// distance code, but any lookup in an empty code is bad data.
int DecodeDynamicBlock() {
  if (!NeedBits(kDynamicHeaderBits)) return kDecodeBadData;
  unsigned literalCount = PeekBits(kLiteralCountBits) + kMinLiteralCount;
  unsigned distanceCount = BufferedField(kDistanceCountAt, kDistanceCountBits) + kMinDistanceCount;
  unsigned codeLengthCount =
      BufferedField(kCodeLengthCountAt, kCodeLengthCountBits) + kMinCodeLengthCount;
  DropBits(kDynamicHeaderBits);
  if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes) return kDecodeBadData;

  uint16_t lengths[kMaxLiteralCodes + kMaxDistanceCodes];
  for (unsigned i = 0; i < kCodeLengthSymbols; ++i) lengths[i] = 0;
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    if (!NeedBits(kCodeLengthLengthBits)) return kDecodeBadData;
    lengths[CodeLengthOrder[i]] = (uint16_t)PeekBits(kCodeLengthLengthBits);
    DropBits(kCodeLengthLengthBits);
  }
  int result = BuildCode(lengths, kCodeLengthSymbols, kCodeLengthSymbols, 0, 0, LiteralTable,
                         kCodeLengthSlots, kCodeLengthWidth, false);
  if (result == kDecodeOk) result = ReadCodeLengths(lengths, literalCount + distanceCount);
  if (result != kDecodeOk) return result;

  return DecodeWithCodes(lengths, literalCount, distanceCount);
}

// Format notes.  Each block starts with a last-block bit and a two-bit type:
// 0 stored, 1 fixed codes, 2 dynamic codes; 3 is reserved.
int DecodeBlock(int *lastFlag) {
  if (!NeedBits(kBlockHeaderBits)) return kDecodeBadData;
  *lastFlag = (int)PeekBits(kLastBlockBits);
  unsigned type = PeekBits(kBlockHeaderBits) >> kLastBlockBits;
  DropBits(kBlockHeaderBits);
  switch (type) {
    case kStoredBlock:
      return CopyStoredBlock();
    case kFixedBlock:
      return DecodeFixedBlock();
    case kDynamicBlock:
      return DecodeDynamicBlock();
    default:  // kReservedBlock
      return kDecodeBadBlock;
  }
}

}  // namespace

int DecodeStream(InflateIo *io) {
  Io = *io;
  WindowPos = 0;
  StreamStart = Window;
  BitCount = 0;
  BitBuffer = 0;
  int result, last;
  do {
    result = DecodeBlock(&last);
  } while (result == kDecodeOk && !last);
  if (result == kDecodeOk) {
    // Whole bytes still buffered were read ahead of the stream's end: they
    // go back to the input, as far as the current piece still holds them
    // (the bytes of an earlier piece are gone).
    unsigned back = BitCount / 8, inPiece = (unsigned)(Io.next - Io.piece);
    if (back > inPiece) back = inPiece;
    Io.next -= back;
    Io.avail += (int32_t)back;
    if (Io.next != Io.piece) InputByte = Io.next[-1];
  }
  *io = Io;
  if (result == kDecodeOk) io->Output(Window, WindowPos);
  return result;
}
