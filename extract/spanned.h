// Disk changes of archives spanned over several removable disks.
#pragma once

// The number of the disk whose volume ArchiveFile is (1 = the first).
extern unsigned CurrentDisk;

// Makes sure disk `disk` of the set is in the drive and reopens ArchiveFile
// from its volume (named after the program, ".EXE" or ".ZIP").
void RequestDisk(unsigned disk, int exeNamed);
