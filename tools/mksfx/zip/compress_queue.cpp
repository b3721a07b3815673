#include "tools/mksfx/zip/compress_queue.h"

#include <algorithm>
#include <utility>

#include "tools/mksfx/common/files.h"

namespace mksfx {

namespace {

// Pieces read ahead of the writer: enough to keep every thread busy while
// the writer waits for the oldest, with an upper bound on what they hold.
const uint64_t kMaxAheadBytes = 256u << 20;

[[noreturn]] void Changed(const std::string &path) {
  Fail(kExitSystem, path + ": changed while being read");
}

}  // namespace

uint64_t PieceCount(uint64_t size) { return size == 0 ? 1 : (size + kPieceSize - 1) / kPieceSize; }

CompressQueue::CompressQueue(int level, unsigned threads) : level_(level) {
  threadCount_ = std::min(threads == 0 ? ProcessorCount() : threads, kMaxThreads);
  aheadLimit_ = std::min<uint64_t>(2 * threadCount_ * kPieceSize, kMaxAheadBytes);
  // Small files take little memory each: their count is bounded instead.
  jobLimit_ = 16 * (size_t)threadCount_;
}

CompressQueue::~CompressQueue() {
  {
    Locked hold(mutex_);
    stopping_ = true;
    workReady_.WakeAll();
  }
  threads_.clear();  // joins each; no thread touches a job after this
}

void CompressQueue::Add(const std::string &path, uint64_t size) {
  // The threads start with the first file: a build from a Zip file, or of
  // folders alone, starts none.
  if (threads_.empty())
    for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back(new Thread(Work, this));
  Locked hold(mutex_);
  files_.push_back(File{path, size});
  TopUp();
}

void CompressQueue::TopUp() {
  size_t added = 0;
  while (!files_.empty() && jobs_.size() < jobLimit_ &&
         (aheadBytes_ < aheadLimit_ || jobs_.empty())) {
    const File &file = files_.front();
    // Pieces of equal size (the last may be shorter), so that the pieces
    // of one file take about the same time.
    uint64_t count = PieceCount(file.size);
    uint64_t size = (file.size + count - 1) / count;
    std::unique_ptr<Job> job(new Job);
    job->path = file.path;
    job->offset = cutTo_;
    job->whole = count == 1;
    job->piece.size = std::min(size, file.size - cutTo_);
    cutTo_ += job->piece.size;
    job->piece.last = cutTo_ == file.size;
    if (job->piece.last) {
      files_.pop_front();
      cutTo_ = 0;
    }
    aheadBytes_ += job->piece.size;
    waiting_.push_back(job.get());
    jobs_.push_back(std::move(job));
    ++added;
  }
  if (added) workReady_.WakeAll();
}

Piece CompressQueue::Next() {
  std::unique_ptr<Job> job;
  {
    Locked hold(mutex_);
    TopUp();
    if (jobs_.empty()) Fail(kExitSystem, "no file queued for compression");
    while (!jobs_.front()->done) jobDone_.Wait(mutex_);
    job = std::move(jobs_.front());
    jobs_.pop_front();
    aheadBytes_ -= job->piece.size;
    TopUp();
  }
  if (job->failure) std::rethrow_exception(job->failure);
  return std::move(job->piece);
}

void CompressQueue::Work(void *queue) { ((CompressQueue *)queue)->WorkLoop(); }

void CompressQueue::WorkLoop() {
  std::unique_ptr<PieceCompressor> compressor;
  Locked hold(mutex_);
  for (;;) {
    while (!stopping_ && waiting_.empty()) workReady_.Wait(mutex_);
    if (stopping_) return;
    Job *job = waiting_.front();
    waiting_.pop_front();
    mutex_.Unlock();
    Run(*job, compressor);
    mutex_.Lock();
    job->done = true;
    jobDone_.WakeAll();
  }
}

void CompressQueue::Run(Job &job, std::unique_ptr<PieceCompressor> &compressor) {
  Piece &piece = job.piece;
  try {
    InputFile in(job.path);
    Bytes bytes((size_t)piece.size);
    if (in.ReadSome(job.offset, bytes.data(), bytes.size()) != bytes.size()) Changed(job.path);
    uint8_t more;
    if (piece.last && in.ReadSome(job.offset + piece.size, &more, 1) != 0) Changed(job.path);
    piece.crc = Crc32(0, bytes.data(), bytes.size());
    if (level_ > 0 && !bytes.empty()) {
      if (!compressor) compressor.reset(new PieceCompressor(level_));
      compressor->Compress(bytes.data(), bytes.size(), !piece.last, &piece.data);
    }
    piece.stored = level_ == 0 || (job.whole && piece.data.size() >= bytes.size());
    if (piece.stored) piece.data.swap(bytes);
  } catch (...) {
    job.failure = std::current_exception();
  }
}

}  // namespace mksfx
