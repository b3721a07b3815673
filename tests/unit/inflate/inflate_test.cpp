#include "inflate/inflate.h"

#include <gtest/gtest.h>
#include <stdio.h>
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
      {"match reaching back to the stream's first byte",
       fixed().Header(true).Literal('a').Literal('b').Match(3, 2).End().bits.bytes(), 0,
       Text("ababa")},
      {"match reaching back before the stream",
       fixed().Header(true).Literal('a').Literal('b').Match(3, 3).End().bits.bytes(),
       1,
       {}},
      {"match in the first block reaching before the stream",
       fixed().Header(true).Match(3, 1).End().bits.bytes(),
       1,
       {}},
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
  // The same lengths, with the 16 after a run of zeros: it repeats a 0.
  std::vector<std::pair<int, int>> zerosThen16 = {{18, 0},   {16, 3},  {18, 37}, {2, 0}, {2, 0},
                                                  {18, 127}, {18, 40}, {2, 0},   {2, 0}, {1, 0}};
  // Four distance codes whose last three lengths come from one repeat.
  std::vector<int> withZeros(19, 0);
  for (int s : {0, 1, 2, 3, 4, 16, 17, 18}) withZeros[s] = 3;
  std::vector<std::pair<int, int>> exactEnd = {{17, 3},  {18, 48}, {2, 0}, {2, 0}, {18, 127},
                                               {18, 40}, {2, 0},   {2, 0}, {1, 0}, {17, 0}};
  std::vector<std::pair<int, int>> pastEnd = exactEnd;
  pastEnd.back() = {17, 1};

  DynamicWriter a = dynamic(startsWith16, 1, 18, sparse);
  a.Symbol('A').Symbol('B').Symbol(257).Distance(0).Symbol(256);
  DynamicWriter z = dynamic(zerosThen16, 1, 18, sparse);
  z.Symbol('A').Symbol('B').Symbol(257).Distance(0).Symbol(256);
  DynamicWriter b = dynamic(exactEnd, 4, 19, withZeros);
  b.Symbol('B').Symbol(257).Distance(0).Symbol('A').Symbol(256);
  DynamicWriter c = dynamic(pastEnd, 4, 19, withZeros);
  c.Symbol('A').Symbol(256);

  ExpectCases({
      {"287 literal/length codes", plain(287, 1), 1, {}},
      {"288 literal/length codes", plain(288, 1), 1, {}},
      {"31 distance codes", plain(257, 31), 1, {}},
      {"32 distance codes", plain(257, 32), 1, {}},
      {"code-length sequence starting with 16", a.bits.bytes(), 1, {}},
      {"16 after a run of zeros", z.bits.bytes(), 0, Text("ABBBB")},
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
  // A code-length code of a single one-bit code for symbol 8: incomplete,
  // which a code-length code may not be, whatever bits follow (a 0 bit
  // would be an 8, so 258 of them would make the literal/length code
  // over-subscribed; a 1 bit would be no code at all).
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
      {"single code-length code, zero bits", single(0, 0), 1, {}},
      {"single code-length code, one bits", single(1, 1), 1, {}},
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

// A match may reach back over the bytes this stream has written, and no
// further, in the fast path (input left after the match) as at the end of
// the input; the distance's extra bits cover both sides of the limit.
TEST_F(Inflate, MatchesStopAtTheStreamsStart) {
  for (unsigned written : {1u, 7u, 1000u, 24577u}) {
    for (unsigned tail : {0u, 60u}) {
      for (unsigned over : {0u, 1u}) {
        SCOPED_TRACE(std::to_string(written) + " written, " + std::to_string(tail) +
                     " after, distance over by " + std::to_string(over));
        FixedWriter w;
        w.Header(true);
        for (unsigned i = 0; i < written; ++i) w.Literal((uint8_t)(i * 5 + 1));
        w.Match(4, written + over);
        for (unsigned i = 0; i < tail; ++i) w.Literal((uint8_t)i);
        DecodeRun run = Decode(w.End().bits.bytes());
        EXPECT_EQ(over ? 1 : 0, run.result);
        if (!over) {
          EXPECT_EQ(written + 4 + tail, run.Output().size());
        }
      }
    }
  }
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
  EXPECT_EQ(0, DecodeInput());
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
  EXPECT_EQ(0, DecodeInput());
  MemoryMode = 0;
  EXPECT_EQ(Bytes(PlainCatalogue, PlainCatalogue + kPlainCatalogueSize),
            Bytes(block.begin(), block.begin() + kPlainCatalogueSize));
  EXPECT_EQ(3, InputStream.avail);  // no byte past the stream was taken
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
      remove((dir / "out/f").c_str());  // a new file each time: one it replaced would stay whole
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
  if (given == CutStream) FailRun(kExitDamaged, "the volume ended");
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
  InputStream.avail = 0;
  InputPieceFeed = CutFeed;
  SinkCount = 0;
  SinkCursor = SinkBuffer;
  if (ArmUnwindPoint() == 0) {
    DecodeInput();
    FAIL() << "the decode returned";
  }
  InputPieceFeed = nullptr;
  EXPECT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ(Host.localAllocCalls, Host.localFreeCalls);
  EXPECT_TRUE(data == Decode(stream).Output());
}

}  // namespace
