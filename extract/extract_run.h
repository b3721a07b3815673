// One extraction run, its abort polling, and the progress state the main
// dialog prepares before a run and reads during it.
#pragma once

#include <stdint.h>

// One pass over the whole archive; returns the AbortCode (0 when the run
// completed).
int RunExtraction();

// True when the user asked for and confirmed an abort.
bool PollAbort();

// True from the start to the end of RunExtraction.
extern int RunActive;

// Progress of the current run.
extern uint32_t BytesDone;        // decoded bytes passed on by full flushes
extern uint32_t LastMeterUpdate;  // BytesDone at the last meter update
extern uint32_t FilesUnzipped;    // file entries extracted
extern int MeterShown;            // the meter has replaced the status line

// The entry being processed: its name as stored, then its output path.
const unsigned kEntryPathSize = 264;
extern char CurrentEntryName[kEntryPathSize];

// The part of path after its last backslash or slash.
const char *BaseName(const char *path);

// Appends a backslash unless path is non-empty and already ends in a slash
// or backslash.  path must have room for one more byte.
void AppendBackslash(char *path);
