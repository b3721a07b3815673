#include "startup/crc32.h"

uint32_t CrcTable[kCrcRows][256];
uint32_t CrcState;

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[0][i] = c;
  }
  // Row k gives the effect of a byte followed by k zero bytes.
  for (unsigned k = 1; k < kCrcRows; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t c = CrcTable[k - 1][i];
      CrcTable[k][i] = (c >> 8) ^ CrcTable[0][c & 0xFF];
    }
}

namespace {

inline uint32_t Word(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

void CrcUpdate(const void *data, size_t count) {
  const unsigned char *p = (const unsigned char *)data;
  uint32_t c = CrcState;
  while (count && ((uintptr_t)p & 3)) {
    c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    --count;
  }
  // Sixteen bytes per step: byte i of the step goes through row 15 - i, the
  // effect of that byte followed by the 15 - i bytes after it.
  const uint32_t(*t)[256] = CrcTable;
  while (count >= 16) {
    uint32_t a = c ^ Word(p), b = Word(p + 4), d = Word(p + 8), e = Word(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    p += 16;
    count -= 16;
  }
  while (count--) c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  CrcState = c;
}
