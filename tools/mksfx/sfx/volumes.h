// Spanned output: the archive cut into volumes of at most a given size,
// one volume per disk.  Each disk is written as a folder, OUT-disk1,
// OUT-disk2 ..., holding the disk's volume file and a file .windows-label
// with the label the disk must carry ("PKBACK# 001", ...).
//
// Volume files are named after the program: NAME.EXE or NAME.ZIP.  With
// .EXE names the program NAME.EXE on disk 1 is volume 1 itself (its archive
// data starts at its Zip offset); with .ZIP names every volume, the first
// included, holds only archive data, and the program NAME.EXE stands beside
// NAME.ZIP on disk 1.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_write.h"

namespace mksfx {

// Disk labels carry three digits.
const unsigned kMaxDisks = 999;

struct SetLayout {
  std::string base;        // the folders are base-disk1, base-disk2, ...
  std::string name;        // the program's name without extension
  std::string tempFolder;  // where the files are made before they are renamed
  bool exeNames = false;
};

// The layout for the output path given with -o: dist/setup.exe gives
// dist/setup-disk1/setup.EXE and so on.
SetLayout SetLayoutFor(const std::string &output, bool exeNames);
std::string DiskFolder(const SetLayout &layout, unsigned disk);  // disk from 1
std::string ProgramPath(const SetLayout &layout);
std::string VolumePath(const SetLayout &layout, unsigned disk);
std::string DiskLabel(unsigned disk);

// The volumes of a spanned set.  Records are kept whole on one volume;
// entry data is cut wherever a volume is full.
class SpannedOutput : public ArchiveOutput {
 public:
  // first is volume 1's file, already holding whatever comes before the
  // archive (the program, with .EXE names); it may grow to firstCapacity
  // bytes, every later volume to capacity bytes.
  SpannedOutput(const SetLayout &layout, OutputFile &first, uint32_t firstCapacity,
                uint32_t capacity);

  ZipPosition Position() const override;
  void KeepTogether(size_t count) override;
  void PreferTogether(size_t count) override;
  void Write(const void *data, size_t count) override;
  void Rewrite(ZipPosition at, const void *data, size_t count) override;
  void CutBackTo(ZipPosition at) override;
  using ArchiveOutput::Write;

  unsigned VolumeCount() const { return (unsigned)later_.size() + 1; }
  uint64_t VolumeSize(unsigned disk) const { return File((uint16_t)(disk - 1)).position(); }

  // Makes the disk folders, writes the labels and renames every volume
  // into place, volume 1 last.
  void Commit();

 private:
  OutputFile &File(uint16_t disk) const;
  uint32_t CapacityOf(uint16_t disk) const { return disk == 0 ? firstCapacity_ : capacity_; }
  void NextVolume();

  SetLayout layout_;
  OutputFile &first_;
  std::vector<std::unique_ptr<OutputFile>> later_;  // volumes 2, 3, ...
  uint16_t disk_ = 0;                               // the volume being written
  uint32_t firstCapacity_;
  uint32_t capacity_;
};

}  // namespace mksfx
