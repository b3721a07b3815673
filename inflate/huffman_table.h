// Huffman decoding tables: a code given as one length per symbol becomes a
// root table indexed by the next input bits, with sub-tables for the codes
// longer than the root is wide.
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
  // 17..31: a link; Subtable is a table of Op - 16 index bits.
  OP_INVALID = 99,  // no symbol here
};

struct HuffmanEntry {
  uint8_t Op;    // what the slot means (above)
  uint8_t Bits;  // bits this slot consumes at its level
  union {
    uint16_t Value;           // leaf: symbol, or base of a length or distance
    HuffmanEntry *Subtable;   // link: the next-level table
    HuffmanEntry *NextTable;  // header slot: the next table of the same build
  };
};

// A table is 2^j slots preceded by a header slot whose NextTable chains the
// tables of one build in the order they were made; a reference to a table
// points at its first proper slot.
typedef HuffmanEntry *HuffmanTable;

// Widest index any table can have: deflate's longest code is 15 bits.
const unsigned kMaxCodeLength = 15;
// The builder counts lengths up to this one.
const unsigned kMaxCountedLength = 16;
// Most symbols one code can have (the fixed literal/length code).
const unsigned kMaxSymbols = 288;

enum {
  kBuildOk = 0,              // built, or nothing to build
  kBuildIncomplete = 1,      // built, but the code leaves bit patterns unused
  kBuildOversubscribed = 2,  // nothing built
};

// Builds the tables for the code whose symbols 0..count-1 have the given
// lengths (0 = no code).  Symbols below simpleCount are literals (below 256)
// or the end-of-block symbol; symbol S at or above it takes its Op from the
// low byte of extraBits[S - simpleCount] and its Value from
// baseValues[S - simpleCount].  On entry *width is the root width wanted;
// on return it holds the width used.  *table receives the root table (none
// when every length is 0), except when the code is over-subscribed.  Out of
// memory is reported through FailRun and does not return.
int BuildHuffmanTable(const uint16_t *lengths, unsigned count, unsigned simpleCount,
                      const uint16_t *baseValues, const uint16_t *extraBits, HuffmanTable *table,
                      int *width);

// A table of `slots` slots, every one the invalid entry (OP_INVALID), behind
// a header slot with no NextTable; none when out of memory.
HuffmanTable AllocateHuffmanTable(unsigned slots);

// Releases the root table and every table chained after it; none is a
// no-op.
void ReleaseHuffmanTables(HuffmanTable table);
