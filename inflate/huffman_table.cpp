#include "inflate/huffman_table.h"

#include "platform/kernel32.h"
#include "startup/messages.h"

namespace {

const char kNotEnoughMemory[] = "not enough memory";

// Levels one build can open: each level consumes at least one bit.
const unsigned kMaxLevels = kMaxCountedLength + 1;

}  // namespace

// A slot left as it was allocated must decode as bad data: a zero slot would
// read as a length or distance of base 0 that consumes no bits.
HuffmanTable AllocateHuffmanTable(unsigned slots) {
  HuffmanEntry *block = (HuffmanEntry *)LocalAlloc(LMEM_FIXED, (slots + 1) * sizeof(HuffmanEntry));
  if (!block) return 0;
  HuffmanEntry invalid = {};  // and the header's NextTable none
  invalid.Op = OP_INVALID;
  for (unsigned i = 0; i <= slots; ++i) block[i] = invalid;
  return block + 1;
}

void ReleaseHuffmanTables(HuffmanTable table) {
  while (table) {
    HuffmanEntry *header = table - 1;
    table = header->NextTable;
    LocalFree(header);
  }
}

// Format notes.  The code is first checked for room: starting from the
// 2^kmin patterns of the shortest length, each length uses up its codes and
// doubles what is left for the next.  Running short means two codes share a
// pattern (over-subscribed); patterns left over at the longest length are
// handed to filler codes that decode as OP_INVALID, so every slot of every
// table is written and a lookup can never meet an empty slot.
//
// The codes are then walked in canonical order, their bits kept reversed so
// that the walk's current code is directly a table index.  A code longer
// than the current level allows opens a sub-table, linked from the level
// above.  A new table starts as wide as its first code needs and widens
// while the codes that follow would otherwise spill into further
// sub-tables, but never beyond the root width nor past the longest code.
int BuildHuffmanTable(const uint16_t *lengths, unsigned count, unsigned simpleCount,
                      const uint16_t *baseValues, const uint16_t *extraBits, HuffmanTable *table,
                      int *width) {
  unsigned counts[kMaxCountedLength + 1] = {};  // codes per length
  if (count > kMaxSymbols) return kBuildOversubscribed;
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > kMaxCountedLength) return kBuildOversubscribed;
    ++counts[lengths[s]];
  }
  if (counts[0] == count) {
    *table = 0;
    *width = 0;
    return kBuildOk;
  }

  unsigned kmin = 1;  // shortest and longest code length
  while (!counts[kmin]) ++kmin;
  unsigned kmax = kMaxCountedLength;
  while (!counts[kmax]) --kmax;
  unsigned l = (unsigned)*width;  // root width, and the step between levels
  if (l < kmin) l = kmin;
  if (l > kmax) l = kmax;
  *width = (int)l;

  int unused = 1 << kmin;  // patterns not yet taken at the current length
  for (unsigned k = kmin; k < kmax; ++k) {
    unused -= (int)counts[k];
    if (unused < 0) return kBuildOversubscribed;
    unused <<= 1;
  }
  unused -= (int)counts[kmax];
  if (unused < 0) return kBuildOversubscribed;

  // The coded symbols in canonical order.
  uint16_t symbols[kMaxSymbols];
  unsigned next[kMaxCountedLength + 2];  // where each length's symbols go
  next[1] = 0;
  for (unsigned k = 1; k <= kMaxCountedLength; ++k) next[k + 1] = next[k] + counts[k];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s]) symbols[next[lengths[s]]++] = (uint16_t)s;
  unsigned listed = count - counts[0];
  counts[kmax] += (unsigned)unused;  // the filler codes

  HuffmanTable open[kMaxLevels];  // the open table of each level
  unsigned openSize[kMaxLevels];  // its slot count
  unsigned prefix[kMaxLevels];    // the code bits that lead to it
  HuffmanTable root = 0;          // first and last table made
  HuffmanTable last = 0;
  int h = -1;         // current level
  int w = -(int)l;    // bits consumed above the current level
  unsigned code = 0;  // current code, first bit in bit 0
  unsigned used = 0;  // listed symbols placed so far
  HuffmanEntry leaf = {};

  for (unsigned k = kmin; k <= kmax; ++k) {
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
        HuffmanTable made = AllocateHuffmanTable(1u << j);
        if (!made) {
          ReleaseHuffmanTables(root);
          FailRun(kNotEnoughMemory);
        }
        if (last)
          last[-1].NextTable = made;
        else
          root = made;
        last = made;
        open[h] = made;
        openSize[h] = 1u << j;
        if (h > 0) {
          prefix[h] = code & ((1u << w) - 1);
          HuffmanEntry link = {};
          link.Op = (uint8_t)(OP_LITERAL + j);
          link.Bits = (uint8_t)l;
          link.Subtable = made;
          unsigned at = (code >> (w - (int)l)) & ((1u << l) - 1);
          open[h - 1][at & (openSize[h - 1] - 1)] = link;
        }
      }

      leaf.Bits = (uint8_t)(k - (unsigned)w);
      if (used == listed) {
        leaf.Op = OP_INVALID;  // a filler keeps the Value of the leaf before it
      } else {
        unsigned symbol = symbols[used++];
        if (symbol < simpleCount) {
          leaf.Op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
          leaf.Value = (uint16_t)symbol;
        } else {
          leaf.Op = (uint8_t)extraBits[symbol - simpleCount];
          leaf.Value = baseValues[symbol - simpleCount];
        }
      }
      unsigned stride = 1u << (k - (unsigned)w);
      for (unsigned i = code >> w; i < openSize[h]; i += stride) open[h][i] = leaf;

      // Next code: add one to the k-bit code in reversed bit order.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code |= bit;

      while (h > 0 && (code & ((1u << w) - 1)) != prefix[h]) {
        --h;
        w -= (int)l;
      }
    }
  }
  *table = root;
  return unused > 0 && kmax != 1 ? kBuildIncomplete : kBuildOk;
}
