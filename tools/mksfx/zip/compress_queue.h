// Files compressed ahead of the archive's writer, on every core.  Each file
// is cut into pieces, which worker threads read and compress on their own;
// the writer takes the pieces back in the order the files were queued.
// How a file is cut depends on its size alone, so the bytes made depend
// neither on the number of threads nor on which of them finished first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/zip/deflate.h"

namespace mksfx {

// A larger file is compressed in pieces of about this size.  A piece
// starts without the 32 KiB before it to refer back to, which costs about
// 0.03% of the compressed size at this size (0.1% at 1 MiB); and two
// threads' pieces in memory stay within a few dozen MiB.
const uint64_t kPieceSize = 4u << 20;

// More threads than this find too few pieces in memory to work on.
const unsigned kMaxThreads = 64;

// How many pieces a file of size bytes is cut into: 1 for a file up to
// kPieceSize, empty ones included.
uint64_t PieceCount(uint64_t size);

struct Piece {
  // The piece's Deflate stream, left open for the next piece unless this
  // is the last; or, when stored, the piece's bytes as they are.
  Bytes data;
  // At level 0; and for a file of one piece that Deflate does not shrink.
  // (Whether the pieces of a larger file pay is known only once all of
  // them are written.)
  bool stored = false;
  uint32_t crc = 0;   // of the piece's bytes
  uint64_t size = 0;  // the piece's bytes
  bool last = false;  // the file's last piece
};

class CompressQueue {
 public:
  // level: 0 stores, 1 to kMaxLevel compress.  threads: how many threads
  // read and compress (0: one for each processor this process may use).
  CompressQueue(int level, unsigned threads);
  // Waits for the pieces under way, dropping the rest.
  ~CompressQueue();
  CompressQueue(const CompressQueue &) = delete;
  CompressQueue &operator=(const CompressQueue &) = delete;

  // Queues a file of size bytes (its size when it was listed: a file
  // found to be of another size when its pieces are read fails, as
  // changed while being read).
  void Add(const std::string &path, uint64_t size);
  // The next piece, in the order of Add and of the pieces in each file,
  // waiting for it if need be.  A failure to read or compress that piece
  // fails here: so the first failure in the archive's order is the one
  // reported, however the threads ran.
  Piece Next();

 private:
  struct File {
    std::string path;
    uint64_t size;
  };
  struct Job {
    std::string path;
    uint64_t offset = 0;
    bool whole = false;  // the file's only piece
    Piece piece;
    std::exception_ptr failure;
    bool done = false;
  };

  static void Work(void *queue);
  void WorkLoop();
  void Run(Job &job, std::unique_ptr<PieceCompressor> &compressor);
  // Cuts queued files into jobs while memory and the job count allow.
  // Called with mutex_ held.
  void TopUp();

  const int level_;
  unsigned threadCount_;
  std::deque<File> files_;                 // not yet cut into jobs
  uint64_t cutTo_ = 0;                     // how far files_.front() is cut
  std::deque<std::unique_ptr<Job>> jobs_;  // in the archive's order
  std::deque<Job *> waiting_;              // not started yet
  uint64_t aheadBytes_ = 0;                // the pieces' bytes in jobs_
  uint64_t aheadLimit_;
  size_t jobLimit_;
  bool stopping_ = false;
  Mutex mutex_;
  Condition workReady_;
  Condition jobDone_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

}  // namespace mksfx
