/*
 * Finds which disk of a spanned set is in the program's drive by reading its volume label, and
 * reopens the archive from that disk's volume file. RequestDisk closes ArchiveFile, then loops,
 * asking the user, until ReadDiskNumber reports the wanted number or the user picks Ignore. It
 * records the disk in CurrentDisk and opens the name VolumeName builds from SfxPath.
 */
#include "extract/spanned.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/kernel32.h"

unsigned CurrentDisk = 1;

namespace {

const unsigned kLabelSize = 32;
const char kLabelPrefix[] = "PKBACK#";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

unsigned ReadDiskNumber(const char *drive) {
  // The system wants the root with its backslash ("X:\").
  char root[4] = {drive[0], ':', '\\', 0};
  char label[kLabelSize];
  FillBytes(label, 0, sizeof label);
  if (!GetVolumeInformationA(root, label, sizeof label, 0, 0, 0, 0, 0)) return kNoDiskNumber;
  // Keeps the label terminated even when the system fills all of its bytes.
  label[kLabelSize - 1] = 0;
  // The label must start with the prefix. The number follows the first space or dot: "PKBACK# 003"
  // stops at the space, skips to the '0', and reads 3.
  for (unsigned i = 0; i < sizeof kLabelPrefix - 1; ++i)
    if (label[i] != kLabelPrefix[i]) return kNoDiskNumber;
  const char *p = label;
  while (*p && *p != ' ' && *p != '.') ++p;
  if (!*p) return kNoDiskNumber;
  while (*p && !IsDigit(*p)) ++p;
  // A separator with no number after it names no disk.
  if (!*p) return kNoDiskNumber;
  unsigned number = 0;
  // Masked to 16 bits so that a long run of digits cannot overflow.
  for (; IsDigit(*p); ++p) number = (number * 10 + (unsigned)(*p - '0')) & 0xFFFF;
  return number;
}

bool VolumeName(char *dest, size_t capacity, const char *programPath, int exeNamed) {
  char name[kPathSize + 8];
  if (!CopyText(name, programPath, sizeof name)) return false;
  // Only a "." in the file's own name starts its extension; without one
  // the extension is added.
  char *dot = 0;
  for (char *p = (char *)BaseName(name); *p; ++p)
    if (*p == '.') dot = p;
  // For example, "A:\SETUP.EXE" asked for as a ".ZIP" volume becomes "A:\SETUP.ZIP".
  if (dot) *dot = 0;
  AppendText(name, exeNamed ? ".EXE" : ".ZIP", sizeof name);
  return CopyText(dest, name, capacity);
}

void RequestDisk(unsigned disk, int exeNamed) {
  disk &= 0xFFFF;
  if (ArchiveFile != HFILE_ERROR) _lclose(ArchiveFile);
  ArchiveFile = HFILE_ERROR;
  char drive[3] = {SfxPath[0], ':', 0};
  char text[kMessageBufferSize];
  for (;;) {
    unsigned found = ReadDiskNumber(drive);
    while (found == kNoDiskNumber) {
      FormatText(text, sizeof text, MessageText(MSG_WRONG_DISK), disk);
      int answer = ShowMessage(text, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
      if (answer == IDABORT) AbortRun();
      // Ignore takes the wanted disk as the one there, while Retry reads the label again.
      found = answer == IDIGNORE ? disk : ReadDiskNumber(drive);
    }
    CurrentDisk = found;
    if (found == disk) break;
    FormatText(text, sizeof text, MessageText(MSG_INSERT_DISK), disk, drive);
    if (!AskOkCancel(text)) AbortRun();
  }
  char volume[kPathSize];
  if (!VolumeName(volume, sizeof volume, SfxPath, exeNamed)) FailHeaderCorrupt();
  ArchiveFile = _lopen(volume, OF_READ | OF_SHARE_DENY_WRITE);
  if (ArchiveFile == HFILE_ERROR) FailHeaderCorrupt();
}
