/*
 * Inputs are opened once, checked to be regular files, and read at explicit offsets, so readers
 * share no file position; a read that comes up short fails with a message naming what was being
 * read. Outputs are written to a hidden temporary file beside the final path, or in a given
 * folder, and only Commit renames it into place; otherwise the destructor unlinks it. Each
 * temporary name is also recorded in a fixed table, which a handler for SIGINT, SIGTERM and SIGHUP
 * walks to unlink the files before raising the signal again. Park closes the descriptor between
 * writes, and every write, truncate or commit reopens it first.
 */
#include "tools/mksfx/common/files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "tools/mksfx/common/portable.h"

namespace mksfx {

namespace {

// The temporary outputs' names, kept where a signal handler can reach them
// so that an interrupted run removes them too.  A slot is set before the
// file exists and cleared once it is renamed or removed.
const size_t kMaxPending = 1100;  // a set of 999 volumes, the program, a label
// Each entry is a strdup'd path or null; volatile so that the handler reads the pointer as it is
// at that moment.
char *volatile PendingOutput[kMaxPending];

// Takes the first free slot, so slots freed by DropPending are reused, and returns the index its
// owner later passes to DropPending; with all 1100 in use the build fails rather than leave a file
// untracked.
size_t AddPending(const std::string &path) {
  for (size_t i = 0; i < kMaxPending; ++i)
    if (!PendingOutput[i]) {
      PendingOutput[i] = strdup(path.c_str());
      if (!PendingOutput[i]) throw std::bad_alloc();
      return i;
    }
  Fail(kExitSystem, "too many output files at once");
}

// The slot is cleared before the name is freed, so a signal arriving between the two steps never
// finds a freed name.
void DropPending(size_t slot) {
  char *name = PendingOutput[slot];
  PendingOutput[slot] = nullptr;
  free(name);
}

// Runs as the signal handler: after unlinking every recorded name it restores the default action
// and raises the signal again, so the process ends as that signal would have ended it.
void RemovePendingOutput(int signalNumber) {
  for (size_t i = 0; i < kMaxPending; ++i)
    if (PendingOutput[i]) unlink(PendingOutput[i]);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The flag makes the handlers go in once per process, on the first OutputFile created.
void WatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM}) signal(s, RemovePendingOutput);
#ifdef SIGHUP
  signal(SIGHUP, RemovePendingOutput);
#endif
}

}  // namespace

InputFile::InputFile(const std::string &path) : path_(path) {
  fd_ = open(path.c_str(), kOpenRead);
  if (fd_ < 0) FailSystem("cannot open", path);
  struct stat st;
  // A folder or device is refused, and size_ comes from the same fstat, so it is the size at
  // opening.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    Fail(kExitSystem, path + ": not a regular file");
  }
  size_ = (uint64_t)st.st_size;
}

InputFile::~InputFile() { close(fd_); }

// A positional read may return fewer bytes than asked, so it loops; EINTR retries and a zero
// return stops, so the result is below count only at the end of the file.
size_t InputFile::ReadSome(uint64_t offset, void *buffer, size_t count) const {
  size_t done = 0;
  while (done < count) {
    long long got = ReadAtOffset(fd_, (char *)buffer + done, count - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailSystem("cannot read", path_);
    if (got == 0) break;
    done += (size_t)got;
  }
  return done;
}

// For example, 50 bytes at offset 100 of a 120-byte file gives 20 bytes and a kExitRefused
// failure.
void InputFile::ReadAt(uint64_t offset, void *buffer, size_t count, const char *what) const {
  if (ReadSome(offset, buffer, count) != count)
    Fail(kExitRefused, path_ + ": " + what + " runs past the end of the file (at offset " +
                           std::to_string(offset) + ")");
}

Bytes InputFile::ReadBytes(uint64_t offset, size_t count, const char *what) const {
  Bytes b(count);
  // With count 0 no read is made, so an empty result comes back even for an offset past the end.
  if (count) ReadAt(offset, b.data(), count, what);
  return b;
}

Bytes ReadWholeFile(const std::string &path) {
  InputFile file(path);
  // Files larger than 0x7FFFFFFF bytes are refused before a buffer is allocated for them.
  if (file.size() > 0x7FFFFFFF) Fail(kExitRefused, path + ": file too large");
  return file.ReadBytes(0, (size_t)file.size(), "file");
}

OutputFile::OutputFile(const std::string &path, const std::string &tempFolder) : path_(path) {
  struct stat st;
  if (StatPath(path, &st) == 0 && S_ISDIR(st.st_mode))
    Fail(kExitUsage, path + ": is a folder; give the output file's name");
  size_t slash = LastSeparator(path);
  // The final folder with its trailing separator, or empty for a bare name, which puts the
  // temporary in the current folder.
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // tempFolder replaces only the folder; the base name still comes from path.
  if (!tempFolder.empty()) folder = tempFolder + "/";
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Hidden, and named for what it is: a build killed where no handler
  // runs (SIGKILL, a crash, a power cut) leaves this file, and whoever
  // finds it can tell that it is an unfinished output, safe to delete.
  tempPath_ = folder + kPartialPrefix + base + ".XXXXXX";
  WatchSignals();
  // The slot holds the template until mkostemp has filled in the name.
  pendingSlot_ = AddPending(tempPath_);
  fd_ = CreateTempFile(tempPath_);
  if (fd_ < 0) {
    // errno is saved because the free in DropPending may change it, and FailSystem reports it.
    int error = errno;
    DropPending(pendingSlot_);
    errno = error;
    if (tempFolder.empty()) FailSystem("cannot create a file beside", path);
    FailSystem("cannot create a file in", tempFolder);
  }
  // The created name is as long as the template, so it fits the slot's buffer and the handler now
  // sees the real name.
  memcpy(PendingOutput[pendingSlot_], tempPath_.c_str(), tempPath_.size() + 1);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) {
    unlink(tempPath_.c_str());
    DropPending(pendingSlot_);
  }
}

// A failed close is reported as a write failure; fd_ is reset first so that the destructor does
// not close it again.
void OutputFile::Park() {
  if (fd_ < 0) return;
  if (close(fd_) != 0) {
    fd_ = -1;
    FailSystem("cannot write", path_);
  }
  fd_ = -1;
}

void OutputFile::Reopen() {
  if (fd_ >= 0) return;
  // Opened by name without creating or truncating, so the data already written stays and writing
  // carries on from it.
  fd_ = open(tempPath_.c_str(), kOpenReadWrite);
  if (fd_ < 0) FailSystem("cannot write", path_);
}

// Writing at an offset leaves position_ alone; only Write and TruncateTo move it.
void OutputFile::WriteAt(uint64_t offset, const void *data, size_t count) {
  Reopen();
  size_t done = 0;
  while (done < count) {
    long long put = WriteAtOffset(fd_, (const char *)data + done, count - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    // A zero return counts as a failure too, so the loop cannot spin without progress.
    if (put <= 0) FailSystem("cannot write", path_);
    done += (size_t)put;
  }
}

void OutputFile::Write(const void *data, size_t count) {
  WriteAt(position_, data, count);
  position_ += count;
}

void OutputFile::TruncateTo(uint64_t offset) {
  Reopen();
  if (!TruncateFile(fd_, offset)) FailSystem("cannot write", path_);
  position_ = offset;
}

// Mode and sync come before close, and close before rename, so the final name only ever shows
// complete, flushed data; committed_ is set only after the rename succeeds, so after a failure the
// destructor still unlinks the temporary.
void OutputFile::Commit(bool executable) {
  Reopen();
  if (!SetNewFileMode(fd_, executable) || !SyncFile(fd_)) FailSystem("cannot write", path_);
  if (close(fd_) != 0) {
    fd_ = -1;
    FailSystem("cannot write", path_);
  }
  fd_ = -1;
  if (!MoveIntoPlace(tempPath_, path_)) FailSystem("cannot create", path_);
  committed_ = true;
  DropPending(pendingSlot_);
}

void WriteSmallFile(const std::string &path, const std::string &text) {
  // The temporary goes beside path, and Commit(false) gives the result a non-executable mode.
  OutputFile file(path);
  file.Write(text.data(), text.size());
  file.Commit(false);
}

}  // namespace mksfx
