#include "inflate/huffman_table.h"

namespace {

// Levels one build can open: each level consumes at least one bit.
const unsigned kMaxLevels = kMaxCountedLength + 1;

const HuffmanEntry kNoCode = {0, OP_INVALID, 0};

// The leaves of a code's symbols in canonical order, then the filler's.
struct Leaves {
  const uint16_t *symbols;  // the coded symbols in canonical order
  unsigned listed;          // how many
  unsigned simpleCount;
  const uint16_t *baseValues;
  const uint8_t *extraBits;
  unsigned placed;    // symbols placed so far
  HuffmanEntry leaf;  // the leaf made last

  // The leaf of the next code, `bits` long at its level.
  HuffmanEntry Next(unsigned bits) {
    leaf.Bits = (uint8_t)bits;
    if (placed == listed) {
      leaf.Op = OP_INVALID;  // the filler keeps the Value of the leaf before it
    } else {
      unsigned symbol = symbols[placed++];
      if (symbol < simpleCount) {
        leaf.Op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
        leaf.Value = (uint16_t)symbol;
      } else {
        leaf.Op = extraBits[symbol - simpleCount];
        leaf.Value = baseValues[symbol - simpleCount];
        if (leaf.Op != OP_INVALID) leaf.Bits = (uint8_t)(leaf.Bits + leaf.Op);
      }
    }
    return leaf;
  }
};

// Adds one to the k-bit code in reversed bit order.
unsigned NextCode(unsigned code, unsigned k) {
  unsigned bit = 1u << (k - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code | bit;
}

}  // namespace

// Format notes.  The code is first checked for room: starting from the
// 2^kmin patterns of the shortest length, each length uses up its codes and
// doubles what is left for the next.  Running short means two codes share a
// pattern (over-subscribed); patterns left over at the longest length mean
// an incomplete code, which a Deflate stream may only have as a single
// one-bit code.  That one is completed by a filler code that decodes as
// OP_INVALID, so that every slot of every table is written and a lookup can
// never meet a slot from an earlier build.
//
// The codes are then walked in canonical order, their bits kept reversed so
// that the walk's current code is directly a table index.  The root takes
// the codes that fit it by doubling (below).  A code longer than the
// current level allows opens a sub-table, linked from the level above and
// placed in the block after the tables made so far.  A new table
// starts as wide as its first code needs and widens while the codes that
// follow would otherwise spill into further sub-tables, but never beyond
// the root width nor past the longest code.
int BuildHuffmanTable(const uint16_t *lengths, unsigned count, unsigned simpleCount,
                      const uint16_t *baseValues, const uint8_t *extraBits, HuffmanEntry *table,
                      unsigned capacity, unsigned *width) {
  unsigned counts[kMaxCountedLength + 1] = {};  // codes per length
  if (count > kMaxSymbols) return kBuildOversubscribed;
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > kMaxCountedLength) return kBuildOversubscribed;
    ++counts[lengths[s]];
  }
  if (counts[0] == count) {
    table[0] = kNoCode;
    *width = 0;
    return kBuildOk;
  }

  unsigned kmin = 1;  // shortest and longest code length
  while (!counts[kmin]) ++kmin;
  unsigned kmax = kMaxCountedLength;
  while (!counts[kmax]) --kmax;
  unsigned l = *width;  // root width, and the step between levels
  if (l < kmin) l = kmin;
  if (l > kmax) l = kmax;
  *width = l;

  int unused = 1 << kmin;  // patterns not yet taken at the current length
  for (unsigned k = kmin; k < kmax; ++k) {
    unused -= (int)counts[k];
    if (unused < 0) return kBuildOversubscribed;
    unused <<= 1;
  }
  unused -= (int)counts[kmax];
  if (unused < 0) return kBuildOversubscribed;
  if (unused > 0 && kmax != 1) return kBuildIncomplete;
  if (capacity > 65536) capacity = 65536;  // a link's Value says where its sub-table starts
  if ((1u << l) > capacity) return kBuildTooBig;

  // The coded symbols in canonical order.
  uint16_t symbols[kMaxSymbols];
  unsigned next[kMaxCountedLength + 2];  // where each length's symbols go
  next[1] = 0;
  for (unsigned k = 1; k <= kMaxCountedLength; ++k) next[k + 1] = next[k] + counts[k];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s]) symbols[next[lengths[s]]++] = (uint16_t)s;
  Leaves leaves = {symbols, count - counts[0], simpleCount, baseValues, extraBits, 0, {}};
  counts[kmax] += (unsigned)unused;  // the filler code
  unsigned code = 0;                 // current code, first bit in bit 0

  // The root is filled by doubling: with the codes up to length k in
  // place, a copy of the table after itself holds them for length k + 1,
  // whose own codes then take their one slot each.  Slots no code up to
  // the root's width takes stay as the copies left them, until the links to
  // the sub-tables of the longer codes fill them below.
  unsigned size = 1u << kmin;
  for (unsigned k = kmin;; ++k) {
    for (unsigned left = counts[k]; left; --left) {
      table[code] = leaves.Next(k);
      code = NextCode(code, k);
    }
    if (k == l) break;
    __builtin_memcpy(table + size, table, size * sizeof *table);
    size *= 2;
  }

  // The longer codes, walked on from where the root left off.
  unsigned open[kMaxLevels];      // where the open table of each level starts
  unsigned openSize[kMaxLevels];  // its slot count
  unsigned prefix[kMaxLevels];    // the code bits that lead to it
  open[0] = 0;
  openSize[0] = 1u << l;
  unsigned used = 1u << l;  // slots of the block taken so far
  int h = 0;                // current level
  int w = 0;                // bits consumed above the current level

  for (unsigned k = l + 1; k <= kmax; ++k) {
    for (unsigned left = counts[k]; left; --left) {
      while ((int)k > w + (int)l) {
        ++h;
        w += (int)l;
        unsigned z = kmax - (unsigned)w < l ? kmax - (unsigned)w : l;  // width cap
        unsigned j = k - (unsigned)w;                                  // index width
        if ((1u << j) > left && j < z) {
          unsigned f = (1u << j) - left;  // slots the codes of length k leave free
          while (++j < z) {
            f <<= 1;
            if (f <= counts[(unsigned)w + j]) break;
            f -= counts[(unsigned)w + j];
          }
        }
        if ((1u << j) > capacity - used) return kBuildTooBig;
        open[h] = used;
        openSize[h] = 1u << j;
        used += 1u << j;
        prefix[h] = code & ((1u << w) - 1);
        HuffmanEntry link = {(uint8_t)l, (uint8_t)(OP_LITERAL + j), (uint16_t)open[h]};
        unsigned at = (code >> (w - (int)l)) & ((1u << l) - 1);
        table[open[h - 1] + (at & (openSize[h - 1] - 1))] = link;
      }

      HuffmanEntry leaf = leaves.Next(k - (unsigned)w);
      unsigned stride = 1u << (k - (unsigned)w);
      HuffmanEntry *level = table + open[h];
      for (unsigned i = code >> w; i < openSize[h]; i += stride) level[i] = leaf;
      code = NextCode(code, k);

      while (h > 0 && (code & ((1u << w) - 1)) != prefix[h]) {
        --h;
        w -= (int)l;
      }
    }
  }
  return kBuildOk;
}
