// What the decoder's tests share: writers of Deflate bit streams, and a
// decode of a stream through the extraction's input stream and 2 KiB sink,
// as an entry is decoded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/host/host_backend.h"
#include "tests/unit/test_support.h"

inline Bytes Hex(const std::string &text) {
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

inline Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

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

// The canonical codes of the lengths: shorter codes first, and within a
// length in symbol order.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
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

inline std::vector<int> FixedLiteralLengths() {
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
inline std::vector<int> FourBitCodeLengthCode() {
  std::vector<int> l(19, 4);
  l[16] = l[17] = l[18] = 0;
  return l;
}

// Code-length items that give the lengths as they are, one symbol each.
inline std::vector<std::pair<int, int>> PlainItems(const std::vector<int> &lengths) {
  std::vector<std::pair<int, int>> items;
  for (int l : lengths) items.push_back({l, 0});
  return items;
}

// Literal/length lengths 0..257 for a small complete code: 'A', 'B', the end
// of block and length 3, two bits each.
inline std::vector<int> SmallLiteralLengths() {
  std::vector<int> l(258, 0);
  l['A'] = l['B'] = l[256] = l[257] = 2;
  return l;
}

inline std::vector<Bytes> *RecordedPieces;
inline void RecordPiece() { RecordedPieces->push_back(Bytes(SinkBuffer, SinkBuffer + SinkCount)); }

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
    InputStream.avail = 0;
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
  static inline PieceFeed *current_;
  std::vector<std::pair<unsigned char *, int32_t>> pieces_;
  size_t next_ = 0;
};

// Decodes input through the 2 KiB sink, with a zeroed window: from one block
// in memory, or fed in pieces of pieceSize bytes.
inline DecodeRun Decode(const Bytes &input, int32_t sinkStart = 0, size_t pieceSize = 0) {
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
  run.result = DecodeInput();
  SinkPieceWriter = nullptr;
  run.staged.assign(SinkBuffer, SinkBuffer + SinkCount);
  run.inputLeft = InputStream.avail;
  return run;
}

inline Bytes Pseudorandom(size_t size, uint32_t seed, int alphabet = 256) {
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
