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
        if (IsLengthOrDistance(leaf.Op)) leaf.Bits = (uint8_t)(leaf.Bits + ExtraBits(leaf.Op));
      }
    }
    return leaf;
  }
};

// Adds one to the len-bit code in reversed bit order.
unsigned NextCode(unsigned code, unsigned len) {
  unsigned bit = 1u << (len - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code | bit;
}

}  // namespace

// Format notes.  The code is first checked for room: starting from the
// 2^shortest patterns of the shortest length, each length uses up its codes
// and doubles what is left for the next.  Running short means two codes
// share a pattern (over-subscribed); patterns left over at the longest
// length mean an incomplete code, which a Deflate block may only have as a
// single one-bit code, and not in its code-length code.  That one is
// completed by a filler code that decodes as OP_INVALID, so that every slot
// of every table is written and a lookup can never meet a slot from an
// earlier build.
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
                      unsigned capacity, unsigned *width, bool loneCodeAllowed) {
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

  unsigned shortest = 1;  // the shortest code's length
  while (!counts[shortest]) ++shortest;
  unsigned longest = kMaxCountedLength;  // the longest code's length
  while (!counts[longest]) --longest;
  unsigned root = *width;  // the root's index bits, and the bits each link consumes
  if (root < shortest) root = shortest;
  if (root > longest) root = longest;
  *width = root;

  int unused = 1 << shortest;  // patterns not yet taken at the current length
  for (unsigned len = shortest; len < longest; ++len) {
    unused -= (int)counts[len];
    if (unused < 0) return kBuildOversubscribed;
    unused <<= 1;
  }
  unused -= (int)counts[longest];
  if (unused < 0) return kBuildOversubscribed;
  if (unused > 0 && !(longest == 1 && loneCodeAllowed)) return kBuildIncomplete;
  if (capacity > 65536) capacity = 65536;  // a link's Value says where its sub-table starts
  if ((1u << root) > capacity) return kBuildTooBig;

  // The coded symbols in canonical order.
  uint16_t symbols[kMaxSymbols];
  unsigned next[kMaxCountedLength + 2];  // where each length's symbols go
  next[1] = 0;
  for (unsigned len = 1; len <= kMaxCountedLength; ++len) next[len + 1] = next[len] + counts[len];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s]) symbols[next[lengths[s]]++] = (uint16_t)s;
  Leaves leaves = {symbols, count - counts[0], simpleCount, baseValues, extraBits, 0, {}};
  counts[longest] += (unsigned)unused;  // the filler code
  unsigned code = 0;                    // current code, first bit in bit 0

  // The root is filled by doubling: with the codes up to length len in
  // place, a copy of the table after itself holds them for length len + 1,
  // whose own codes then take their one slot each.  Slots no code up to
  // the root's width takes stay as the copies left them, until the links to
  // the sub-tables of the longer codes fill them below.
  unsigned size = 1u << shortest;
  for (unsigned len = shortest;; ++len) {
    for (unsigned left = counts[len]; left; --left) {
      table[code] = leaves.Next(len);
      code = NextCode(code, len);
    }
    if (len == root) break;
    __builtin_memcpy(table + size, table, size * sizeof *table);
    size *= 2;
  }

  // The longer codes, walked on from where the root left off.
  unsigned open[kMaxLevels];      // where the open table of each level starts
  unsigned openSize[kMaxLevels];  // its slot count
  unsigned prefix[kMaxLevels];    // the code bits that lead to it
  open[0] = 0;
  openSize[0] = 1u << root;
  unsigned used = 1u << root;  // slots of the block taken so far
  int depth = 0;               // the current level, the root being 0
  int drop = 0;                // code bits consumed above the current level

  for (unsigned len = root + 1; len <= longest; ++len) {
    for (unsigned left = counts[len]; left; --left) {
      while ((int)len > drop + (int)root) {
        ++depth;
        drop += (int)root;
        // curr: the new sub-table's index bits; widest: the most it may have,
        // the root's width, or fewer where the longest code ends sooner.
        unsigned curr = len - (unsigned)drop;
        unsigned widest = longest - (unsigned)drop < root ? longest - (unsigned)drop : root;
        if ((1u << curr) > left && curr < widest) {
          unsigned room = (1u << curr) - left;  // slots the codes of length len leave free
          while (++curr < widest) {
            room <<= 1;
            if (room <= counts[(unsigned)drop + curr]) break;
            room -= counts[(unsigned)drop + curr];
          }
        }
        if ((1u << curr) > capacity - used) return kBuildTooBig;
        open[depth] = used;
        openSize[depth] = 1u << curr;
        used += 1u << curr;
        prefix[depth] = code & ((1u << drop) - 1);
        HuffmanEntry link = {(uint8_t)root, (uint8_t)(OP_LINK | curr), (uint16_t)open[depth]};
        unsigned at = (code >> (drop - (int)root)) & ((1u << root) - 1);
        table[open[depth - 1] + (at & (openSize[depth - 1] - 1))] = link;
      }

      HuffmanEntry leaf = leaves.Next(len - (unsigned)drop);
      unsigned stride = 1u << (len - (unsigned)drop);
      HuffmanEntry *level = table + open[depth];
      for (unsigned i = code >> drop; i < openSize[depth]; i += stride) level[i] = leaf;
      code = NextCode(code, len);

      while (depth > 0 && (code & ((1u << drop) - 1)) != prefix[depth]) {
        --depth;
        drop -= (int)root;
      }
    }
  }
  return kBuildOk;
}
