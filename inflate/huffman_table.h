// Huffman decoding tables: a code given as one length per symbol becomes a
// root table indexed by the next input bits, with sub-tables for the codes
// longer than the root is wide, all in one block of the caller's.
//
// Format notes.  Deflate's codes are canonical (shorter codes first, and
// within a length in symbol order), and they arrive first bit first, which
// with bits taken least significant first puts a code's first bit in bit 0
// of the lookup index.  A code of length len in a table entered after drop
// bits therefore fills every slot whose low len - drop index bits are its
// bits drop..len-1: the slot repeats with a stride of 2^(len - drop), so one
// lookup decodes it whatever bits follow it.
#pragma once

#include <stdint.h>

// What a slot is (HuffmanEntry.Op): its kind in the high four bits, and in
// the low four a count whose meaning the kind gives.  Each kind but a
// length or distance (zero) is a bit of its own, so one bit tells it.
const unsigned kOpKindMask = 0xF0;
const unsigned kOpCountMask = 0x0F;
enum {
  // A length or distance: the count is the extra bits that follow its code,
  // and Value is its base.  The kind is zero, so the Op is the count.
  OP_LENGTH_OR_DISTANCE = 0x00,
  OP_END_OF_BLOCK = 0x10,  // Value is symbol 256
  OP_LITERAL = 0x20,       // Value is a literal byte or a code-length symbol
  // A link to a sub-table: the count is the sub-table's index bits, and
  // Value is where it starts, in slots after the root table's first.
  OP_LINK = 0x40,
  OP_INVALID = 0x80,  // no symbol here
};

inline unsigned OpCount(unsigned op) { return op & kOpCountMask; }
inline bool IsLengthOrDistance(unsigned op) { return (op & kOpKindMask) == OP_LENGTH_OR_DISTANCE; }
inline bool IsLink(unsigned op) { return (op & OP_LINK) != 0; }

// The count of an Op whose kind is known: the Op less that kind, the same
// as OpCount.  The decoder's fast path takes a slot's Op out once, and the
// compiler reuses it here, where it would fold a mask into taking the Op
// out a second time.
inline unsigned ExtraBits(unsigned lengthOrDistanceOp) {
  return lengthOrDistanceOp - OP_LENGTH_OR_DISTANCE;
}
inline unsigned LinkIndexBits(unsigned linkOp) { return linkOp - OP_LINK; }

// One slot: four bytes on every machine, so that a lookup is one load and a
// table stays small in the cache.
struct HuffmanEntry {
  uint8_t Bits;    // bits this slot consumes at its level, a length's or
                   // distance's extra bits included, so one shift takes both
  uint8_t Op;      // what the slot is (above)
  uint16_t Value;  // leaf: symbol, or base of a length or distance; link:
                   // where its sub-table starts
};
static_assert(sizeof(HuffmanEntry) == 4, "a slot is one 32-bit load");

// The value of a length or distance leaf: its base plus the extra bits that
// follow the code in `bits`, the input as it stood before the leaf's Bits
// were consumed.  The code itself is Bits less the extra bits long.
inline unsigned LeafValue(HuffmanEntry leaf, uint32_t bits) {
  unsigned extraBits = ExtraBits(leaf.Op);
  unsigned codeBits = (unsigned)leaf.Bits - extraBits;
  return leaf.Value + ((bits >> codeBits) & ((1u << extraBits) - 1));
}

// Widest index any table can have: deflate's longest code is 15 bits.
const unsigned kMaxCodeLength = 15;
// The builder counts lengths up to this one.
const unsigned kMaxCountedLength = 16;
// Most symbols one code can have (the fixed literal/length code).
const unsigned kMaxSymbols = 288;
// A sub-table is entered after at least one bit, so its index is at most
// one bit short of the longest length counted: the count of a link's Op.
static_assert(kMaxCountedLength - 1 <= kOpCountMask, "a sub-table's index bits fit a link's Op");

enum {
  kBuildOk = 0,              // built, or nothing to build
  kBuildIncomplete = 1,      // the code leaves bit patterns unused: nothing built
  kBuildOversubscribed = 2,  // two codes share a pattern: nothing built
  kBuildTooBig = 3,          // the tables would not fit the block: nothing usable
};

// Builds the tables for the code whose symbols 0..count-1 have the given
// lengths (0 = no code) into `table`, which holds `capacity` slots (at most
// 65536 are used: a link's Value is where its sub-table starts).
// Symbols below simpleCount are literals (below 256) or the end-of-block
// symbol; symbol S at or above it takes its Op from extraBits[S -
// simpleCount], its count of extra bits or OP_INVALID, and its Value from
// baseValues[S - simpleCount].  On entry *width is the root width wanted;
// on return it holds the width used.
//
// Only complete codes are built, and where `loneCodeAllowed` one exception:
// a single code of one bit, whose unused pattern becomes an OP_INVALID slot
// (a block's literal/length and distance codes may be that, its code-length
// code may not).  A code with no
// lengths at all gets width 0 and one OP_INVALID slot, so that any lookup
// in it fails.  Every slot of the tables built is written.
int BuildHuffmanTable(const uint16_t *lengths, unsigned count, unsigned simpleCount,
                      const uint16_t *baseValues, const uint8_t *extraBits, HuffmanEntry *table,
                      unsigned capacity, unsigned *width, bool loneCodeAllowed);
