#include "inflate/inflate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/huffman_table.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_run.h"
#include "startup/catalogue.h"
#include "startup/crc32.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "tests/unit/raw_deflate.h"
#include "tests/unit/test_support.h"

extern const unsigned kPlainCatalogueSize;
extern const unsigned char PlainCatalogue[];
extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];

namespace {

Bytes Hex(const std::string &text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back((uint8_t)std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Writes a Deflate bit stream: fields least significant bit first, Huffman
// codes first bit first.
class BitWriter {
 public:
  BitWriter &Put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (i < 32 && ((value >> i) & 1)) bytes_.back() |= (uint8_t)(1 << (used_ % 8));
      ++used_;
    }
    return *this;
  }
  BitWriter &PutCode(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Put((code >> i) & 1, 1);
    return *this;
  }
  const Bytes &bytes() const { return bytes_; }
  unsigned bitCount() const { return used_; }

 private:
  Bytes bytes_;
  unsigned used_ = 0;
};

// The canonical codes that RFC 1951 section 3.2.2 assigns to the lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
  int counts[17] = {};
  for (int l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + (uint32_t)counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

std::vector<int> FixedLiteralLengths() {
  std::vector<int> l(288);
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// A writer of fixed-code blocks.
struct FixedWriter {
  BitWriter bits;
  std::vector<int> lengths = FixedLiteralLengths();
  std::vector<uint32_t> codes = CanonicalCodes(lengths);

  FixedWriter &Header(bool last) {
    bits.Put(last, 1).Put(1, 2);
    return *this;
  }
  FixedWriter &Symbol(int symbol) {
    bits.PutCode(codes[symbol], (unsigned)lengths[symbol]);
    return *this;
  }
  FixedWriter &Literal(uint8_t c) { return Symbol(c); }
  FixedWriter &End() { return Symbol(256); }
  FixedWriter &Distance(int symbol, uint32_t extra = 0) {
    bits.PutCode((uint32_t)symbol, 5).Put(extra, symbol < 30 ? DistanceExtra[symbol] : 0);
    return *this;
  }
  FixedWriter &Match(unsigned length, unsigned distance) {
    int ls = 28;
    while (LengthBase[ls] > length) --ls;
    Symbol(257 + ls);
    bits.Put(length - LengthBase[ls], LengthExtra[ls]);
    int ds = 29;
    while (DistanceBase[ds] > distance) --ds;
    return Distance(ds, distance - DistanceBase[ds]);
  }
};

// A dynamic block header given as the code-length code's lengths (by
// symbol) and the code-length symbols with their extra values.
struct DynamicWriter {
  BitWriter bits;
  std::vector<int> literalLengths;
  std::vector<int> distanceLengths;
  std::vector<uint32_t> literalCodes;
  std::vector<uint32_t> distanceCodes;

  DynamicWriter &Header(bool last, unsigned literalCount, unsigned distanceCount,
                        unsigned codeLengthCount, const std::vector<int> &codeLengthLengths,
                        const std::vector<std::pair<int, int>> &items) {
    bits.Put(last, 1).Put(2, 2);
    bits.Put(literalCount - 257, 5).Put(distanceCount - 1, 5).Put(codeLengthCount - 4, 4);
    for (unsigned i = 0; i < codeLengthCount; ++i)
      bits.Put((uint32_t)codeLengthLengths[CodeLengthOrder[i]], 3);
    std::vector<uint32_t> clCodes = CanonicalCodes(codeLengthLengths);
    std::vector<int> all;
    int previous = 0;
    for (auto [symbol, extra] : items) {
      bits.PutCode(clCodes[symbol], (unsigned)codeLengthLengths[symbol]);
      if (symbol < 16) {
        all.push_back(previous = symbol);
      } else if (symbol == 16) {
        bits.Put((uint32_t)extra, 2);
        all.insert(all.end(), 3 + extra, previous);
      } else {
        bits.Put((uint32_t)extra, symbol == 17 ? 3 : 7);
        all.insert(all.end(), (symbol == 17 ? 3 : 11) + extra, 0);
        previous = 0;
      }
    }
    all.resize(literalCount + distanceCount);
    literalLengths.assign(all.begin(), all.begin() + literalCount);
    distanceLengths.assign(all.begin() + literalCount, all.end());
    literalCodes = CanonicalCodes(literalLengths);
    distanceCodes = CanonicalCodes(distanceLengths);
    return *this;
  }
  DynamicWriter &Symbol(int s) {
    bits.PutCode(literalCodes[s], (unsigned)literalLengths[s]);
    return *this;
  }
  DynamicWriter &Distance(int s) {
    bits.PutCode(distanceCodes[s], (unsigned)distanceLengths[s]);
    return *this;
  }
};

// Every symbol 0..15 is coded with four bits: a complete code-length code.
std::vector<int> FourBitCodeLengthCode() {
  std::vector<int> l(19, 4);
  l[16] = l[17] = l[18] = 0;
  return l;
}

// Code-length items that give the lengths as they are, one symbol each.
std::vector<std::pair<int, int>> PlainItems(const std::vector<int> &lengths) {
  std::vector<std::pair<int, int>> items;
  for (int l : lengths) items.push_back({l, 0});
  return items;
}

// Literal/length lengths 0..257 for a small complete code: 'A', 'B', the end
// of block and length 3, two bits each.
std::vector<int> SmallLiteralLengths() {
  std::vector<int> l(258, 0);
  l['A'] = l['B'] = l[256] = l[257] = 2;
  return l;
}

std::vector<Bytes> *RecordedPieces;
void RecordPiece() { RecordedPieces->push_back(Bytes(SinkBuffer, SinkBuffer + SinkCount)); }

struct DecodeRun {
  int result = -1;
  std::vector<Bytes> pieces;  // what each flush of a full sink passed on
  Bytes staged;               // what the sink holds at the end
  int32_t inputLeft = 0;      // input bytes not consumed
  Bytes Output() const {
    Bytes all;
    for (const Bytes &p : pieces) all.insert(all.end(), p.begin(), p.end());
    all.insert(all.end(), staged.begin(), staged.end());
    return all;
  }
};

// Input handed over the way RefillInput hands over the archive's pieces,
// each piece in a heap block of exactly its size: AddressSanitizer reports
// any read outside the piece being decoded.
class PieceFeed {
 public:
  PieceFeed(const Bytes &input, size_t pieceSize) {
    for (size_t at = 0; at < input.size(); at += pieceSize) {
      size_t size = std::min(pieceSize, input.size() - at);
      unsigned char *block = (unsigned char *)malloc(size);
      memcpy(block, input.data() + at, size);
      pieces_.push_back({block, (int32_t)size});
    }
    current_ = this;
    InputAvail = 0;
    InputPieceFeed = Next;
  }
  ~PieceFeed() {
    InputPieceFeed = nullptr;
    current_ = nullptr;
    for (auto &piece : pieces_) free(piece.first);
  }
  PieceFeed(const PieceFeed &) = delete;
  PieceFeed &operator=(const PieceFeed &) = delete;

 private:
  static int32_t Next(const unsigned char **piece) {
    if (current_->next_ == current_->pieces_.size()) return 0;
    *piece = current_->pieces_[current_->next_].first;
    return current_->pieces_[current_->next_++].second;
  }
  static PieceFeed *current_;
  std::vector<std::pair<unsigned char *, int32_t>> pieces_;
  size_t next_ = 0;
};
PieceFeed *PieceFeed::current_;

// Decodes input through the 2 KiB sink, with a zeroed window: from one block
// in memory, or fed in pieces of pieceSize bytes.
DecodeRun Decode(const Bytes &input, int32_t sinkStart = 0, size_t pieceSize = 0) {
  DecodeRun run;
  memset(OutputWindow, 0, sizeof OutputWindow);
  InputByte = 0;
  std::unique_ptr<PieceFeed> feed;
  if (pieceSize)
    feed.reset(new PieceFeed(input, pieceSize));
  else
    SetMemoryInput(input.data(), (uint32_t)input.size());
  MemoryMode = 0;
  SinkCount = sinkStart;
  SinkCursor = SinkBuffer + sinkStart;
  RecordedPieces = &run.pieces;
  SinkPieceWriter = RecordPiece;
  run.result = DecodeStream();
  SinkPieceWriter = nullptr;
  run.staged.assign(SinkBuffer, SinkBuffer + SinkCount);
  run.inputLeft = InputAvail;
  return run;
}

Bytes Pseudorandom(size_t size, uint32_t seed, int alphabet = 256) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = (uint8_t)((seed >> 16) % (uint32_t)alphabet);
  }
  return b;
}

class Inflate : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    BuildCrcTable();
  }
};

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
                unsigned capacity = 1u << 16) {
  Build b;
  b.block.assign(capacity + 4, kUnwritten);  // four more that must stay as they are
  b.width = width;
  b.result = BuildHuffmanTable(lengths.data(), (unsigned)lengths.size(), simpleCount, base, extra,
                               b.block.data(), capacity, &b.width);
  if (b.result == kBuildOk)
    for (unsigned i = 0; i < (1u << b.width); ++i)
      if (b.block[i].Op > OP_LITERAL && b.block[i].Op != OP_INVALID)
        b.subtables.push_back(b.block[i].Value);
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
  while (e.Op > OP_LITERAL && e.Op != OP_INVALID) {
    *consumed += e.Bits;
    bits >>= e.Bits;
    level = block.data() + e.Value;
    e = level[bits & ((1u << (e.Op - OP_LITERAL)) - 1)];
  }
  *consumed += e.Bits - (e.Op < OP_END_OF_BLOCK ? e.Op : 0);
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
    if (e.Op <= OP_LITERAL) {
      ++direct;  // 256..279: the end of the block, or a length of up to 4 extra bits
      EXPECT_TRUE(e.Op == OP_END_OF_BLOCK || e.Op <= 4) << i;
      EXPECT_EQ(7 + (e.Op == OP_END_OF_BLOCK ? 0 : e.Op), e.Bits) << i;
      continue;
    }
    EXPECT_EQ(7, e.Bits);
    if (e.Op == OP_LITERAL + 1) ++two;
    if (e.Op == OP_LITERAL + 2) ++four;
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
      EXPECT_LE(b.block[i].Op, 13);
      EXPECT_EQ(5 + b.block[i].Op, b.block[i].Bits);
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
    ASSERT_TRUE(e.Op <= 13 || e.Op >= OP_END_OF_BLOCK) << start + i;  // extra bits, or a kind
    if (e.Op > OP_LITERAL) ExpectEverySlotSet(block, e.Value, e.Op - OP_LITERAL);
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

// ---------------------------------------------------------------------------
// Block decoding

struct StreamCase {
  const char *name;
  Bytes input;
  int result;
  Bytes output;
};

void ExpectCases(const std::vector<StreamCase> &cases) {
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRun run = Decode(c.input);
    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(c.output, run.Output());
    EXPECT_TRUE(run.pieces.empty());
  }
}

TEST_F(Inflate, StoredAndReservedBlocks) {
  ExpectCases({
      {"empty last stored block", Hex("01 00 00 ff ff"), 0, {}},
      {"five stored bytes", Hex("01 05 00 fa ff 48 65 6c 6c 6f"), 0, Text("Hello")},
      {"length not matched by its complement", Hex("01 05 00 fa fe 48 65 6c 6c 6f"), 1, {}},
      {"block type 3", Hex("07"), 2, {}},
      {"stored bytes then type 3", Hex("00 05 00 fa ff 48 65 6c 6c 6f 07"), 2, {}},
      {"two stored blocks", Hex("00 02 00 fd ff 48 65 01 03 00 fc ff 6c 6c 6f"), 0, Text("Hello")},
      {"stored block cut short", Hex("01 05 00 fa ff 48 65"), 1, {}},
      {"no input at all", {}, 1, {}},
  });
}

TEST_F(Inflate, FixedBlocks) {
  auto fixed = [] { return FixedWriter(); };
  ExpectCases({
      {"literals", fixed().Header(true).Literal('h').Literal('i').End().bits.bytes(), 0,
       Text("hi")},
      {"match into the zeroed window",
       fixed().Header(true).Literal(0x41).Match(3, 5).End().bits.bytes(), 0, Hex("41 00 00 00")},
      {"overlapping match repeats its source",
       fixed().Header(true).Literal('a').Literal('b').Match(7, 2).End().bits.bytes(), 0,
       Text("ababababa")},
      {"symbol 286", fixed().Header(true).Symbol(286).bits.bytes(), 1, {}},
      {"symbol 287", fixed().Header(true).Literal('x').Symbol(287).bits.bytes(), 1, {}},
      {"distance symbol 30",
       fixed().Header(true).Symbol(257).Distance(30).End().bits.bytes(),
       1,
       {}},
      {"distance symbol 31",
       fixed().Header(true).Symbol(257).Distance(31).End().bits.bytes(),
       1,
       {}},
      {"two fixed blocks",
       [] {
         FixedWriter w;
         w.Header(false).Literal('a').End();
         w.Header(true).Literal('b').Match(4, 1).End();
         return w.bits.bytes();
       }(),
       0, Text("abbbbb")},
  });
}

TEST_F(Inflate, DynamicBlockHeaders) {
  std::vector<int> cl = FourBitCodeLengthCode();
  std::vector<int> small = SmallLiteralLengths();
  std::vector<int> smallAndOneDistance = small;
  smallAndOneDistance.push_back(1);
  auto plain = [&](unsigned literals, unsigned distances) {
    DynamicWriter w;
    w.Header(true, literals, distances, 19, cl,
             PlainItems(std::vector<int>(literals + distances, 0)));
    return w.bits.bytes();
  };
  auto dynamic = [&](const std::vector<std::pair<int, int>> &items, unsigned distances,
                     unsigned codeLengthCount, const std::vector<int> &clLengths) {
    DynamicWriter w;
    w.Header(true, 258, distances, codeLengthCount, clLengths, items);
    return w;
  };
  // 16 first (repeats a length of 0), 18 for long runs of zeros.
  std::vector<int> sparse(19, 0);
  sparse[16] = sparse[18] = sparse[2] = sparse[1] = 2;
  std::vector<std::pair<int, int>> startsWith16 = {{16, 3},  {18, 48}, {2, 0}, {2, 0}, {18, 127},
                                                   {18, 40}, {2, 0},   {2, 0}, {1, 0}};
  // Four distance codes whose last three lengths come from one repeat.
  std::vector<int> withZeros(19, 0);
  for (int s : {0, 1, 2, 3, 4, 16, 17, 18}) withZeros[s] = 3;
  std::vector<std::pair<int, int>> exactEnd = {{16, 3},  {18, 48}, {2, 0}, {2, 0}, {18, 127},
                                               {18, 40}, {2, 0},   {2, 0}, {1, 0}, {17, 0}};
  std::vector<std::pair<int, int>> pastEnd = exactEnd;
  pastEnd.back() = {17, 1};

  DynamicWriter a = dynamic(startsWith16, 1, 18, sparse);
  a.Symbol('A').Symbol('B').Symbol(257).Distance(0).Symbol(256);
  DynamicWriter b = dynamic(exactEnd, 4, 19, withZeros);
  b.Symbol('B').Symbol(257).Distance(0).Symbol('A').Symbol(256);
  DynamicWriter c = dynamic(pastEnd, 4, 19, withZeros);
  c.Symbol('A').Symbol(256);

  ExpectCases({
      {"287 literal/length codes", plain(287, 1), 1, {}},
      {"288 literal/length codes", plain(288, 1), 1, {}},
      {"31 distance codes", plain(257, 31), 1, {}},
      {"32 distance codes", plain(257, 32), 1, {}},
      {"code-length sequence starting with 16", a.bits.bytes(), 0, Text("ABBBB")},
      {"repeat ending at the last length", b.bits.bytes(), 0, Text("BBBBA")},
      {"repeat passing the last length", c.bits.bytes(), 1, {}},
  });
}

TEST_F(Inflate, DynamicBlockCodes) {
  std::vector<int> cl = FourBitCodeLengthCode();
  auto block = [&](std::vector<int> literals, std::vector<int> distances) {
    std::vector<int> all = literals;
    all.insert(all.end(), distances.begin(), distances.end());
    DynamicWriter w;
    w.Header(true, (unsigned)literals.size(), (unsigned)distances.size(), 19, cl, PlainItems(all));
    return w;
  };
  std::vector<int> small = SmallLiteralLengths();
  DynamicWriter literalsOnly = block(small, {0});
  literalsOnly.Symbol('A').Symbol('B').Symbol(256);
  DynamicWriter matchWithoutDistances = block(small, {0});
  matchWithoutDistances.Symbol('A').Symbol(257);
  DynamicWriter twoDistances = block(small, {1, 1});
  twoDistances.Symbol('A').Symbol('B').Symbol(257).Distance(1).Symbol(256);

  std::vector<int> noEnd = small;
  noEnd[256] = 0;
  noEnd[258 - 1] = 0;
  std::vector<int> incompleteDistances = {1, 2};
  std::vector<int> tooManyOnes(258, 0);
  tooManyOnes['A'] = tooManyOnes['B'] = tooManyOnes[256] = 1;
  DynamicWriter emptyLiterals = block(std::vector<int>(257, 0), {1});
  emptyLiterals.bits.Put(0, 16);

  // A code-length code with no lengths at all.
  BitWriter emptyCodeLengthCode;
  emptyCodeLengthCode.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(15, 4).Put(0, 57).Put(0, 16);
  // A code-length code of a single one-bit code for symbol 8: a 0 bit is an
  // 8, so 258 of them make the literal/length code over-subscribed; a 1 bit
  // is no code at all, whether the fast part of the reading meets it (the
  // first) or the byte-at-a-time part (the last).
  std::vector<int> only8(19, 0);
  only8[8] = 1;
  auto single = [&](uint32_t fill, uint32_t last) {
    BitWriter w;
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(15, 4);
    for (int i = 0; i < 19; ++i) w.Put((uint32_t)only8[CodeLengthOrder[i]], 3);
    for (int i = 0; i < 257; ++i) w.Put(fill, 1);
    w.Put(last, 1);
    return w.bytes();
  };

  ExpectCases({
      {"literals, no distance code", literalsOnly.bits.bytes(), 0, Text("AB")},
      {"match with no distance code", matchWithoutDistances.bits.bytes(), 1, {}},
      {"two distance codes", twoDistances.bits.bytes(), 0, Text("ABABA")},
      {"incomplete literal/length code", block(noEnd, {1}).bits.bytes(), 1, {}},
      {"incomplete distance code", block(small, incompleteDistances).bits.bytes(), 1, {}},
      {"over-subscribed literal/length code", block(tooManyOnes, {1}).bits.bytes(), 2, {}},
      {"no literal/length code", emptyLiterals.bits.bytes(), 1, {}},
      {"no code-length code", emptyCodeLengthCode.bytes(), 1, {}},
      {"single code-length code, zero bits", single(0, 0), 2, {}},
      {"single code-length code, one bits", single(1, 1), 1, {}},
      {"single code-length code, a one bit last", single(0, 1), 1, {}},
  });
}

// ---------------------------------------------------------------------------
// Window, sink and input edges

// The decoder's output reaches the sink in pieces that fill it exactly: with
// 1000 bytes already staged, the first flush carries 1048 of the window's.
TEST_F(Inflate, DecodedOutputFillsSinkPiecesExactly) {
  for (unsigned i = 0; i < kWindowSize; ++i) OutputWindow[i] = (uint8_t)(i * 7);
  struct Case {
    int32_t sinkStart;
    unsigned count;
    std::vector<size_t> windowBytesPerFlush;
    int32_t staged;
  };
  std::vector<size_t> sixteen(16, 2048);
  std::vector<size_t> fromThousand = {1048};
  fromThousand.insert(fromThousand.end(), 15, 2048);
  for (const Case &c : std::vector<Case>{
           {0, 0, {}, 0},
           {0, 100, {}, 100},
           {0, 2048, {2048}, 0},
           {0, 32768, sixteen, 0},
           {1000, 32768, fromThousand, 1000},
           {2047, 1, {1}, 0},
       }) {
    SCOPED_TRACE(std::to_string(c.sinkStart) + " + " + std::to_string(c.count));
    memset(SinkBuffer, 0xEE, kPieceSize);
    std::vector<Bytes> pieces;
    RecordedPieces = &pieces;
    SinkPieceWriter = RecordPiece;
    MemoryMode = 0;
    SinkCount = c.sinkStart;
    SinkCursor = SinkBuffer + c.sinkStart;
    DecodedOutput(OutputWindow, c.count);
    SinkPieceWriter = nullptr;
    std::vector<size_t> carried;
    Bytes passed;
    for (const Bytes &p : pieces) {
      EXPECT_EQ(kPieceSize, p.size());
      carried.push_back(p.size() - (carried.empty() ? (size_t)c.sinkStart : 0));
      passed.insert(passed.end(), p.begin(), p.end());
    }
    EXPECT_EQ(c.windowBytesPerFlush, carried);
    EXPECT_EQ(c.staged, SinkCount);
    EXPECT_EQ(SinkBuffer + SinkCount, SinkCursor);
    passed.insert(passed.end(), SinkBuffer, SinkBuffer + SinkCount);
    passed.erase(passed.begin(), passed.begin() + c.sinkStart);
    EXPECT_EQ(Bytes(OutputWindow, OutputWindow + c.count), passed);
  }
}

TEST_F(Inflate, FullWindowsReachTheSinkDuringTheStream) {
  for (size_t size : {32768u, 33024u, 65536u + 100u}) {
    for (int level : {0, 1, 9}) {
      SCOPED_TRACE(std::to_string(size) + " at level " + std::to_string(level));
      Bytes data = Pseudorandom(size, (uint32_t)size, 16);
      Bytes stream = RawDeflate(data, level);
      DecodeRun run = Decode(stream);
      EXPECT_EQ(0, run.result);
      EXPECT_EQ(data, run.Output());
      EXPECT_EQ(size / 2048, run.pieces.size());
      for (const Bytes &p : run.pieces) EXPECT_EQ(2048u, p.size());
      EXPECT_EQ(size % 2048, run.staged.size());

      DecodeRun offset = Decode(stream, 1000);
      EXPECT_EQ(0, offset.result);
      EXPECT_EQ((size + 1000) / 2048, offset.pieces.size());
      EXPECT_EQ((size + 1000) % 2048, offset.staged.size());
      Bytes output = offset.Output();
      EXPECT_EQ(data, Bytes(output.begin() + 1000, output.end()));
    }
  }
  // A stream that fails after its first full window: that window was passed
  // on, the bytes decoded since are dropped.
  Bytes data = Pseudorandom(40000, 5, 4);
  Bytes stream = RawDeflate(data, 6, Z_FIXED);
  stream.resize(stream.size() - 1);
  stream.back() = 0xFF;  // symbols 286/287 or cut short: either way bad
  DecodeRun run = Decode(stream);
  EXPECT_EQ(1, run.result);
  EXPECT_EQ(16u, run.pieces.size());
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 32768), run.Output());
}

// A last fixed-code block written alongside the bytes it decodes to.
struct FixedBlockAndBytes {
  FixedWriter w;
  Bytes expected;
  FixedBlockAndBytes() { w.Header(true); }
  void Literal(uint8_t c) {
    w.Literal(c);
    expected.push_back(c);
  }
  void Match(unsigned length, unsigned distance) {
    w.Match(length, distance);
    for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  }
  void ExpectDecodes() {
    DecodeRun run = Decode(w.End().bits.bytes());
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(expected == run.Output());
  }
};

// A match may reach back the whole 32 KiB, to the byte just ahead of the
// write position: copies must not disturb the bytes ahead of it.
TEST_F(Inflate, MatchesReachTheWholeWindow) {
  FixedBlockAndBytes b;
  for (size_t i = 0; i < kWindowSize + 100; ++i) b.Literal((uint8_t)(i * 7 + 3));
  b.Match(3, 1);
  b.Match(10, 32768);
  b.Match(258, 32768);
  for (size_t i = 0; i < 40; ++i) b.Literal((uint8_t)i);
  b.ExpectDecodes();
}

// A match that runs past the window's end, from any distance: the bytes past
// the end start the next window, and matches after it reach back across the
// hand-over to them and to the bytes before it.
TEST_F(Inflate, MatchesAcrossTheWindowsEnd) {
  for (size_t start : {kWindowSize - 258, kWindowSize - 5, kWindowSize - 1, kWindowSize + 0}) {
    for (unsigned distance : {1u, 3u, 8u, 300u, 32768u}) {
      SCOPED_TRACE(std::to_string(start) + ", distance " + std::to_string(distance));
      FixedBlockAndBytes b;
      for (size_t i = 0; i < std::max<size_t>(start, distance); ++i)
        b.Literal((uint8_t)(i * 13 + i / 256));
      b.Match(258, distance);
      b.Match(258, 32768);
      b.Match(5, 259);
      for (size_t i = 0; i < 40; ++i) b.Literal((uint8_t)i);
      b.ExpectDecodes();
    }
  }
}

TEST_F(Inflate, MemoryModeWritesContiguously) {
  Bytes data = Pseudorandom(70000, 9, 8);
  Bytes stream = RawDeflate(data, 9);
  Bytes out(data.size() + 2, 0xEE);
  memset(OutputWindow, 0, sizeof OutputWindow);
  SetMemoryInput(stream.data(), (uint32_t)stream.size());
  int pieces = 0;
  static int *counter;
  counter = &pieces;
  SinkPieceWriter = [] { ++*counter; };
  MemoryMode = 1;
  SinkCount = 0;
  SinkCursor = out.data();
  SinkLimit = out.data() + data.size();
  EXPECT_EQ(0, DecodeStream());
  MemoryMode = 0;
  SinkPieceWriter = nullptr;
  EXPECT_EQ(0, pieces);
  EXPECT_EQ(out.data() + data.size(), SinkCursor);
  EXPECT_EQ((int32_t)(data.size() % 2048), SinkCount);
  EXPECT_EQ(data, Bytes(out.begin(), out.begin() + (long)data.size()));
  EXPECT_EQ(0xEE, out[data.size()]);
}

TEST_F(Inflate, CatalogueDecodesFromMemory) {
  Bytes block(kCatalogueBlockSize, 0);
  Bytes input(CompressedCatalogue, CompressedCatalogue + kCompressedCatalogueSize);
  input.insert(input.end(), {0xAA, 0xBB, 0xCC});
  memset(OutputWindow, 0, sizeof OutputWindow);
  SetMemoryInput(input.data(), (uint32_t)input.size());
  MemoryMode = 1;
  SinkCount = 0;
  SinkCursor = block.data();
  SinkLimit = block.data() + block.size();
  EXPECT_EQ(0, DecodeStream());
  MemoryMode = 0;
  EXPECT_EQ(Bytes(PlainCatalogue, PlainCatalogue + kPlainCatalogueSize),
            Bytes(block.begin(), block.begin() + kPlainCatalogueSize));
  EXPECT_EQ(3, InputAvail);  // no byte past the stream was taken
}

// A well-formed stream takes no byte past its end (what the decoder read
// ahead goes back); a truncated one stops as bad data however it is cut.
TEST_F(Inflate, EndOfInput) {
  std::vector<Bytes> streams;
  Bytes text = Text("the quick brown fox jumps over the lazy dog; the lazy dog sleeps");
  for (int level : {0, 1, 6, 9}) streams.push_back(RawDeflate(text, level));
  streams.push_back(RawDeflate(text, 9, Z_FIXED));
  streams.push_back(RawDeflate(Pseudorandom(3000, 3, 20), 9));
  streams.push_back(Hex("01 00 00 ff ff"));
  // Another encoder's codes, whose end-of-block code is often among the
  // longest: the last lookups find slots of longer codes until the last
  // bytes are in.
  Bytes prose;
  for (int i = 0; prose.size() < 4000; ++i) {
    Bytes line = Text("Permission is granted to copy, modify and distribute this work, line " +
                      std::to_string(i * 7919 % 1000) + ".\n");
    prose.insert(prose.end(), line.begin(), line.end());
  }
  for (int level : {1, 3, 6, 10, 12}) {
    streams.push_back(LibdeflateRaw(prose, level));
    streams.push_back(LibdeflateRaw(Pseudorandom(3000, (uint32_t)level, 20), level));
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes &s = streams[i];
    DecodeRun whole = Decode(s);
    EXPECT_EQ(0, whole.result);
    EXPECT_EQ(s.back(), InputByte);

    Bytes followed = s;
    followed.insert(followed.end(), {0x5A, 0x5A, 0x5A});
    DecodeRun more = Decode(followed);
    EXPECT_EQ(0, more.result);
    EXPECT_EQ(3, more.inputLeft);

    for (size_t cut = 0; cut < s.size(); ++cut) {
      DecodeRun run = Decode(Bytes(s.begin(), s.begin() + (long)cut));
      EXPECT_NE(0, run.result) << "cut at " << cut;
      EXPECT_TRUE(run.Output().empty());
    }
  }
}

// The decoder's tables are its own: no decode asks for memory, so none can
// fail for want of it or leave a block behind, whether it succeeds or not.
// Near the end of the input a lookup may see only the start of the last
// code: the slot that start finds can be a shorter code's whose extra bits
// would need more input than is left.  The decoder must take the next byte
// and look again, not ask for what that slot needs.  Here the block's
// shortest codes are 4-bit lengths with 5 extra bits (281 first, 0000), the
// end of the block is 11111, and it starts a byte of its own, the stream's
// last: before that byte comes in, the lookup finds 281.
TEST_F(Inflate, TheLastCodeNeedsOnlyTheLastByte) {
  std::vector<int> literals(286, 0);
  for (int s = 281; s <= 285; ++s) literals[s] = 4;
  for (int c = 'A'; c <= 'U'; ++c) literals[c] = 5;
  literals[256] = 5;
  DynamicWriter w;
  std::vector<int> all = literals;
  all.push_back(0);  // no distance code
  w.Header(true, 286, 1, 19, FourBitCodeLengthCode(), PlainItems(all));
  ASSERT_EQ(31u, w.literalCodes[256]);  // 11111
  Bytes expected;
  while (w.bits.bitCount() % 8) {
    w.Symbol('A');
    expected.push_back('A');
  }
  w.Symbol(256);
  for (size_t pieceSize : {0u, 1u}) {
    SCOPED_TRACE(pieceSize);
    DecodeRun run = Decode(w.bits.bytes(), 0, pieceSize);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(expected, run.Output());
  }
}

TEST_F(Inflate, DecodingNeedsNoMemory) {
  Bytes data = Pseudorandom(5000, 11, 30);
  Bytes dynamic = RawDeflate(data, 9);
  Bytes fixed = RawDeflate(data, 9, Z_FIXED);
  Bytes cut(dynamic.begin(), dynamic.begin() + (long)dynamic.size() / 2);
  Host.failLocalAllocCall = 1;
  EXPECT_EQ(data, Decode(dynamic).Output());
  EXPECT_EQ(data, Decode(fixed).Output());
  EXPECT_EQ(1, Decode(cut).result);
  EXPECT_EQ(0u, Host.localAllocCalls);
  EXPECT_TRUE(Host.messageBoxes.empty());
}

// Fed in pieces, each in a heap block of exactly its size, a stream decodes
// as it does from one block, whatever the pieces' size: a piece may end
// inside a symbol, a block header or the code lengths, and the decoder reads
// nothing outside the piece at hand (AddressSanitizer would stop the test).
TEST_F(Inflate, InputInPiecesOfAnySize) {
  // Four symbols give literal codes of two bits, so that a step of the fast
  // path may end having used fewer bits than it found buffered; text and
  // noise add matches and a stored block.
  Bytes data = Pseudorandom(30000, 21, 4);
  Bytes text = Text("Pieces of input may end anywhere, even inside a code. ");
  for (int i = 0; i < 400; ++i) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back((uint8_t)('0' + i % 10));
  }
  Bytes noise = Pseudorandom(20000, 5);
  data.insert(data.end(), noise.begin(), noise.end());
  struct {
    const char *name;
    Bytes stream;
  } streams[] = {
      {"dynamic", RawDeflate(data, 9)},
      {"literals only", RawDeflate(data, 9, Z_HUFFMAN_ONLY)},
      {"fixed", RawDeflate(data, 6, Z_FIXED)},
      {"stored", RawDeflate(Bytes(data.begin(), data.begin() + 70000), 0)},
  };
  for (const auto &s : streams) {
    for (size_t pieceSize : {1, 2, 3, 7, 16, 17, 18, 23, 64, 2048}) {
      SCOPED_TRACE(std::string(s.name) + " in pieces of " + std::to_string(pieceSize));
      DecodeRun run = Decode(s.stream, 0, pieceSize);
      EXPECT_EQ(0, run.result);
      Bytes expected(data.begin(), data.begin() + (strcmp(s.name, "stored") ? data.size() : 70000));
      EXPECT_TRUE(expected == run.Output());
    }
  }
}

// A run that unwinds out of a Huffman block, from a failed write or an
// abort inside it, stops with what was written, leaves nothing allocated,
// and the next decode starts clean.
TEST_F(Inflate, UnwindingOutOfABlock) {
  Bytes data = Pseudorandom(100000, 17, 12);
  struct Stream {
    const char *name;
    Bytes stream;
  } streams[] = {{"dynamic", RawDeflate(data, 9)}, {"fixed", RawDeflate(data, 9, Z_FIXED)}};
  HWND dialog = (HWND)(uintptr_t)0x10000;
  MSG key = {};
  key.hwnd = dialog;
  key.message = WM_KEYDOWN;
  struct Fault {
    const char *name;
    unsigned HostState::*call;  // made to fail at the first write, the window's first flush
    size_t written;             // bytes the file keeps
  } faults[] = {{"failed write", &HostState::failWriteCall, 0},
                {"short write", &HostState::shortWriteCall, 2047},
                {"abort after the first piece", nullptr, 2048}};
  TempDir dir;
  SinkPieceWriter = WriteSinkPiece;  // as extraction has it
  for (const Stream &s : streams) {
    ZipEntry e;
    e.name = "f";
    e.method = 8;
    e.data = s.stream;
    e.crc = Crc32(data.data(), data.size());
    e.uncompressedSize = (int64_t)data.size();
    FakeSfx sfx;
    sfx.zip = MakeZip({e});
    WriteFileBytes(dir / "a.exe", sfx.Build());
    for (const Fault &f : faults) {
      SCOPED_TRACE(std::string(s.name) + ", " + f.name);
      ResetHost();
      if (f.call) {
        Host.*f.call = 1;
      } else {
        Host.dialogWindow = dialog;
        MainDialogWindow = dialog;
        Host.queuedMessages.push_back(key);
        Host.answers.push_back(IDYES);
      }
      HostRunResult r =
          RunHostExtraction(dir / "a.exe", ProgramPathFor(dir / "out"), true, nullptr);
      MainDialogWindow = nullptr;
      EXPECT_EQ(2, r.abortCode);
      EXPECT_EQ(f.written, ReadFileBytes(dir / "out/f").size());
      EXPECT_EQ(Host.localAllocCalls, Host.localFreeCalls);
      SinkPieceWriter = nullptr;
      EXPECT_TRUE(data == Decode(s.stream).Output());
      SinkPieceWriter = WriteSinkPiece;
    }
  }
}

// A read that fails while a dynamic block's code lengths are read unwinds
// out of the decoder; the next stream decodes clean.
Bytes *CutStream;
int32_t CutFeed(const unsigned char **piece) {
  static const Bytes *given;
  if (given == CutStream) FailRun("the volume ended");
  given = CutStream;
  *piece = CutStream->data();
  return (int32_t)CutStream->size();
}

TEST_F(Inflate, ReadFailureAmongTheCodeLengths) {
  Bytes data = Pseudorandom(5000, 3, 12);
  Bytes stream = RawDeflate(data, 9);
  ASSERT_EQ(2, (stream[0] >> 1) & 3);  // a dynamic block first
  // The block's counts and code-length code take at most 9 bytes; the
  // code lengths themselves run on past the cut.
  Bytes head(stream.begin(), stream.begin() + 12);
  CutStream = &head;
  ResetHost();
  InputAvail = 0;
  InputPieceFeed = CutFeed;
  SinkCount = 0;
  SinkCursor = SinkBuffer;
  if (ArmUnwindPoint() == 0) {
    DecodeStream();
    FAIL() << "the decode returned";
  }
  InputPieceFeed = nullptr;
  EXPECT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ(Host.localAllocCalls, Host.localFreeCalls);
  EXPECT_TRUE(data == Decode(stream).Output());
}

}  // namespace
