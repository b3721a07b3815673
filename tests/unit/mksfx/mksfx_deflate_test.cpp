// The builder's compression: libdeflate's streams joined into one, and the
// queue that compresses files on threads and hands their pieces back in
// order.  Every stream made here is decoded by zlib, which no code of ours
// drives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/unit/test_support.h"
#include "tools/mksfx/zip/compress_queue.h"
#include "tools/mksfx/zip/deflate.h"

namespace {

using mksfx::CompressQueue;
using mksfx::Failure;
using mksfx::kPieceSize;
using mksfx::Piece;

// Decodes a raw Deflate stream with zlib; the stream must end exactly at
// the end of its bytes.
Bytes Inflate(const Bytes &stream) {
  z_stream z = {};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out, buffer(1 << 16);
  z.next_in = const_cast<uint8_t *>(stream.data());
  z.avail_in = (uInt)stream.size();
  int status;
  do {
    z.next_out = buffer.data();
    z.avail_out = (uInt)buffer.size();
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer.data(), z.next_out);
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  inflateEnd(&z);
  return out;
}

uint32_t Next(uint32_t &x) { return (x = x * 1103515245u + 12345u) >> 8; }

// Words in random order: compresses to about a third, like prose.
Bytes Text(size_t size, uint32_t seed) {
  static const char *const kWords[] = {"the ", "archive ",        "folder ",  "of ", "files\n",
                                       "and ", "self-extractor ", "Windows ", "a ",  "compressed "};
  std::string text;
  while (text.size() < size) text += kWords[Next(seed) % 10];
  return Bytes(text.begin(), text.begin() + size);
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  for (uint8_t &c : b) c = (uint8_t)Next(seed);
  return b;
}

// A short line over and over: long matches, far below a tenth.
Bytes Repeats(size_t size) {
  std::string line = "0123456789 repeated\n", text;
  while (text.size() < size) text += line;
  return Bytes(text.begin(), text.begin() + size);
}

Bytes Join(const std::vector<Bytes> &parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(MksfxDeflate, PiecesLeftOpenJoinIntoOneStream) {
  struct Case {
    const char *what;
    std::vector<Bytes> pieces;
  };
  const Case cases[] = {
      {"text in pieces of odd sizes", {Text(100000, 1), Text(70001, 2), Text(5, 3)}},
      {"noise (stored blocks) between text", {Text(3000, 4), Noise(70000, 5), Text(3001, 6)}},
      {"long repeats", {Repeats(200000), Repeats(1000)}},
      {"pieces too small to compress, and an empty one", {Bytes{'a'}, Bytes(), Bytes{'b', 'c'}}},
      {"one piece", {Text(50000, 7)}},
  };
  for (const Case &c : cases) {
    for (int level = 1; level <= mksfx::kMaxLevel; ++level) {
      SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
      mksfx::PieceCompressor compressor(level);
      Bytes stream;
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        Bytes part;
        bool last = i + 1 == c.pieces.size();
        compressor.Compress(c.pieces[i].data(), c.pieces[i].size(), !last, &part);
        stream.insert(stream.end(), part.begin(), part.end());
      }
      EXPECT_EQ(Inflate(stream), Join(c.pieces));
    }
  }
}

TEST(MksfxDeflate, LeaveOpenRefusesAStreamThatDoesNotDecodeWhole) {
  Bytes good;
  Bytes text = Text(20000, 8);
  mksfx::PieceCompressor(6).Compress(text.data(), text.size(), false, &good);
  Bytes cut(good.begin(), good.end() - 1);
  Bytes longer = good;
  longer.push_back(0);
  const struct {
    const char *what;
    Bytes stream;
  } cases[] = {
      {"cut short", cut},
      {"a byte after its end", longer},
      {"a block of the reserved type 3", Bytes{0x07, 0x00}},
      {"no bytes", Bytes()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = c.stream;
    try {
      mksfx::LeaveOpen(stream);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_EQ(f.exitCode, mksfx::kExitSystem);
      EXPECT_NE(f.message.find("does not decode"), std::string::npos) << f.message;
    }
  }
}

struct Taken {
  std::vector<Piece> pieces;
  std::string failure;  // the message of the failure Next gave, if any
};

// Queues the files (path, listed size) and takes count pieces back.
Taken TakePieces(int level, unsigned threads,
                 const std::vector<std::pair<std::string, uint64_t>> &files, size_t count) {
  Taken taken;
  CompressQueue queue(level, threads);
  for (const auto &f : files) queue.Add(f.first, f.second);
  try {
    while (taken.pieces.size() < count) taken.pieces.push_back(queue.Next());
  } catch (const Failure &f) {
    taken.failure = f.message;
  }
  return taken;
}

TEST(MksfxCompressQueue, PiecesComeBackInOrderAndTheSameForAnyNumberOfThreads) {
  TempDir dir;
  // An empty file, a byte, noise that Deflate cannot shrink, text, a file
  // of two pieces and one of three (noise in its middle piece).
  const std::vector<Bytes> contents = {
      Bytes(),
      Bytes{'x'},
      Noise(5000, 9),
      Text(100000, 10),
      Repeats(kPieceSize + 1),
      Join({Repeats(kPieceSize), Noise(kPieceSize, 12), Text(5, 13)}),
  };
  std::vector<std::pair<std::string, uint64_t>> files;
  size_t pieceCount = 0;
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string path = dir / ("f" + std::to_string(i));
    WriteFileBytes(path, contents[i]);
    files.push_back({path, contents[i].size()});
    pieceCount += mksfx::PieceCount(contents[i].size());
  }
  ASSERT_EQ(pieceCount, 1u + 1 + 1 + 1 + 2 + 3);

  for (int level : {0, 1, mksfx::kMaxLevel}) {
    Taken first;
    for (unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(threads) + " threads");
      Taken taken = TakePieces(level, threads, files, pieceCount);
      ASSERT_EQ(taken.failure, "");
      // Each file from its pieces, in order: the stored bytes or the one
      // stream the compressed pieces make together.
      size_t at = 0;
      for (const Bytes &content : contents) {
        Bytes stream, stored;
        uint32_t crc = 0;
        uint64_t pieces = mksfx::PieceCount(content.size());
        for (uint64_t i = 0; i < pieces; ++i) {
          const Piece &p = taken.pieces[at++];
          EXPECT_EQ(p.last, i + 1 == pieces);
          EXPECT_EQ(p.stored, level == 0 || (pieces == 1 && content.size() <= 5000));
          crc = (uint32_t)crc32_combine(crc, p.crc, (z_off_t)p.size);
          Bytes &into = p.stored ? stored : stream;
          into.insert(into.end(), p.data.begin(), p.data.end());
        }
        EXPECT_EQ(stream.empty() ? stored : Inflate(stream), content);
        EXPECT_EQ(crc, Crc32(content.data(), content.size()));
      }
      if (threads == 1) {
        first = taken;
        continue;
      }
      for (size_t i = 0; i < pieceCount; ++i) EXPECT_EQ(taken.pieces[i].data, first.pieces[i].data);
    }
  }
}

TEST(MksfxCompressQueue, TheFirstFailureInTheArchivesOrderIsTheOneReported) {
  TempDir dir;
  Bytes text = Text(20000, 14);
  WriteFileBytes(dir / "good", text);
  WriteFileBytes(dir / "later", text);
  const struct {
    const char *what;
    uint64_t listed;  // the size the file was listed with
    bool exists;
    const char *message;
  } cases[] = {
      {"a file gone since it was listed", 20000, false, "cannot open"},
      {"a file that shrank", 20001, true, "changed while being read"},
      {"a file that grew", 19999, true, "changed while being read"},
      {"a file listed as two pieces, now within the first", 2 * kPieceSize, true,
       "changed while being read"},
  };
  for (const auto &c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      TempDir inner;
      std::string bad = inner / "bad";
      if (c.exists) WriteFileBytes(bad, text);
      // A second bad file after it, gone as well: its failure must not be
      // the one reported, though a thread may meet it first.
      Taken taken = TakePieces(
          9, threads,
          {{dir / "good", 20000}, {bad, c.listed}, {inner / "missing", 10}, {dir / "later", 20000}},
          4);
      ASSERT_EQ(taken.pieces.size(), 1u);
      EXPECT_EQ(Inflate(taken.pieces[0].data), text);
      EXPECT_NE(taken.failure.find(c.message), std::string::npos) << taken.failure;
      EXPECT_NE(taken.failure.find(bad), std::string::npos) << taken.failure;
    }
  }
}

}  // namespace
