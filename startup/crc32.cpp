#include "startup/crc32.h"

uint32_t CrcTable[8][256];
uint32_t CrcState;

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[0][i] = c;
  }
  // Row k gives the effect of a byte followed by k zero bytes.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t c = CrcTable[k - 1][i];
      CrcTable[k][i] = (c >> 8) ^ CrcTable[0][c & 0xFF];
    }
}

void CrcUpdate(const void *data, size_t count) {
  const unsigned char *p = (const unsigned char *)data;
  uint32_t c = CrcState;
  while (count && ((uintptr_t)p & 3)) {
    c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    --count;
  }
  while (count >= 8) {
    uint32_t lo =
        c ^ ((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    uint32_t hi =
        (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    c = CrcTable[7][lo & 0xFF] ^ CrcTable[6][(lo >> 8) & 0xFF] ^ CrcTable[5][(lo >> 16) & 0xFF] ^
        CrcTable[4][lo >> 24] ^ CrcTable[3][hi & 0xFF] ^ CrcTable[2][(hi >> 8) & 0xFF] ^
        CrcTable[1][(hi >> 16) & 0xFF] ^ CrcTable[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  CrcState = c;
}
