// Archives spanned over several removable disks: each disk carries a
// "PKBACK# nnn" volume label and one volume file named after the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The number of the disk whose volume ArchiveFile is (1 = the first).
extern unsigned CurrentDisk;

const unsigned kNoDiskNumber = 0xFFFF;

// Makes sure disk `disk` of the set is in the drive the program was started
// from, asking the user to change disks, and reopens ArchiveFile from its
// volume (the program's name with ".EXE" or ".ZIP").  Unwinds when the user
// gives up or the volume cannot be opened.
void RequestDisk(unsigned disk, int exeNamed);

// The disk number in the volume label of drive ("X:"), or kNoDiskNumber.
unsigned ReadDiskNumber(const char *drive);

// The volume file's name for the program path: the extension replaced by
// ".EXE" or ".ZIP" (added when the file name has none).  False when it
// does not fit capacity bytes.
bool VolumeName(char *dest, size_t capacity, const char *programPath, int exeNamed);
