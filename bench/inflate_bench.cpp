// Deflate decoding speed against zlib and libdeflate, and CRC-32 speed
// against zlib, on a corpus of real files from this machine.
//
// Each file is compressed on its own with zlib (as a Zip entry would be).
// Every contender decodes every stream once per round; the rounds are
// interleaved so that all contenders see the same machine, and the median
// round of each is reported.  Usage: inflate_bench [megabytes [rounds
// [level [only]]]], where only names the contenders to run (a part of their
// name, for profiling one of them).
//
// The decoder with the stub's 32-bit bit buffer is another build of the
// core (sfxcore32), so it runs in a partner process, inflate_bench32 from
// the same folder: it reads the streams from the files this process writes
// and runs its round when told to, between this process's rounds, so that
// the two never share the machine.  SFX_BENCH_PARTNER=PROGRAM runs another
// build of this program as the partner instead (a change against the build
// before it, say).
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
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

#include "base/crc32.h"
#include "base/sfx_config.h"
#include "bench/bench_support.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/kernel32.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<unsigned char> Bytes;

struct Entry {
  Bytes original;  // empty in the partner, which only decodes
  Bytes stream;
  uint32_t size = 0;    // of the original
  uint32_t crc = 0;     // of the original
  uint32_t offset = 0;  // of the stream in the archive-like file
};

// What the partner reads: per entry its offset, stream size, size and CRC.
struct IndexRecord {
  uint32_t offset, streamSize, size, crc;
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
      e.size = (uint32_t)e.original.size();
      e.crc = (uint32_t)crc32(0, e.original.data(), (uInt)e.original.size());
      corpus.push_back(std::move(e));
    }
  }
  return corpus;
}

// --- the contenders -------------------------------------------------------

void CrcPiece() { CrcUpdate(SinkBuffer, (size_t)SinkCount); }

// The decoder and the sink alone: the pieces are counted, not checked.
size_t PieceBytes;
void CountPiece() { PieceBytes += (size_t)SinkCount; }

// Decodes one stream through the sink, its input in memory or read from
// the file in 2 KiB pieces as entry extraction reads it (the reads' system
// time included).
// Sets the input stream at the start of the stream's data in the file.
void InputFromFile(const Entry &e) {
  _llseek(ArchiveFile, (LONG)e.offset, FILE_BEGIN);
  RemainingCompressed = (uint32_t)e.stream.size();
  InputStream.avail = 0;
}

int DecodeEntry(const Entry &e, bool fromFile) {
  if (fromFile) {
    InputFromFile(e);
  } else {
    SetMemoryInput(e.stream.data(), (uint32_t)e.stream.size());
  }
  MemoryMode = 0;
  SinkCursor = SinkBuffer;
  SinkCount = 0;
  CrcState = 0xFFFFFFFF;
  PieceBytes = 0;
  return DecodeInput();
}

bool DecodeWithCrc(const std::vector<Entry> &corpus, bool fromFile) {
  SinkPieceWriter = CrcPiece;
  bool ok = true;
  for (const Entry &e : corpus) {
    int result = DecodeEntry(e, fromFile);
    CrcUpdate(SinkBuffer, (size_t)SinkCount);
    ok &= result == 0 && (CrcState ^ 0xFFFFFFFF) == e.crc;
  }
  return ok;
}

// The file path's reads alone: each stream read in 2 KiB pieces through
// the input stream, as the file path reads it, and not decoded.
bool ReadsAlone(const std::vector<Entry> &corpus) {
  bool ok = true;
  for (const Entry &e : corpus) {
    InputFromFile(e);
    size_t total = 0;
    while (RefillInput(&InputStream) > 0) total += (size_t)InputStream.avail;
    ok &= total == e.stream.size();
  }
  return ok;
}

bool OursThroughSink(const std::vector<Entry> &corpus) { return DecodeWithCrc(corpus, false); }
bool OursFromFile(const std::vector<Entry> &corpus) { return DecodeWithCrc(corpus, true); }

bool OursWithoutCrc(const std::vector<Entry> &corpus) {
  SinkPieceWriter = CountPiece;
  bool ok = true;
  for (const Entry &e : corpus)
    ok &= DecodeEntry(e, false) == 0 && PieceBytes + (size_t)SinkCount == e.size;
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
    z.avail_out = (uInt)e.size;
    ok &= inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == e.size;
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
    ok &= libdeflate_deflate_decompress(d, e.stream.data(), e.stream.size(), Output.data(), e.size,
                                        nullptr) == LIBDEFLATE_SUCCESS;
  return ok;
}

// What an extractor built on libdeflate does: decode, then check the CRC.
bool LibdeflateWithCrc(const std::vector<Entry> &corpus) {
  static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  bool ok = true;
  for (const Entry &e : corpus)
    ok &= libdeflate_deflate_decompress(d, e.stream.data(), e.stream.size(), Output.data(), e.size,
                                        nullptr) == LIBDEFLATE_SUCCESS &&
          libdeflate_crc32(0, Output.data(), e.size) == e.crc;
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

// The same without carry-less multiplication, as on a processor without it.
template <bool (*run)(const std::vector<Entry> &)>
bool TablesOnly(const std::vector<Entry> &corpus) {
  bool carryless = CrcCarryless;
  CrcCarryless = false;
  bool ok = run(corpus);
  CrcCarryless = carryless;
  return ok;
}

bool ZlibCrc(const std::vector<Entry> &corpus) {
  bool ok = true;
  for (const Entry &e : corpus) ok &= crc32(0, e.original.data(), (uInt)e.original.size()) == e.crc;
  return ok;
}

struct Contender {
  std::string name;
  std::function<bool(const std::vector<Entry> &)> run;
  std::vector<double> seconds;
  bool ok = true;
};

bool RunOnce(Contender &c, const std::vector<Entry> &corpus) {
  double start = CpuSeconds();
  bool ok = c.run(corpus);
  c.seconds.push_back(CpuSeconds() - start);
  c.ok &= ok;
  return ok;
}

// The decoder's contenders, as both builds run them.
std::vector<Contender> OurDecoders(const std::string &who) {
  return {{who + ": one-shot, 2 KiB sink + CrcUpdate", OursThroughSink},
          {who + ": input from a file in 2 KiB pieces", OursFromFile}};
}

// --- the partner ----------------------------------------------------------

// Partner side: reads the streams, says "ready", then for every "r" on its
// input runs one round and answers with each contender's seconds and
// whether its output was right.
int RunAsPartner(const char *archive, const char *index) {
  BuildCrcTable();
  Bytes all = ReadWhole(archive);
  Bytes records = ReadWhole(index);
  std::vector<Entry> corpus(records.size() / sizeof(IndexRecord));
  for (size_t i = 0; i < corpus.size(); ++i) {
    IndexRecord r;
    memcpy(&r, records.data() + i * sizeof r, sizeof r);
    Entry &e = corpus[i];
    e.stream.assign(all.begin() + r.offset, all.begin() + r.offset + r.streamSize);
    e.offset = r.offset;
    e.size = r.size;
    e.crc = r.crc;
  }
  ArchiveFile = _lopen(archive, OF_READ);
  std::vector<Contender> decoders = OurDecoders("ours");
  printf("ready\n");
  fflush(stdout);
  int command;
  while ((command = getchar()) != EOF) {
    if (command != 'r') continue;
    for (Contender &c : decoders) {
      bool ok = RunOnce(c, corpus);
      printf("%.6f %d ", c.seconds.back(), ok);
    }
    printf("\n");
    fflush(stdout);
  }
  return 0;
}

// Main side: the partner's pipes and the contenders it stands for.
struct Partner {
  pid_t pid = -1;
  FILE *to = nullptr;
  FILE *from = nullptr;
  std::vector<Contender> decoders = OurDecoders("ours, 32-bit bit buffer");

  bool Start(const std::string &program, const char *archive, const char *index) {
    if (access(program.c_str(), X_OK) != 0) return false;
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(down[0], 0);
      dup2(up[1], 1);
      close(down[1]);
      close(up[0]);
      execl(program.c_str(), program.c_str(), "--partner", archive, index, (char *)nullptr);
      _exit(127);
    }
    close(down[0]);
    close(up[1]);
    to = fdopen(down[1], "w");
    from = fdopen(up[0], "r");
    char line[64];
    return pid > 0 && fgets(line, sizeof line, from) && strcmp(line, "ready\n") == 0;
  }
  void Round() {
    fputs("r", to);
    fflush(to);
    for (Contender &c : decoders) {
      double seconds = 0;
      int ok = 0;
      if (fscanf(from, "%lf %d", &seconds, &ok) != 2) abort();
      c.seconds.push_back(seconds);
      c.ok &= ok != 0;
    }
  }
  void Stop() {
    fclose(to);
    fclose(from);
    waitpid(pid, nullptr, 0);
  }
};

double MedianOf(const std::vector<Contender> &group, const char *name) {
  for (const Contender &c : group)
    if (c.name == name && !c.seconds.empty()) return Median(c.seconds);
  return 0;
}

void PrintGroup(const char *title, std::vector<Contender *> group, double zlib, double libdeflate,
                double original) {
  printf("\n%-58s %8s %9s %8s %8s\n", title, "cpu s", "MB/s", "vs zlib",
         libdeflate > 0 ? "vs libdeflate" : "");
  for (Contender *c : group) {
    if (c->seconds.empty()) continue;
    double s = Median(c->seconds);
    printf("%-58s %8.3f %9.1f %8.2f", c->name.c_str(), s, original / s / 1e6, zlib / s);
    if (libdeflate > 0) printf(" %8.2f", libdeflate / s);
    printf("%s\n", c->ok ? "" : "  WRONG OUTPUT");
  }
}

}  // namespace

int main(int argc, char **argv) {
#if defined(__SANITIZE_ADDRESS__)
  fprintf(stderr, "warning: built with sanitizers; use bench/run.sh for real figures\n");
#endif
  if (argc == 4 && !strcmp(argv[1], "--partner")) return RunAsPartner(argv[2], argv[3]);
  size_t megabytes = argc > 1 ? (size_t)atol(argv[1]) : 200;
  int rounds = argc > 2 ? atoi(argv[2]) : 7;
  int level = argc > 3 ? atoi(argv[3]) : 6;
  const char *only = argc > 4 ? argv[4] : "";
  BuildCrcTable();

  std::vector<Entry> corpus = LoadCorpus(megabytes << 20, level);
  size_t original = 0, packed = 0, largest = 0;
  for (const Entry &e : corpus) {
    original += e.size;
    packed += e.stream.size();
    largest = std::max(largest, e.original.size());
  }
  Output.resize(largest);
  char archive[] = "/tmp/inflate_bench.XXXXXX";
  char index[] = "/tmp/inflate_bench_index.XXXXXX";
  int fd = mkstemp(archive), indexFd = mkstemp(index);
  FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  FILE *indexFile = indexFd >= 0 ? fdopen(indexFd, "wb") : nullptr;
  if (!f || !indexFile) return 2;
  uint32_t at = 0;
  for (Entry &e : corpus) {
    e.offset = at;
    at += (uint32_t)fwrite(e.stream.data(), 1, e.stream.size(), f);
    IndexRecord r = {e.offset, (uint32_t)e.stream.size(), e.size, e.crc};
    fwrite(&r, sizeof r, 1, indexFile);
  }
  fclose(f);
  fclose(indexFile);
  ArchiveFile = _lopen(archive, OF_READ);
  // SFX_BENCH_PARTNER names another build of this program to run as the
  // partner instead, to set a change beside the build before it.
  Partner partner;
  std::string partnerProgram = fs::read_symlink("/proc/self/exe").string() + "32";
  std::string partnerLabel = "32-bit bit buffer";
  if (const char *other = getenv("SFX_BENCH_PARTNER")) {
    partnerProgram = other;
    partnerLabel = "partner";
    partner.decoders = OurDecoders(partnerLabel);
  }
  bool partnered = strstr(partner.decoders[0].name.c_str(), only) &&
                   partner.Start(partnerProgram, archive, index);
  unlink(archive);
  unlink(index);
  printf("corpus: %zu files, %.1f MB, zlib level %d to %.1f MB (%.1f%%); %d rounds\n",
         corpus.size(), original / 1e6, level, packed / 1e6, 100.0 * packed / original, rounds);
  if (!partnered)
    printf("(no %s: the 32-bit bit buffer is not measured)\n", partnerProgram.c_str());

  std::vector<Contender> decoders = OurDecoders("ours");
  decoders.push_back({"zlib: one-shot raw inflate", ZlibOneShot});
  decoders.push_back({"zlib: 2 KiB pieces + crc32", ZlibPieces});
  decoders.push_back({"libdeflate: one-shot", LibdeflateOneShot});
  decoders.push_back({"ours: one-shot, 2 KiB sink, no CRC", OursWithoutCrc});
  decoders.push_back({"libdeflate: one-shot + libdeflate_crc32", LibdeflateWithCrc});
  decoders.push_back({"ours: one-shot, 2 KiB sink + CRC by tables", TablesOnly<OursThroughSink>});
  decoders.push_back({"the file path's 2 KiB reads alone, not decoded", ReadsAlone});
  std::vector<Contender> crcs = {
      {"ours: CrcUpdate", OurCrc},
      {"ours: CrcUpdate, tables only", TablesOnly<OurCrc>},
      {"zlib: crc32", ZlibCrc},
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::vector<Contender> *group : {&decoders, &crcs})
      for (Contender &c : *group)
        if (strstr(c.name.c_str(), only)) RunOnce(c, corpus);
    if (partnered) partner.Round();
  }
  if (partnered) partner.Stop();

  std::vector<Contender *> decoderRows = {&decoders[0], &decoders[1]};
  for (Contender &c : partner.decoders) decoderRows.push_back(&c);
  for (size_t i = 2; i < decoders.size(); ++i) decoderRows.push_back(&decoders[i]);
  double zlib = MedianOf(decoders, "zlib: one-shot raw inflate");
  double libdeflate = MedianOf(decoders, "libdeflate: one-shot");
  PrintGroup("decoder", decoderRows, zlib, libdeflate, original);
  PrintGroup("CRC-32", {&crcs[0], &crcs[1], &crcs[2]}, MedianOf(crcs, "zlib: crc32"), 0, original);

  // The goals, as ratios of this run's medians (anchor time / our time).
  auto seconds = [](const Contender &c) { return c.seconds.empty() ? 0 : Median(c.seconds); };
  struct Goal {
    std::string what;
    double ours, anchor, goal;
  } goals[] = {
      {"one-shot through the sink + CRC, vs libdeflate one-shot", seconds(decoders[0]), libdeflate,
       0.8},
      {"input from a file in 2 KiB pieces, vs libdeflate one-shot", seconds(decoders[1]),
       libdeflate, 0.7},
      {partnerLabel + ", one-shot, vs the 64-bit build", seconds(partner.decoders[0]),
       seconds(decoders[0]), 0.7},
      {partnerLabel + ", file pieces, vs the 64-bit build", seconds(partner.decoders[1]),
       seconds(decoders[1]), 0.7},
      {"CRC-32 vs zlib crc32", seconds(crcs[0]), seconds(crcs[2]), 0.9},
      {"CRC-32 by tables only (any processor) vs zlib crc32", seconds(crcs[1]), seconds(crcs[2]),
       0.9},
  };
  printf("\n%-58s %8s %8s\n", "goal", "ratio", "wanted");
  for (const Goal &g : goals)
    if (g.ours > 0 && g.anchor > 0)
      printf("%-58s %8.2f %8s%s\n", g.what.c_str(), g.anchor / g.ours,
             (">= " + std::to_string(g.goal).substr(0, 3)).c_str(),
             g.anchor / g.ours >= g.goal ? "" : "  not met");

  // Beside the goals: the decoder without the CRC against libdeflate, with
  // it against libdeflate with its own (carry-less multiply) CRC, and with
  // the CRC a processor without carry-less multiplication runs.
  printf("\n%-58s %8s\n", "for comparison", "ratio");
  double bare = MedianOf(decoders, "ours: one-shot, 2 KiB sink, no CRC");
  double checked = MedianOf(decoders, "libdeflate: one-shot + libdeflate_crc32");
  if (bare > 0 && libdeflate > 0)
    printf("%-58s %8.2f\n", "one-shot through the sink, no CRC, vs libdeflate", libdeflate / bare);
  if (checked > 0 && seconds(decoders[0]) > 0)
    printf("%-58s %8.2f\n", "one-shot + CRC, vs libdeflate + libdeflate_crc32",
           checked / seconds(decoders[0]));
  double tables = MedianOf(decoders, "ours: one-shot, 2 KiB sink + CRC by tables");
  if (tables > 0 && libdeflate > 0)
    printf("%-58s %8.2f\n", "one-shot + CRC by tables only, vs libdeflate", libdeflate / tables);
  // The system's read calls cost what the machine makes them cost: taken
  // out, what is left is the decoder's own work on the file path.
  double reads = MedianOf(decoders, "the file path's 2 KiB reads alone, not decoded");
  double fromFile = seconds(decoders[1]);
  if (reads > 0 && fromFile > reads && libdeflate > 0)
    printf("%-58s %8.2f\n", "file pieces with the reads' time taken out, vs libdeflate",
           libdeflate / (fromFile - reads));

  bool allOk = true;
  for (Contender *c : decoderRows) allOk &= c->ok;
  for (Contender &c : crcs) allOk &= c.ok;
  return allOk ? 0 : 1;
}
