#include "startup/crc32.h"

uint32_t CrcTable[kCrcRows][256];
uint32_t CrcState;

namespace {

// The lanes' rows start at row 4 and follow the byte by 12 zeros or more.
const unsigned kLaneRows = 4;
const unsigned kLaneZeros = 12;

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[0][i] = c;
  }
  // Each zero byte after the byte moves the register on by one step.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = CrcTable[0][i];
    for (unsigned zeros = 1; zeros < kLaneZeros + kLaneRows; ++zeros) {
      c = (c >> 8) ^ CrcTable[0][c & 0xFF];
      if (zeros < kLaneRows) CrcTable[zeros][i] = c;
      if (zeros >= kLaneZeros) CrcTable[zeros - kLaneZeros + kLaneRows][i] = c;
    }
  }
}

namespace {

inline uint32_t Word(const unsigned char *p) {
  uint32_t word;
  __builtin_memcpy(&word, p, sizeof word);  // the Zip format's byte order is the machine's
  return word;
}

// The register after the four bytes of x, the first in its low byte, and
// then `rows` - 3 more zero bytes: rows is 3 (no zeros) or 7 (twelve).
inline uint32_t Slice(uint32_t x, unsigned rows) {
  const uint32_t(*t)[256] = CrcTable;
  return t[rows][x & 0xFF] ^ t[rows - 1][(x >> 8) & 0xFF] ^ t[rows - 2][(x >> 16) & 0xFF] ^
         t[rows - 3][x >> 24];
}

}  // namespace

// Four lanes, each taking every fourth word: a lane's register moves on by
// its word and the twelve bytes of the other lanes' words as if they were
// zeros, which is exact because the CRC is linear: the other lanes add
// their own part.  The lanes depend on nothing but themselves, so the
// processor runs them side by side.  At the last four words the lanes
// meet: each word then goes in with the lane that stands at its place.
void CrcUpdate(const void *data, size_t count) {
  const unsigned char *p = (const unsigned char *)data;
  uint32_t c = CrcState;
  if (count >= 32) {
    // Separate variables, not an array: an array of lanes invites the
    // compiler to gather them into vector registers, which is far slower.
    uint32_t lane1 = 0, lane2 = 0, lane3 = 0;
    do {
      c = Slice(c ^ Word(p), kLaneRows + 3);
      lane1 = Slice(lane1 ^ Word(p + 4), kLaneRows + 3);
      lane2 = Slice(lane2 ^ Word(p + 8), kLaneRows + 3);
      lane3 = Slice(lane3 ^ Word(p + 12), kLaneRows + 3);
      p += 16;
      count -= 16;
    } while (count >= 32);
    c = Slice(c ^ Word(p), 3);
    c = Slice(c ^ lane1 ^ Word(p + 4), 3);
    c = Slice(c ^ lane2 ^ Word(p + 8), 3);
    c = Slice(c ^ lane3 ^ Word(p + 12), 3);
    p += 16;
    count -= 16;
  }
  while (count--) c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  CrcState = c;
}
