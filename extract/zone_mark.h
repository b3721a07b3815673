// The Mark of the Web: Windows records that a file came from the Internet
// in a "Zone.Identifier" stream beside its data.  A self-extractor that
// carries the mark gives every file it writes the same zone, so that what
// a download held is still treated as downloaded (SmartScreen checks a
// program before it runs, Office opens a document in Protected View)
// rather than losing the warning by being unpacked.
#pragma once

#include "platform/win_types.h"

// How much of the program's own stream is read.  The zone comes in the
// first lines; what may follow (the addresses the download came from) can
// be long and is not needed.
const unsigned kZoneTextSize = 1024;

// The zone passed on: 3 (Internet) or 4 (Restricted sites); 0 = none.
extern int ProgramZone;

// Sets ProgramZone from the stream of the program's own file (SfxPath),
// unless the builder set FlagNoMarkOfTheWeb.  Any other zone, no stream,
// or a text that does not plainly name zone 3 or 4 passes nothing on.
void ReadProgramZone();

// Gives the file at path a stream holding ProgramZone and nothing else:
// no address of the original download.  A file system without streams
// (FAT, some network shares) or any other failure is ignored: the mark
// never stops an extraction.
void MarkOutputFile(const WCHAR *path);
