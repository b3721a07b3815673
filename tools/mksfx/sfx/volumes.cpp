/*
 * Lays out and writes the volumes of a spanned set. SetLayoutFor turns the output path into
 * "<base>-diskN/<name>.EXE or .ZIP", the same names FindVolumes searches when reading a set back.
 * SpannedOutput writes the archive across these volumes: the given first file, then a new
 * OutputFile for each later disk, each up to its capacity. Records can be kept on one volume,
 * positions rewritten, and output cut back. Commit creates each disk folder with its label file
 * and then commits the volumes, the first one last.
 */
#include "tools/mksfx/sfx/volumes.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/mksfx/common/portable.h"

namespace mksfx {

SetLayout SetLayoutFor(const std::string &output, bool exeNames) {
  SetLayout layout;
  // Example: "out/setup.exe" gives tempFolder "out", name "setup" and base "out/setup".
  // "/setup.exe" has an empty folder part, which becomes "/".
  size_t slash = LastSeparator(output);
  std::string file = slash == std::string::npos ? output : output.substr(slash + 1);
  layout.tempFolder = slash == std::string::npos ? "." : output.substr(0, slash);
  if (layout.tempFolder.empty()) layout.tempFolder = "/";
  size_t dot = file.rfind('.');
  // A name that starts with its only dot, such as ".setup", keeps the whole name.
  layout.name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  // base is the output path without its extension.
  layout.base = output.substr(0, output.size() - (file.size() - layout.name.size()));
  layout.exeNames = exeNames;
  return layout;
}

std::string DiskFolder(const SetLayout &layout, unsigned disk) {
  // Disk numbers count from 1, so disk 1 is "out/setup-disk1".
  return layout.base + "-disk" + std::to_string(disk);
}

// The program reopens its volumes by its own name with the extension
// replaced, spelt in capitals; the names are written that way so that a
// file system that tells case apart finds them too.
std::string ProgramPath(const SetLayout &layout) {
  return DiskFolder(layout, 1) + "/" + layout.name + ".EXE";
}

std::string VolumePath(const SetLayout &layout, unsigned disk) {
  return DiskFolder(layout, disk) + "/" + layout.name + (layout.exeNames ? ".EXE" : ".ZIP");
}

std::string DiskLabel(unsigned disk) {
  std::string digits = std::to_string(disk);
  // The number is zero-padded to three digits: disk 7 gives "PKBACK# 007", and disk 123 gives
  // "PKBACK# 123".
  return "PKBACK# " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

SpannedOutput::SpannedOutput(const SetLayout &layout, OutputFile &first, uint32_t firstCapacity,
                             uint32_t capacity)
    : layout_(layout), first_(first), firstCapacity_(firstCapacity), capacity_(capacity) {}

OutputFile &SpannedOutput::File(uint16_t disk) const {
  // disk_ counts from 0: disk 0 is the given first file, and disk d is later_[d - 1].
  return disk == 0 ? first_ : *later_[disk - 1];
}

ZipPosition SpannedOutput::Position() const {
  ZipPosition p;
  p.disk = disk_;
  p.offset = (uint32_t)File(disk_).position();
  return p;
}

void SpannedOutput::NextVolume() {
  // The limit keeps every disk number within the three digits of the label.
  if (VolumeCount() >= kMaxDisks)
    Fail(kExitRefused, "the archive needs more than " + std::to_string(kMaxDisks) +
                           " disks (a disk label holds three digits); give a larger "
                           "--volume-size");
  File(disk_).Park();
  ++disk_;
  // Volume paths count disks from 1, hence disk_ + 1.
  later_.emplace_back(new OutputFile(VolumePath(layout_, disk_ + 1u), layout_.tempFolder));
}

void SpannedOutput::KeepTogether(size_t count) {
  // A record that fits in what is left of the current volume stays there.
  if (File(disk_).position() + count <= CapacityOf(disk_)) return;
  // The record must fit on a fresh volume; the comparison uses the later volumes' capacity, not
  // the first one's.
  if (count > capacity_)
    Fail(kExitRefused, "a Zip record of " + std::to_string(count) +
                           " bytes does not fit on a volume of " + std::to_string(capacity_) +
                           " bytes; give a larger --volume-size");
  NextVolume();
}

void SpannedOutput::PreferTogether(size_t count) {
  // Unlike KeepTogether, a record too big even for a fresh volume is simply split by Write, with
  // no failure.
  if (File(disk_).position() + count > CapacityOf(disk_) && count <= capacity_) NextVolume();
}

void SpannedOutput::Write(const void *data, size_t count) {
  const uint8_t *p = (const uint8_t *)data;
  while (count > 0) {
    // A full volume opens the next one, and writing then continues there, so one write may span
    // several volumes.
    uint64_t room = CapacityOf(disk_) - File(disk_).position();
    if (room == 0) {
      NextVolume();
      continue;
    }
    size_t piece = (size_t)std::min<uint64_t>(room, count);
    File(disk_).Write(p, piece);
    p += piece;
    count -= piece;
  }
}

void SpannedOutput::Rewrite(ZipPosition at, const void *data, size_t count) {
  const uint8_t *p = (const uint8_t *)data;
  uint16_t disk = at.disk;
  uint64_t offset = at.offset;
  while (count > 0) {
    // A rewrite may run from an earlier volume into later ones, continuing at offset 0 of each,
    // but never past the current volume.
    if (disk > disk_) Fail(kExitSystem, "internal error: a rewrite past the written volumes");
    uint64_t room = CapacityOf(disk) - offset;
    size_t piece = (size_t)std::min<uint64_t>(room, count);
    File(disk).WriteAt(offset, p, piece);
    // Volumes other than the current one are parked again after the rewrite.
    if (disk != disk_) File(disk).Park();
    p += piece;
    count -= piece;
    ++disk;
    offset = 0;
  }
}

void SpannedOutput::CutBackTo(ZipPosition at) {
  // later_ holds disks 1 through n at indexes 0 through n-1, so resizing to at.disk keeps exactly
  // the disks up to at's.
  later_.resize(at.disk);  // removes the volumes after at's
  disk_ = at.disk;
  File(disk_).TruncateTo(at.offset);
}

void SpannedOutput::Commit() {
  for (unsigned disk = 1; disk <= VolumeCount(); ++disk) {
    std::string folder = DiskFolder(layout_, disk);
    struct stat st;
    // An existing directory is accepted; any other failure to create the folder stops the run.
    if (!MakeFolder(folder) &&
        !(errno == EEXIST && StatPath(folder, &st) == 0 && S_ISDIR(st.st_mode)))
      FailSystem("cannot create the folder", folder);
    WriteSmallFile(folder + "/.windows-label", DiskLabel(disk));
  }
  // The later volumes are committed first, and the first file last, with the flag that says
  // whether it is the program.
  for (std::unique_ptr<OutputFile> &volume : later_) volume->Commit(false);
  first_.Commit(layout_.exeNames);  // with .EXE names, the program
}

}  // namespace mksfx
