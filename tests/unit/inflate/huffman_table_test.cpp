#include "inflate/huffman_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/crc32.h"
#include "base/messages.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/huffman_table.h"
#include "platform/host/host_backend.h"
#include "startup/host/host_run.h"
#include "startup/startup.h"
#include "tests/unit/raw_deflate.h"
#include "tests/unit/test_support.h"

extern const unsigned kPlainCatalogueSize;
extern const unsigned char PlainCatalogue[];
extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];

#include "tests/unit/inflate/inflate_test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Table construction

// A build into a block of `capacity` slots, filled beforehand with a marker
// no build writes, so that a slot left alone shows.
const HuffmanEntry kUnwritten = {0xEE, 0xEE, 0xEEEE};

bool IsUnwritten(const HuffmanEntry &e) {
  return e.Bits == kUnwritten.Bits && e.Op == kUnwritten.Op && e.Value == kUnwritten.Value;
}

struct Build {
  int result;
  std::vector<HuffmanEntry> block;
  unsigned width;
  std::vector<unsigned> subtables;  // where each linked sub-table starts, in link order
};

Build BuildCode(const std::vector<uint16_t> &lengths, unsigned width, unsigned simpleCount,
                const uint16_t *base = nullptr, const uint8_t *extra = nullptr,
                unsigned capacity = 1u << 16, bool loneCodeAllowed = true) {
  Build b;
  b.block.assign(capacity + 4, kUnwritten);  // four more that must stay as they are
  b.width = width;
  b.result = BuildHuffmanTable(lengths.data(), (unsigned)lengths.size(), simpleCount, base, extra,
                               b.block.data(), capacity, &b.width, loneCodeAllowed);
  if (b.result == kBuildOk)
    for (unsigned i = 0; i < (1u << b.width); ++i)
      if (IsLink(b.block[i].Op)) b.subtables.push_back(b.block[i].Value);
  for (unsigned i = capacity; i < b.block.size(); ++i) EXPECT_TRUE(IsUnwritten(b.block[i])) << i;
  return b;
}

// Looks bits up the way the decoder does; returns the leaf and the number of
// code bits it consumes in all (a length's or distance's extra bits apart).
HuffmanEntry Lookup(const std::vector<HuffmanEntry> &block, unsigned width, uint32_t bits,
                    unsigned *consumed) {
  const HuffmanEntry *level = block.data();
  HuffmanEntry e = level[bits & ((1u << width) - 1)];
  *consumed = 0;
  while (IsLink(e.Op)) {
    *consumed += e.Bits;
    bits >>= e.Bits;
    level = block.data() + e.Value;
    e = level[bits & ((1u << OpCount(e.Op)) - 1)];
  }
  *consumed += e.Bits - (IsLengthOrDistance(e.Op) ? OpCount(e.Op) : 0);
  return e;
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
  return r;
}

// Every symbol's canonical code, followed by any bits, decodes to the symbol
// and consumes exactly the code's length.
void ExpectDecodesCanonically(const Build &b, const std::vector<uint16_t> &lengths,
                              const std::vector<HuffmanEntry> &expected) {
  std::vector<int> l(lengths.begin(), lengths.end());
  std::vector<uint32_t> codes = CanonicalCodes(l);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (!lengths[s]) continue;
    for (uint32_t follow : {0u, 0x5555u, 0xFFFFu, 0x1234u}) {
      uint32_t bits = Reverse(codes[s], lengths[s]) | (follow << lengths[s]);
      unsigned consumed;
      HuffmanEntry e = Lookup(b.block, b.width, bits, &consumed);
      SCOPED_TRACE("symbol " + std::to_string(s));
      EXPECT_EQ(expected[s].Op, e.Op);
      EXPECT_EQ(expected[s].Value, e.Value);
      if (e.Op != OP_INVALID) {
        EXPECT_EQ(lengths[s], consumed);
      }
    }
  }
}

HuffmanEntry Leaf(unsigned op, unsigned value) { return {0, (uint8_t)op, (uint16_t)value}; }

// A code with no lengths decodes nothing: one slot, which no lookup passes.
TEST_F(Inflate, AllLengthsZeroBuildOneInvalidSlot) {
  Build b = BuildCode(std::vector<uint16_t>(19, 0), 7, 19);
  EXPECT_EQ(kBuildOk, b.result);
  EXPECT_EQ(0u, b.width);
  EXPECT_EQ(OP_INVALID, b.block[0].Op);
  EXPECT_EQ(0, b.block[0].Bits);
  EXPECT_TRUE(IsUnwritten(b.block[1]));
}

TEST_F(Inflate, FixedLiteralCodeShape) {
  std::vector<int> fixed = FixedLiteralLengths();
  std::vector<uint16_t> lengths(fixed.begin(), fixed.end());
  Build b = BuildCode(lengths, 7, 257, LengthBase, LengthExtra);
  ASSERT_EQ(kBuildOk, b.result);
  EXPECT_EQ(7u, b.width);
  // The root holds the 24 seven-bit codes directly, and a link under each of
  // the other 104 prefixes: 76 two-slot tables and 28 four-slot ones, one
  // after the other behind the root.
  int direct = 0, two = 0, four = 0;
  for (int i = 0; i < 128; ++i) {
    const HuffmanEntry &e = b.block[i];
    if (!IsLink(e.Op)) {
      ++direct;  // 256..279: the end of the block, or a length of up to 4 extra bits
      EXPECT_TRUE(e.Op == OP_END_OF_BLOCK || (IsLengthOrDistance(e.Op) && OpCount(e.Op) <= 4)) << i;
      EXPECT_EQ(7 + (e.Op == OP_END_OF_BLOCK ? 0 : OpCount(e.Op)), e.Bits) << i;
      continue;
    }
    EXPECT_EQ(7, e.Bits);
    if (e.Op == (OP_LINK | 1)) ++two;
    if (e.Op == (OP_LINK | 2)) ++four;
  }
  EXPECT_EQ(24, direct);
  EXPECT_EQ(76, two);
  EXPECT_EQ(28, four);
  std::set<unsigned> starts(b.subtables.begin(), b.subtables.end());
  ASSERT_EQ(104u, starts.size());
  EXPECT_EQ(128u, *starts.begin());
  EXPECT_EQ(128u + 76 * 2 + 28 * 4, *starts.rbegin() + 4);
  EXPECT_TRUE(IsUnwritten(b.block[128 + 76 * 2 + 28 * 4]));

  std::vector<HuffmanEntry> expected(288);
  for (int s = 0; s < 288; ++s) {
    if (s < 256)
      expected[s] = Leaf(OP_LITERAL, s);
    else if (s == 256)
      expected[s] = Leaf(OP_END_OF_BLOCK, 256);
    else
      expected[s] = Leaf(LengthExtra[s - 257], LengthBase[s - 257]);
  }
  EXPECT_EQ(OP_INVALID, expected[286].Op);
  EXPECT_EQ(OP_INVALID, expected[287].Op);
  ExpectDecodesCanonically(b, lengths, expected);
}

// A length or distance slot consumes its code and its extra bits at once,
// and gives the base plus the extra bits' value.
TEST_F(Inflate, LeavesTakeTheirExtraBits) {
  std::vector<uint16_t> lengths(kDistanceSymbols, 5);
  Build b = BuildCode(lengths, 8, 0, DistanceBase, DistanceExtra);
  ASSERT_EQ(kBuildOk, b.result);
  struct Case {
    uint32_t bits;  // code first, then extra bits, then anything
    unsigned consumed, value;
  } cases[] = {
      {Reverse(0, 5), 5, 1},                                              // symbol 0: no extra bits
      {Reverse(4, 5) | 1u << 5, 6, 6},                                    // 4: base 5, one bit
      {Reverse(29, 5) | 0x1FFFu << 5, 18, 32768},                         // 29: base 24577, 13 bits
      {Reverse(29, 5) | 0x1234u << 5 | 0xFF000000u, 18, 24577 + 0x1234},  // bits beyond ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    HuffmanEntry e = b.block[c.bits & 31];
    EXPECT_EQ(c.consumed, e.Bits);
    EXPECT_EQ(c.value, LeafValue(e, c.bits));
  }
}

// The fixed distance code is complete only with symbols 30 and 31, which
// are never valid; thirty lengths of 5 alone are an incomplete code, which
// is not built.
TEST_F(Inflate, FixedDistanceCode) {
  Build b = BuildCode(std::vector<uint16_t>(32, 5), 8, 0, DistanceBase, DistanceExtra);
  EXPECT_EQ(kBuildOk, b.result);
  EXPECT_EQ(5u, b.width);
  EXPECT_TRUE(b.subtables.empty());
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    if (i == 15 || i == 31) {
      EXPECT_EQ(OP_INVALID, b.block[i].Op);
      EXPECT_EQ(5, b.block[i].Bits);
    } else {
      EXPECT_TRUE(IsLengthOrDistance(b.block[i].Op));
      EXPECT_LE(OpCount(b.block[i].Op), 13u);
      EXPECT_EQ(5 + OpCount(b.block[i].Op), b.block[i].Bits);
    }
  }
  Build thirty = BuildCode(std::vector<uint16_t>(30, 5), 8, 0, DistanceBase, DistanceExtra);
  EXPECT_EQ(kBuildIncomplete, thirty.result);
  EXPECT_TRUE(IsUnwritten(thirty.block[0]));
}

TEST_F(Inflate, OneCodeOfLengthOne) {
  std::vector<uint16_t> lengths(19, 0);
  lengths[5] = 1;
  Build b = BuildCode(lengths, 7, 19);
  EXPECT_EQ(kBuildOk, b.result);
  EXPECT_EQ(1u, b.width);
  EXPECT_EQ(OP_LITERAL, b.block[0].Op);
  EXPECT_EQ(1, b.block[0].Bits);
  EXPECT_EQ(5, b.block[0].Value);
  EXPECT_EQ(OP_INVALID, b.block[1].Op);
  EXPECT_EQ(1, b.block[1].Bits);
  EXPECT_EQ(5, b.block[1].Value);
  EXPECT_TRUE(IsUnwritten(b.block[2]));
  // Not where the code may not be incomplete at all (a code-length code).
  Build strict = BuildCode(lengths, 7, 19, nullptr, nullptr, 1u << 16, false);
  EXPECT_EQ(kBuildIncomplete, strict.result);
  EXPECT_TRUE(IsUnwritten(strict.block[0]));
}

// Incomplete and over-subscribed codes write nothing.
TEST_F(Inflate, IncompleteAndOversubscribedCodes) {
  std::vector<uint16_t> one2(19, 0);
  one2[3] = 2;
  std::vector<uint16_t> three1(19, 0);
  three1[0] = three1[1] = three1[2] = 1;
  std::vector<uint16_t> gap = {1, 3, 3};  // 0, 100 and 101: 11 unused
  struct Case {
    const char *name;
    std::vector<uint16_t> lengths;
    int result;
  } cases[] = {
      {"one code of two bits", one2, kBuildIncomplete},
      {"a pattern left at the longest length", gap, kBuildIncomplete},
      {"three codes of one bit", three1, kBuildOversubscribed},
      {"a length beyond 16", {1, 17}, kBuildOversubscribed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b = BuildCode(c.lengths, 7, 19);
    EXPECT_EQ(c.result, b.result);
    for (const HuffmanEntry &e : b.block) ASSERT_TRUE(IsUnwritten(e));
  }
}

TEST_F(Inflate, RootWidthFollowsTheCode) {
  // Longest length 6 with 9 asked: 6, one table of 64 slots.
  std::vector<uint16_t> upTo6 = {1, 2, 3, 4, 5, 6, 6};
  Build narrow = BuildCode(upTo6, 9, 7);
  EXPECT_EQ(kBuildOk, narrow.result);
  EXPECT_EQ(6u, narrow.width);
  EXPECT_TRUE(narrow.subtables.empty());
  EXPECT_TRUE(IsUnwritten(narrow.block[64]));

  // Shortest length 8 with 6 asked: 8.
  std::vector<uint16_t> all8(256, 8);
  Build wide = BuildCode(all8, 6, 256);
  EXPECT_EQ(kBuildOk, wide.result);
  EXPECT_EQ(8u, wide.width);
  EXPECT_TRUE(wide.subtables.empty());
  EXPECT_TRUE(IsUnwritten(wide.block[256]));
}

TEST_F(Inflate, CodesWithGapsAndSubtablesDecodeCanonically) {
  struct Case {
    const char *name;
    std::vector<uint16_t> lengths;
    unsigned width;
  };
  std::vector<uint16_t> deep(30, 0);  // 1, 2, ..., 14, 15, 15: a deep complete code
  for (int s = 0; s < 15; ++s) deep[s] = (uint16_t)(s + 1);
  deep[15] = 15;
  std::vector<Case> cases = {
      {"2 and 4 bits", {2, 4, 2, 4, 4, 0, 2, 4}, 6},
      {"deep, width 6", deep, 6},
      {"deep, width 9", deep, 9},
      {"deep, width 1", deep, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b = BuildCode(c.lengths, c.width, (unsigned)c.lengths.size());
    ASSERT_EQ(kBuildOk, b.result);
    std::vector<HuffmanEntry> expected(c.lengths.size());
    for (size_t s = 0; s < expected.size(); ++s) expected[s] = Leaf(OP_LITERAL, (unsigned)s);
    ExpectDecodesCanonically(b, c.lengths, expected);
    // Exhaustively: every 16-bit input decodes to a symbol whose code it
    // starts with.
    std::vector<int> l(c.lengths.begin(), c.lengths.end());
    std::vector<uint32_t> codes = CanonicalCodes(l);
    for (uint32_t bits = 0; bits < 65536; ++bits) {
      unsigned consumed;
      HuffmanEntry e = Lookup(b.block, b.width, bits, &consumed);
      ASSERT_EQ(OP_LITERAL, e.Op) << bits;
      ASSERT_EQ(c.lengths[e.Value], consumed) << bits;
      ASSERT_EQ(Reverse(codes[e.Value], (int)consumed), bits & ((1u << consumed) - 1)) << bits;
    }
  }
}

// Every slot of every table is written by the build: a leaf that consumes
// bits, a link, or the invalid entry.  Nothing is left from an earlier build
// that a lookup could meet.
void ExpectEverySlotSet(const std::vector<HuffmanEntry> &block, unsigned start,
                        unsigned indexBits) {
  for (unsigned i = 0; i < (1u << indexBits); ++i) {
    const HuffmanEntry &e = block[start + i];
    ASSERT_FALSE(IsUnwritten(e)) << start + i;
    if (e.Op == OP_INVALID) continue;
    ASSERT_GE(e.Bits, 1) << start + i;
    ASSERT_TRUE(IsLengthOrDistance(e.Op) || e.Op == OP_END_OF_BLOCK || e.Op == OP_LITERAL ||
                IsLink(e.Op))
        << start + i;  // a leaf or a link
    if (IsLink(e.Op)) ExpectEverySlotSet(block, e.Value, OpCount(e.Op));
  }
}

TEST_F(Inflate, BuildsSetEverySlot) {
  std::vector<int> fixed = FixedLiteralLengths();
  std::vector<uint16_t> deep(30, 0);
  for (int s = 0; s < 15; ++s) deep[s] = (uint16_t)(s + 1);
  deep[15] = 15;
  struct Case {
    const char *name;
    std::vector<uint16_t> lengths;
    unsigned width;
    unsigned simpleCount;
    const uint16_t *base;
    const uint8_t *extra;
  } cases[] = {
      {"fixed literal/length", {fixed.begin(), fixed.end()}, 7, 257, LengthBase, LengthExtra},
      {"fixed distance", std::vector<uint16_t>(32, 5), 6, 0, DistanceBase, DistanceExtra},
      {"one one-bit code", {0, 1}, 6, 0, DistanceBase, DistanceExtra},
      {"deep, width 4", deep, 4, 30, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b = BuildCode(c.lengths, c.width, c.simpleCount, c.base, c.extra);
    ASSERT_EQ(kBuildOk, b.result);
    ExpectEverySlotSet(b.block, 0, b.width);
  }
}

// Tables that would not fit the block are refused, and nothing is written
// past its end.
TEST_F(Inflate, TablesBeyondTheBlockAreRefused) {
  std::vector<int> fixed = FixedLiteralLengths();
  std::vector<uint16_t> lengths(fixed.begin(), fixed.end());
  for (unsigned capacity : {0u, 100u, 128u, 200u, 391u}) {
    SCOPED_TRACE(capacity);
    Build b = BuildCode(lengths, 7, 257, LengthBase, LengthExtra, capacity);
    EXPECT_EQ(kBuildTooBig, b.result);
  }
  EXPECT_EQ(kBuildOk, BuildCode(lengths, 7, 257, LengthBase, LengthExtra, 392).result);
}

}  // namespace
