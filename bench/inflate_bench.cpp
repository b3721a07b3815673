// Deflate decoding speed against zlib and libdeflate, and CRC-32 speed
// against zlib, on a corpus of real files from this machine.
//
// Each file is compressed on its own with zlib (as a Zip entry would be).
// Every contender decodes every stream once per round; the rounds are
// interleaved so that all contenders see the same machine, and the median
// round of each is reported.  Usage: inflate_bench [megabytes [rounds
// [level [only]]]], where only names the contenders to run (a part of their
// name, for profiling one of them).
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/kernel32.h"
#include "startup/crc32.h"
#include "startup/sfx_config.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<unsigned char> Bytes;

struct Entry {
  Bytes original;
  Bytes stream;
  uint32_t crc = 0;
  uint32_t offset = 0;  // of the stream in the archive-like file
};

Bytes ReadWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Compress(const Bytes &data, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<unsigned char *>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Real files, a share of the total from each folder, in path order.
std::vector<Entry> LoadCorpus(size_t totalBytes, int level) {
  struct Source {
    const char *folder;
    double share;
  };
  const Source sources[] = {
      {"/usr/share", 0.3}, {"/usr/include", 0.2}, {"/usr/bin", 0.25}, {"/usr/lib", 0.25}};
  std::vector<Entry> corpus;
  for (const Source &source : sources) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             source.folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
      uintmax_t size = it->file_size(error);
      if (!error && size > 0 && size <= 8u << 20) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    size_t quota = (size_t)(source.share * (double)totalBytes), taken = 0;
    for (const fs::path &path : paths) {
      if (taken >= quota) break;
      Entry e;
      e.original = ReadWhole(path);
      if (e.original.empty()) continue;
      taken += e.original.size();
      e.stream = Compress(e.original, level);
      e.crc = (uint32_t)crc32(0, e.original.data(), (uInt)e.original.size());
      corpus.push_back(std::move(e));
    }
  }
  return corpus;
}

// --- the contenders -------------------------------------------------------

void CrcPiece() { CrcUpdate(SinkBuffer, (size_t)SinkCount); }

bool OursThroughSink(const std::vector<Entry> &corpus) {
  SinkPieceWriter = CrcPiece;
  bool ok = true;
  for (const Entry &e : corpus) {
    SetMemoryInput(e.stream.data(), (uint32_t)e.stream.size());
    MemoryMode = 0;
    SinkCursor = SinkBuffer;
    SinkCount = 0;
    CrcState = 0xFFFFFFFF;
    int result = DecodeStream();
    CrcUpdate(SinkBuffer, (size_t)SinkCount);
    ok &= result == 0 && (CrcState ^ 0xFFFFFFFF) == e.crc;
  }
  return ok;
}

// The same, with the input read from a file in 2 KiB pieces as entry
// extraction reads it (the reads' system time included).
bool OursFromFile(const std::vector<Entry> &corpus) {
  SinkPieceWriter = CrcPiece;
  bool ok = true;
  for (const Entry &e : corpus) {
    _llseek(ArchiveFile, (LONG)e.offset, FILE_BEGIN);
    RemainingCompressed = (uint32_t)e.stream.size();
    InputAvail = 0;
    MemoryMode = 0;
    SinkCursor = SinkBuffer;
    SinkCount = 0;
    CrcState = 0xFFFFFFFF;
    int result = DecodeStream();
    CrcUpdate(SinkBuffer, (size_t)SinkCount);
    ok &= result == 0 && (CrcState ^ 0xFFFFFFFF) == e.crc;
  }
  return ok;
}

Bytes Output;

bool ZlibOneShot(const std::vector<Entry> &corpus) {
  static z_stream z;
  static bool ready = inflateInit2(&z, -15) == Z_OK;
  bool ok = ready;
  for (const Entry &e : corpus) {
    inflateReset(&z);
    z.next_in = const_cast<unsigned char *>(e.stream.data());
    z.avail_in = (uInt)e.stream.size();
    z.next_out = Output.data();
    z.avail_out = (uInt)e.original.size();
    ok &= inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == e.original.size();
  }
  return ok;
}

bool ZlibPieces(const std::vector<Entry> &corpus) {
  static z_stream z;
  static bool ready = inflateInit2(&z, -15) == Z_OK;
  bool ok = ready;
  unsigned char piece[2048];
  for (const Entry &e : corpus) {
    inflateReset(&z);
    z.next_in = const_cast<unsigned char *>(e.stream.data());
    z.avail_in = (uInt)e.stream.size();
    uLong crc = 0;
    int status;
    do {
      z.next_out = piece;
      z.avail_out = sizeof piece;
      status = inflate(&z, Z_NO_FLUSH);
      crc = crc32(crc, piece, (uInt)(sizeof piece - z.avail_out));
    } while (status == Z_OK);
    ok &= status == Z_STREAM_END && crc == e.crc;
  }
  return ok;
}

bool LibdeflateOneShot(const std::vector<Entry> &corpus) {
  static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  bool ok = true;
  for (const Entry &e : corpus)
    ok &= libdeflate_deflate_decompress(d, e.stream.data(), e.stream.size(), Output.data(),
                                        e.original.size(), nullptr) == LIBDEFLATE_SUCCESS;
  return ok;
}

bool OurCrc(const std::vector<Entry> &corpus) {
  bool ok = true;
  for (const Entry &e : corpus) {
    CrcState = 0xFFFFFFFF;
    CrcUpdate(e.original.data(), e.original.size());
    ok &= (CrcState ^ 0xFFFFFFFF) == e.crc;
  }
  return ok;
}

bool ZlibCrc(const std::vector<Entry> &corpus) {
  bool ok = true;
  for (const Entry &e : corpus) ok &= crc32(0, e.original.data(), (uInt)e.original.size()) == e.crc;
  return ok;
}

struct Contender {
  const char *name;
  std::function<bool(const std::vector<Entry> &)> run;
  std::vector<double> seconds;
  bool ok = true;
};

// The thread's CPU time: on a shared machine it counts only this work, not
// the time other processes took the processor away.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(__SANITIZE_ADDRESS__)
  fprintf(stderr, "warning: built with sanitizers; use bench/run.sh for real figures\n");
#endif
  size_t megabytes = argc > 1 ? (size_t)atol(argv[1]) : 200;
  int rounds = argc > 2 ? atoi(argv[2]) : 7;
  int level = argc > 3 ? atoi(argv[3]) : 6;
  const char *only = argc > 4 ? argv[4] : "";
  BuildCrcTable();

  std::vector<Entry> corpus = LoadCorpus(megabytes << 20, level);
  size_t original = 0, packed = 0, largest = 0;
  for (const Entry &e : corpus) {
    original += e.original.size();
    packed += e.stream.size();
    largest = std::max(largest, e.original.size());
  }
  Output.resize(largest);
  char archive[] = "/tmp/inflate_bench.XXXXXX";
  int fd = mkstemp(archive);
  FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) return 2;
  uint32_t at = 0;
  for (Entry &e : corpus) {
    e.offset = at;
    at += (uint32_t)fwrite(e.stream.data(), 1, e.stream.size(), f);
  }
  fclose(f);
  ArchiveFile = _lopen(archive, OF_READ);
  unlink(archive);
  printf("corpus: %zu files, %.1f MB, zlib level %d to %.1f MB (%.1f%%); %d rounds\n",
         corpus.size(), original / 1e6, level, packed / 1e6, 100.0 * packed / original, rounds);

  std::vector<Contender> decoders = {
      {"ours: DecodeStream, 2 KiB sink + CrcUpdate", OursThroughSink},
      {"ours, input read from a file in 2 KiB pieces", OursFromFile},
      {"zlib: one-shot raw inflate", ZlibOneShot},
      {"zlib: 2 KiB pieces + crc32", ZlibPieces},
      {"libdeflate: one-shot", LibdeflateOneShot},
  };
  std::vector<Contender> crcs = {
      {"ours: CrcUpdate", OurCrc},
      {"zlib: crc32", ZlibCrc},
  };
  for (int round = 0; round < rounds; ++round)
    for (std::vector<Contender> *group : {&decoders, &crcs})
      for (Contender &c : *group) {
        if (!strstr(c.name, only)) continue;
        double start = CpuSeconds();
        c.ok &= c.run(corpus);
        c.seconds.push_back(CpuSeconds() - start);
      }

  bool allOk = true;
  for (std::vector<Contender> *group : {&decoders, &crcs}) {
    const Contender &zlib = (*group)[group == &decoders ? 2 : 1];
    if (zlib.seconds.empty()) continue;
    double anchor = Median(zlib.seconds);
    printf("\n%-44s %10s %10s %12s\n", group == &decoders ? "decoder" : "CRC-32", "median cpu s",
           "MB/s", group == &decoders ? "vs zlib 1-shot" : "vs zlib");
    for (Contender &c : *group) {
      if (c.seconds.empty()) continue;
      double s = Median(c.seconds);
      printf("%-44s %10.3f %10.1f %12.2f%s\n", c.name, s, original / s / 1e6, anchor / s,
             c.ok ? "" : "  WRONG OUTPUT");
      allOk &= c.ok;
    }
  }
  return allOk ? 0 : 1;
}
