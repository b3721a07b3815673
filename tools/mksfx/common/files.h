// Files as the builder uses them: inputs read at offsets, and the output
// written under a temporary name beside its final one and renamed into
// place only when complete, so a failed run leaves nothing behind.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mksfx/common/mksfx.h"

namespace mksfx {

// Its reads may come from several threads at once.
class InputFile {
 public:
  explicit InputFile(const std::string &path);
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  const std::string &path() const { return path_; }
  uint64_t size() const { return size_; }
  // Reads exactly count bytes at offset; a short read is a failure that
  // names what was being read.
  void ReadAt(uint64_t offset, void *buffer, size_t count, const char *what) const;
  Bytes ReadBytes(uint64_t offset, size_t count, const char *what) const;
  // Reads up to count bytes at offset; returns how many (0 at the end).
  size_t ReadSome(uint64_t offset, void *buffer, size_t count) const;

 private:
  std::string path_;
  int fd_;
  uint64_t size_;
};

Bytes ReadWholeFile(const std::string &path);

// The start of a temporary output's name: ".mksfx-partial-setup.exe.a8Xk2P"
// is setup.exe being written.
const char kPartialPrefix[] = ".mksfx-partial-";

class OutputFile {
 public:
  // Creates the temporary file in tempFolder, by default path's folder
  // (the final folder may not exist yet; it must be on the same file
  // system).
  explicit OutputFile(const std::string &path, const std::string &tempFolder = "");
  // Removes the temporary file unless Commit ran.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const std::string &path() const { return path_; }
  uint64_t position() const { return position_; }
  void Write(const void *data, size_t count);
  void WriteAt(uint64_t offset, const void *data, size_t count);
  // Cuts the file at offset and continues writing there.
  void TruncateTo(uint64_t offset);
  // Closes the descriptor until the file is written again, so that a set
  // of many volumes does not hold one descriptor per volume.
  void Park();
  // Flushes, gives the file its final mode (executable or not, less the
  // umask) and renames it into place.
  void Commit(bool executable = true);

 private:
  void Reopen();

  std::string path_;
  std::string tempPath_;
  int fd_;
  uint64_t position_ = 0;
  bool committed_ = false;
  size_t pendingSlot_;
};

// Writes a small file whole, under a temporary name renamed into place.
void WriteSmallFile(const std::string &path, const std::string &text);

}  // namespace mksfx
