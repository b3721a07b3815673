#include "base/crc32.h"

// The stub leaves the carry-less path out: there its bytes are worth more
// than the speed, as the CRC takes a small part of an extraction's time
// beside the decoder and the disk.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(_WIN32)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFX_CRC_CARRYLESS 1
#endif

uint32_t CrcTable[kCrcRows][256];
uint32_t CrcState;
bool CrcCarryless;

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
#if SFX_CRC_CARRYLESS
  // Asked at run time: a 32-bit Windows may run on a processor without it.
  unsigned a, b, c, d;
  CrcCarryless = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
#endif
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

#if SFX_CRC_CARRYLESS

// Folding with carry-less multiplication.  A 128-bit register holds 16
// message bytes as a polynomial, reflected as the CRC is (the first byte's
// bit 0 is the highest coefficient).  Multiplying its two 64-bit halves by
// x^n mod P for the right n moves them n bits on, onto the data that far
// ahead, where they are added in (XOR): the CRC of the whole is unchanged.
// At the end one register is left; it is folded to 64 bits and then reduced
// to the 32-bit register with Barrett's method.  The constants are the
// powers of x modulo the CRC polynomial P = 0x104C11DB7, reflected and
// shifted as the reflected product needs (each is 33 bits).
#define SFX_CARRYLESS __attribute__((target("sse2,pclmul")))

// x^(4*128+32) and x^(4*128-32) mod P: four registers on, 64 bytes.
SFX_CARRYLESS inline __m128i FoldBy64() {
  return _mm_set_epi32(0x00000001, (int)0xC6E41596, 0x00000001, 0x54442BD4);
}
// x^(128+32) and x^(128-32) mod P: one register on, 16 bytes.
SFX_CARRYLESS inline __m128i FoldBy16() {
  return _mm_set_epi32(0x00000000, (int)0xCCAA009E, 0x00000001, 0x751997D0);
}

SFX_CARRYLESS inline __m128i Load16(const unsigned char *p) {
  return _mm_loadu_si128((const __m128i *)p);
}

// The register x moved on by the constants k and added to `next`.
SFX_CARRYLESS inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Runs the register c over `count` bytes, a multiple of 16 and at least 64.
SFX_CARRYLESS uint32_t CarrylessUpdate(uint32_t c, const unsigned char *p, size_t count) {
  __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128((int)c));
  __m128i x1 = Load16(p + 16), x2 = Load16(p + 32), x3 = Load16(p + 48);
  p += 64;
  count -= 64;
  const __m128i by64 = FoldBy64();
  while (count >= 64) {
    x0 = Fold(x0, by64, Load16(p));
    x1 = Fold(x1, by64, Load16(p + 16));
    x2 = Fold(x2, by64, Load16(p + 32));
    x3 = Fold(x3, by64, Load16(p + 48));
    p += 64;
    count -= 64;
  }
  const __m128i by16 = FoldBy16();
  x0 = Fold(x0, by16, x1);
  x0 = Fold(x0, by16, x2);
  x0 = Fold(x0, by16, x3);
  for (; count; count -= 16, p += 16) x0 = Fold(x0, by16, Load16(p));

  // 128 bits to 64 (and 32 zero bits behind them): the low half moves on
  // by x^(64+32)...
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by16, 0x10));
  // ...then its low 32 bits by x^64 (0x163CD6124).
  const __m128i by8 = _mm_set_epi32(0, 0, 0x00000001, 0x63CD6124);
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x0, low32), by8, 0x00));
  // Barrett: the quotient by P from the reciprocal mu = x^64 / P
  // (0x1F7011641), then the remainder is the register less quotient * P.
  const __m128i barrett = _mm_set_epi32(0x00000001, (int)0xF7011641, 0x00000001, (int)0xDB710641);
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x0, q), 4));
}

#endif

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
#if SFX_CRC_CARRYLESS
  if (CrcCarryless && count >= 64) {
    size_t bulk = count & ~(size_t)15;
    c = CarrylessUpdate(c, p, bulk);
    p += bulk;
    count -= bulk;
  }
#endif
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
    const uint32_t meet[4] = {0, lane1, lane2, lane3};
    for (unsigned i = 0; i < 4; ++i, p += 4) c = Slice(c ^ meet[i] ^ Word(p), 3);
    count -= 16;
  }
  while (count--) c = CrcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  CrcState = c;
}
