/*
 * Checks Zip entry data against its headers. DataProblem checks one entry through a reader the
 * caller supplies, and CheckZipData checks every entry of an archive on several threads.
 * DataChecker hands out entry indices in the archive's order under one mutex. Each thread decodes
 * its entry outside the lock and records, under that index, a problem string or the exception it
 * caught. Once an entry is bad, no later index is handed out, but the entries before it are
 * finished, so Report can raise the earliest damage in the archive's order, whichever thread saw
 * it first.
 */
#include "tools/mksfx/zip/data_check.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/common/progress.h"
#include "tools/mksfx/zip/compress_queue.h"

namespace mksfx {

namespace {

// The input buffer and the inflate output buffer are each at most this size, so a check's memory
// stays bounded however large the entry is.
const size_t kChunk = 256 * 1024;

// Ends the decoder however DataProblem returns.
struct InflateEnd {
  z_stream *stream;
  ~InflateEnd() {
    if (stream) inflateEnd(stream);
  }
};

// The entries handed out to the threads in the archive's order, and what
// each found.
class DataChecker {
 public:
  DataChecker(const InputFile &file, const ZipInput &zip, Progress *progress)
      : file_(file),
        zip_(zip),
        progress_(progress),
        problems_(zip.entries.size()),
        failures_(zip.entries.size()) {}

  // The void pointer must be a DataChecker that outlives every thread running this.
  static void Work(void *checker) { ((DataChecker *)checker)->WorkLoop(); }

  void WorkLoop() {
    for (;;) {
      size_t index;
      {
        Locked hold(mutex_);
        // Past a damaged entry nothing needs checking: the first one in
        // the archive's order is reported, and the entries before it are
        // still being checked.
        if (stopping_ || next_ >= zip_.entries.size() || next_ > firstBad_) return;
        // The index is taken under the lock, so each entry is checked by exactly one thread.
        index = next_++;
      }
      std::string problem;
      std::exception_ptr failure;
      try {
        problem = EntryProblem(zip_.entries[index]);
      } catch (...) {
        failure = std::current_exception();
      }
      if (problem.empty() && !failure) continue;
      Locked hold(mutex_);
      problems_[index] = problem;
      failures_[index] = failure;
      // firstBad_ only ever decreases. If one thread finds entry 7 bad and another then finds
      // entry 3 bad, firstBad_ becomes 3 and no index above 3 is handed out again.
      firstBad_ = std::min(firstBad_, index);
    }
  }

  // Ends the threads' work after the entries they hold.
  void Stop() {
    Locked hold(mutex_);
    stopping_ = true;
  }

  // After the threads have ended: the first damage found, as a failure.
  void Report() const {
    for (size_t i = 0; i < problems_.size(); ++i) {
      // A stored exception is rethrown before a problem string. The loop stops at the first index
      // holding either, which is firstBad_.
      if (failures_[i]) std::rethrow_exception(failures_[i]);
      if (!problems_[i].empty())
        Fail(kExitRefused, file_.path() + ": entry \"" + Printable(zip_.entries[i].storedName) +
                               "\" is damaged: " + problems_[i]);
    }
  }

 private:
  std::string EntryProblem(const ZipInputEntry &entry) {
    const ZipEntry &e = entry.central;
    if (e.flags & kGpEncrypted) {
      if (progress_) {
        Locked hold(mutex_);
        progress_->Advance(e.compressedSize);
      }
      // Encrypted data cannot be decoded, so only the sizes are compared. A stored entry must take
      // its plain size plus what the cipher adds. Progress is advanced by the whole compressed
      // size because nothing is read.
      size_t added = entry.aes ? AesOverhead(entry.aesRecord.strength) : kEncryptionHeaderSize;
      if (e.IsFolder() || entry.DataMethod() != kMethodStored ||
          e.compressedSize - added == e.uncompressedSize)
        return "";
      return "its stored data takes " + std::to_string(e.compressedSize) + " bytes with " +
             (entry.aes ? "the AES salt, verifier and authentication code" : "the cipher header") +
             ", not " + std::to_string((uint64_t)e.uncompressedSize + added);
    }
    // The reader captures at by reference and advances it after each read, so successive calls
    // read the entry's data in order.
    uint64_t at = entry.dataAt;
    return DataProblem(e.method, e.compressedSize, e.crc, e.uncompressedSize,
                       [&](uint8_t *buffer, size_t count) {
                         file_.ReadAt(at, buffer, count, "entry data");
                         at += count;
                         if (!progress_) return;
                         Locked hold(mutex_);
                         progress_->Advance(count);
                       });
  }

  const InputFile &file_;
  const ZipInput &zip_;
  Progress *progress_;
  Mutex mutex_;
  size_t next_ = 0;
  // SIZE_MAX means no bad entry yet, so the next_ > firstBad_ test never ends the loop.
  size_t firstBad_ = SIZE_MAX;
  bool stopping_ = false;
  std::vector<std::string> problems_;
  std::vector<std::exception_ptr> failures_;
};

}  // namespace

std::string DataProblem(uint16_t method, uint32_t packed, uint32_t crc, uint32_t size,
                        const DataReader &read, bool checkCrc) {
  if (method != kMethodStored && method != kMethodDeflate)
    return "compression method " + std::to_string(method) + " cannot be extracted";
  bool deflate = method == kMethodDeflate;
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits select raw Deflate, with no zlib header or trailer, which is how a Zip
  // entry's data is held.
  if (deflate && inflateInit2(&z, -15) != Z_OK) return "out of memory";
  InflateEnd end{deflate ? &z : nullptr};
  // The input buffer is no larger than the packed size, so a small entry takes a small buffer.
  // Stored data needs no output buffer, because it is hashed as read.
  Bytes input(std::min<size_t>(packed, kChunk)), output(deflate ? kChunk : 0);
  uint32_t got = 0;
  uint64_t produced = 0;
  int status = Z_OK;
  for (uint32_t left = packed; left > 0 && status != Z_STREAM_END;) {
    size_t piece = std::min<size_t>(left, kChunk);
    read(input.data(), piece);
    left -= (uint32_t)piece;
    if (!deflate) {
      got = Crc32(got, input.data(), piece);
      produced += piece;
      continue;
    }
    z.next_in = input.data();
    z.avail_in = (uInt)piece;
    do {
      z.next_out = output.data();
      z.avail_out = (uInt)output.size();
      status = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR is tolerated: it only means no progress with the current buffers, and the
      // outer loop then reads more input.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return "its Deflate data is damaged";
      size_t have = output.size() - z.avail_out;
      got = Crc32(got, output.data(), have);
      produced += have;
      // Decoding stops as soon as output passes the header's size. With a size of 100, a stream
      // expanding to gigabytes stops after its first 256 KiB of output.
      if (produced > size) return "its size differs from the header's";
    } while (z.avail_out == 0 && status != Z_STREAM_END);
    // The Deflate stream ended while bytes of this piece, or later pieces, remain unread.
    if (status == Z_STREAM_END && (z.avail_in > 0 || left > 0))
      return "its Deflate data ends before the entry does";
  }
  // No data at all is an empty entry, whatever its method, as the program
  // takes it.
  if (deflate && packed > 0 && status != Z_STREAM_END) return "its Deflate data is cut short";
  if (produced != size) return "its size differs from the header's";
  if (checkCrc && got != crc) return "CRC mismatch (" + Hex(got) + " against " + Hex(crc) + ")";
  return "";
}

void CheckZipData(const InputFile &file, const ZipInput &zip, unsigned threads,
                  Progress *progress) {
  if (zip.entries.empty()) return;
  DataChecker checker(file, zip, progress);
  // A thread count of 0 means one per processor. The count is capped by kMaxThreads and then by
  // the number of entries, so no thread starts with nothing to take.
  unsigned count = std::min(threads == 0 ? ProcessorCount() : threads, kMaxThreads);
  count = (unsigned)std::min<size_t>(count, zip.entries.size());
  {
    // This thread is one of them.
    std::vector<std::unique_ptr<Thread>> others;
    try {
      for (unsigned i = 1; i < count; ++i)
        others.emplace_back(new Thread(DataChecker::Work, &checker));
      // The calling thread checks entries too, so count threads work in all.
      checker.WorkLoop();
    } catch (...) {
      // Stop makes each started thread return after the entry it holds, instead of running on
      // through the archive.
      checker.Stop();
      throw;  // after the others have been joined
    }
  }
  // Report reads problems_ and failures_ without the lock, so it runs only after the block holding
  // the threads has closed.
  checker.Report();
}

}  // namespace mksfx
