// Disk changes of archives spanned over several removable disks.
#pragma once

// Makes sure disk `disk` of the set is in the drive and reopens ArchiveFile
// from its volume (named after the program, ".EXE" or ".ZIP").
void RequestDisk(unsigned disk, int exeNamed);
