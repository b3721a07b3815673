// Huffman decoding tables: a code given as one length per symbol becomes a
// root table indexed by the next input bits, with sub-tables for the codes
// longer than the root is wide, all in one block of the caller's.
//
// Format notes.  Deflate's codes are canonical (shorter codes first, and
// within a length in symbol order), and they arrive first bit first, which
// with bits taken least significant first puts a code's first bit in bit 0
// of the lookup index.  A code of length k in a table entered after w bits
// therefore fills every slot whose low k - w index bits are its bits w..k-1:
// the slot repeats with a stride of 2^(k - w), so one lookup decodes it
// whatever bits follow it.
#pragma once

#include <stdint.h>

// Slot kinds (HuffmanEntry.Op).  0..13 are not named: they are the count of
// extra bits that follow a length or distance code, Value being its base.
enum {
  OP_END_OF_BLOCK = 15,  // Value is symbol 256
  OP_LITERAL = 16,       // Value is a literal byte or a code-length symbol
  // 17..31: a link to a sub-table of Op - 16 index bits, Value slots after
  // the root table's first slot.
  OP_INVALID = 99,  // no symbol here
};

// One slot: four bytes on every machine, so that a lookup is one load and a
// table stays small in the cache.
struct HuffmanEntry {
  uint8_t Bits;    // bits this slot consumes at its level, a length's or
                   // distance's extra bits included, so one shift takes both
  uint8_t Op;      // what the slot means (above)
  uint16_t Value;  // leaf: symbol, or base of a length or distance; link:
                   // where its sub-table starts
};
static_assert(sizeof(HuffmanEntry) == 4, "a slot is one 32-bit load");

// The value of a length or distance leaf: its base plus the extra bits that
// follow the code in `bits`, the input as it stood before the leaf's Bits
// were consumed.  The code itself is Bits - Op bits long.
inline unsigned LeafValue(HuffmanEntry leaf, uint32_t bits) {
  unsigned codeBits = (unsigned)leaf.Bits - leaf.Op;
  return leaf.Value + ((bits >> codeBits) & ((1u << leaf.Op) - 1));
}

// Widest index any table can have: deflate's longest code is 15 bits.
const unsigned kMaxCodeLength = 15;
// The builder counts lengths up to this one.
const unsigned kMaxCountedLength = 16;
// Most symbols one code can have (the fixed literal/length code).
const unsigned kMaxSymbols = 288;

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
// simpleCount] and its Value from baseValues[S - simpleCount].  On entry
// *width is the root width wanted; on return it holds the width used.
//
// Only complete codes are built, and one exception: a single code of one
// bit, whose unused pattern becomes an OP_INVALID slot.  A code with no
// lengths at all gets width 0 and one OP_INVALID slot, so that any lookup
// in it fails.  Every slot of the tables built is written.
int BuildHuffmanTable(const uint16_t *lengths, unsigned count, unsigned simpleCount,
                      const uint16_t *baseValues, const uint8_t *extraBits, HuffmanEntry *table,
                      unsigned capacity, unsigned *width);
