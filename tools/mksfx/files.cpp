/*
 * Reads input files at given offsets, and writes output to a temporary file beside the target that
 * is renamed into place only by Commit. The temporary's name is copied into a fixed buffer, which
 * a handler for SIGINT, SIGTERM and SIGHUP unlinks. The OutputFile destructor also removes it
 * whenever Commit has not finished. Errors never come back as results: each one ends the run
 * through Fail or FailSystem.
 */
#include "tools/mksfx/files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mksfx {

namespace {

// The temporary output's name, kept where a signal handler can reach it so
// that an interrupted run removes it too.
char PendingOutput[4096];

// After unlinking, the handler restores the default action and raises the signal again, so the
// process still ends the way that signal would end it.
void RemovePendingOutput(int signalNumber) {
  if (PendingOutput[0]) unlink(PendingOutput);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Handlers are installed once per process, by the first OutputFile created.
void WatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, RemovePendingOutput);
}

}  // namespace

InputFile::InputFile(const std::string &path) : path_(path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) FailSystem("cannot open", path);
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    Fail(kExitSystem, path + ": not a regular file");
  }
  size_ = (uint64_t)st.st_size;
}

InputFile::~InputFile() { close(fd_); }

// pread may return fewer bytes than asked for, so this loops. A return of 0 means end of file, so
// the count comes back short only there; EINTR retries the read.
size_t InputFile::ReadSome(uint64_t offset, void *buffer, size_t count) const {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd_, (char *)buffer + done, count - done, (off_t)(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailSystem("cannot read", path_);
    if (got == 0) break;
    done += (size_t)got;
  }
  return done;
}

// A short read here means the file is too short for what it should hold, so it is refused rather
// than reported as a system failure.
void InputFile::ReadAt(uint64_t offset, void *buffer, size_t count, const char *what) const {
  if (ReadSome(offset, buffer, count) != count)
    Fail(kExitRefused, path_ + ": " + what + " runs past the end of the file (at offset " +
                           std::to_string(offset) + ")");
}

Bytes InputFile::ReadBytes(uint64_t offset, size_t count, const char *what) const {
  Bytes b(count);
  if (count) ReadAt(offset, b.data(), count, what);
  return b;
}

Bytes ReadWholeFile(const std::string &path) {
  InputFile file(path);
  if (file.size() > 0x7FFFFFFF) Fail(kExitRefused, path + ": file too large");
  return file.ReadBytes(0, (size_t)file.size(), "file");
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    Fail(kExitUsage, path + ": is a folder; give the output file's name");
  // For example, "out/setup.exe" gets the temporary "out/.setup.exe.XXXXXX", in the same folder so
  // the later rename stays within one file system.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  tempPath_ = folder + "." + base + ".XXXXXX";
  // This check keeps the copy into PendingOutput, terminator included, inside the buffer.
  if (tempPath_.size() >= sizeof PendingOutput) Fail(kExitUsage, path + ": path too long");
  WatchSignals();
  fd_ = mkostemp(&tempPath_[0], O_CLOEXEC);
  if (fd_ < 0) FailSystem("cannot create a file beside", path);
  memcpy(PendingOutput, tempPath_.c_str(), tempPath_.size() + 1);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) {
    unlink(tempPath_.c_str());
    PendingOutput[0] = 0;
  }
}

void OutputFile::WriteAt(uint64_t offset, const void *data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(fd_, (const char *)data + done, count - done, (off_t)(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) FailSystem("cannot write", path_);
    done += (size_t)put;
  }
}

void OutputFile::Write(const void *data, size_t count) {
  WriteAt(position_, data, count);
  position_ += count;
}

void OutputFile::TruncateTo(uint64_t offset) {
  if (ftruncate(fd_, (off_t)offset) != 0) FailSystem("cannot write", path_);
  position_ = offset;
}

void OutputFile::Commit() {
  // The umask can only be read by setting it, so it is set to 0 and restored at once. The output
  // then gets 0777 less the mask, such as 0755 under a mask of 022.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, 0777 & ~mask) != 0 || fsync(fd_) != 0) FailSystem("cannot write", path_);
  // fd_ is cleared before failing so the destructor does not close it a second time; the temporary
  // is still unlinked because committed_ stays false.
  if (close(fd_) != 0) {
    fd_ = -1;
    FailSystem("cannot write", path_);
  }
  fd_ = -1;
  if (rename(tempPath_.c_str(), path_.c_str()) != 0) FailSystem("cannot create", path_);
  committed_ = true;
  // After the rename, the signal handler is left with nothing to unlink.
  PendingOutput[0] = 0;
}

}  // namespace mksfx
