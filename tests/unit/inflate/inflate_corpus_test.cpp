// The decoder against real encoders: files found on this machine, compressed
// at test time by zlib, libdeflate, 7-Zip and Info-ZIP, must all decode byte
// for byte.  Nothing of the corpus is checked in.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/text.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/host/host_backend.h"
#include "startup/startup.h"
#include "tests/unit/raw_deflate.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;

namespace {

struct CorpusFile {
  std::string name;
  Bytes data;
};

// About 3 MB: a few files from each of several folders, so that text,
// headers, executables, libraries and already compressed files all appear,
// plus a few made-up extremes.
const std::vector<CorpusFile> &Corpus() {
  static std::vector<CorpusFile> corpus;
  if (!corpus.empty()) return corpus;
  // Stops taking files from a folder once the running total reaches 600 KiB, so the last file
  // taken may carry it past that.
  const size_t kPerFolder = 600 * 1024;
  for (const char *folder : {"/usr/share/doc", "/usr/include", "/usr/bin",
                             "/usr/lib/x86_64-linux-gnu", "/usr/share/perl5"}) {
    std::vector<fs::path> candidates;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      // Symlinks and entries whose type or size cannot be read are skipped, as is any size outside
      // 1000 bytes to 200 KiB.
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      uintmax_t size = it->file_size(error);
      if (!error && size >= 1000 && size <= 200 * 1024) candidates.push_back(it->path());
    }
    // Sorting fixes the picks from one run to the next, since directory iteration order is
    // unspecified.
    std::sort(candidates.begin(), candidates.end());
    size_t taken = 0;
    // Spreads about 25 picks over the sorted list: 1000 candidates give a step of 40, taking
    // indices 0, 40, 80 and so on until the byte cap.
    size_t step = std::max<size_t>(1, candidates.size() / 25);
    for (size_t i = 0; i < candidates.size() && taken < kPerFolder; i += step) {
      // Names are "f" plus the running index, so they stay unique across folders and can all sit
      // in one directory for the Zip tools.
      CorpusFile f{"f" + std::to_string(corpus.size()), ReadFileBytes(candidates[i])};
      taken += f.data.size();
      corpus.push_back(std::move(f));
    }
  }
  Bytes zeros(300000, 0);
  Bytes noise(100000);
  uint32_t seed = 1;
  // Each byte is the top byte of a linear congruential step, which gives the same noise on every
  // run.
  for (uint8_t &b : noise) b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
  Bytes runs;
  // Run i is 1 + i % 300 copies of the byte i % 7; runs are added until the total reaches 200000
  // bytes.
  for (int i = 0; runs.size() < 200000; ++i) runs.insert(runs.end(), 1 + (size_t)(i % 300), i % 7);
  for (Bytes *extra : {&zeros, &noise, &runs})
    corpus.push_back({"f" + std::to_string(corpus.size()), *extra});
  // A one-byte file and an empty file are the smallest inputs an encoder can be given.
  corpus.push_back({"f" + std::to_string(corpus.size()), Bytes{'x'}});
  corpus.push_back({"f" + std::to_string(corpus.size()), Bytes{}});
  return corpus;
}

size_t CorpusBytes() {
  size_t total = 0;
  for (const CorpusFile &f : Corpus()) total += f.data.size();
  return total;
}

// The sink writer takes no arguments, so ExpectDecodes points this at its output before each
// decode.
Bytes *Collected;
void CollectPiece() {
  // The CRC is updated per piece before the piece is kept, as extraction does it.
  CrcUpdate(SinkBuffer, (size_t)SinkCount);
  Collected->insert(Collected->end(), SinkBuffer, SinkBuffer + SinkCount);
}

// Decodes one stream from memory through the 2 KiB sink, with the CRC kept
// per piece as extraction keeps it, and checks it against the original.
void ExpectDecodes(const Bytes &stream, const Bytes &original, const std::string &what) {
  SCOPED_TRACE(what);
  Bytes out;
  Collected = &out;
  SinkPieceWriter = CollectPiece;
  MemoryMode = 0;
  SinkCount = 0;
  SinkCursor = SinkBuffer;
  // The CRC starts at all ones and is inverted at the check below.
  CrcState = 0xFFFFFFFF;
  SetMemoryInput(stream.data(), (uint32_t)stream.size());
  int result = DecodeInput();
  // Bytes still staged below a full piece are never flushed by the decoder, so they are folded
  // into the CRC and the output here.
  SinkPieceWriter = nullptr;
  CrcUpdate(SinkBuffer, (size_t)SinkCount);
  out.insert(out.end(), SinkBuffer, SinkBuffer + SinkCount);
  ASSERT_EQ(0, result);
  ASSERT_EQ(original.size(), out.size());
  ASSERT_TRUE(original == out) << "first difference at "
                               << std::mismatch(out.begin(), out.end(), original.begin()).first -
                                      out.begin();
  EXPECT_EQ(Crc32(original.data(), original.size()), CrcState ^ 0xFFFFFFFFu);
  // Success also means the stream was used exactly: no input is left, and the last byte read is
  // the stream's last.
  EXPECT_EQ(0, InputStream.avail);
  if (!stream.empty()) {
    EXPECT_EQ(stream.back(), InputByte);
  }
}

std::string Quote(const std::string &s) { return "'" + s + "'"; }

// The raw Deflate streams of a Zip file's entries, by name.
std::map<std::string, Bytes> ZipStreams(const Bytes &zip) {
  std::map<std::string, Bytes> streams;
  // Scans back for the end-of-central-directory signature, starting at the last place its 22-byte
  // record can begin; if none is found it stops at offset 0.
  size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
  while (end > 0 && ReadU32(&zip[0] + end) != 0x06054B50) --end;
  // The record holds the entry count at offset 10 and the central directory's offset at 16.
  uint32_t entries = ReadU16(&zip[0] + end + 10);
  size_t at = ReadU32(&zip[0] + end + 16);
  for (uint32_t i = 0; i < entries; ++i) {
    EXPECT_EQ(0x02014B50u, ReadU32(&zip[0] + at));
    uint16_t method = ReadU16(&zip[0] + at + 10);
    uint32_t packed = ReadU32(&zip[0] + at + 20);
    uint16_t nameLength = ReadU16(&zip[0] + at + 28);
    uint16_t extraLength = ReadU16(&zip[0] + at + 30);
    uint16_t commentLength = ReadU16(&zip[0] + at + 32);
    uint32_t local = ReadU32(&zip[0] + at + 42);
    std::string name(zip.begin() + (long)at + 46, zip.begin() + (long)at + 46 + nameLength);
    // Data starts after the 30-byte local header and the local name and extra fields, whose
    // lengths may differ from the central copies.
    size_t data = local + 30 + ReadU16(&zip[0] + local + 26) + ReadU16(&zip[0] + local + 28);
    // Entries not stored with method 8 (Deflate) are left out, so the map can hold fewer entries
    // than the corpus.
    if (method == 8)
      streams[name] = Bytes(zip.begin() + (long)data, zip.begin() + (long)(data + packed));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return streams;
}

class InflateCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host state and the CRC table are reset before each test; the corpus itself is built once and
    // then reused.
    ResetHost();
    BuildCrcTable();
    ASSERT_GT(CorpusBytes(), 1000000u) << "too few files found on this machine";
  }
};

TEST_F(InflateCorpus, Zlib) {
  for (int level = 1; level <= 9; ++level)
    for (const CorpusFile &f : Corpus())
      ExpectDecodes(RawDeflate(f.data, level), f.data, f.name + " zlib " + std::to_string(level));
}

TEST_F(InflateCorpus, Libdeflate) {
  for (int level = 1; level <= 12; ++level)
    for (const CorpusFile &f : Corpus())
      ExpectDecodes(LibdeflateRaw(f.data, level), f.data,
                    f.name + " libdeflate " + std::to_string(level));
}

// The Zip tools compress the corpus as files; their entries' streams are
// read out of the archive.
TEST_F(InflateCorpus, ZipTools) {
  TempDir dir;
  std::string files = dir / "files";
  fs::create_directory(files);
  std::map<std::string, const Bytes *> originals;
  for (const CorpusFile &f : Corpus()) {
    WriteFileBytes(files + "/" + f.name, f.data);
    originals[f.name] = &f.data;
  }
  struct Tool {
    const char *name;
    std::string zip;
    std::string command;
  };
  std::string sevenZip = dir / "7z.zip", infoZip = dir / "iz.zip";
  for (const Tool &tool : {
           Tool{"7-Zip", sevenZip, "7zz a -tzip -mx9 -bd " + Quote(sevenZip) + " . >/dev/null"},
           Tool{"Info-ZIP", infoZip, "zip -9 -q -r " + Quote(infoZip) + " ."},
       }) {
    SCOPED_TRACE(tool.name);
    std::string command = "cd " + Quote(files) + " && " + tool.command;
    // The tool runs inside the files directory, so entry names are relative and their last
    // component is a corpus name.
    ASSERT_EQ(0, system(command.c_str())) << command;
    std::map<std::string, Bytes> streams = ZipStreams(ReadFileBytes(tool.zip));
    // Only more than half is required, because some entries may not use Deflate and so are missing
    // from the map.
    EXPECT_GT(streams.size(), Corpus().size() / 2);
    for (const auto &[name, stream] : streams) {
      // When there is no '/', rfind gives npos and npos + 1 is 0, so the whole name is kept.
      std::string key = name.substr(name.rfind('/') + 1);
      ASSERT_EQ(1u, originals.count(key)) << name;
      ExpectDecodes(stream, *originals[key], key + " " + tool.name);
    }
  }
}

}  // namespace
