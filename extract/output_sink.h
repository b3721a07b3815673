// One file entry turned into one file: the 2 KiB staging sink that the
// stored copy and the decoder fill (the decoder through its DecodedOutput,
// which this module provides), its flush into the output file with the CRC
// and the progress counters, the file's time and the CRC check.
#pragma once

#include <stdint.h>

#include "extract/input_stream.h"
#include "extract/output_paths.h"
#include "platform/win_types.h"

extern unsigned char SinkBuffer[kIoBufferSize];

// Contract for every producer: store a byte at SinkCursor, advance
// SinkCursor and SinkCount together, and call FlushSink exactly when
// SinkCount reaches kPieceSize (so SinkCount never exceeds it).
extern unsigned char *SinkCursor;  // where the next byte goes
extern int32_t SinkCount;          // bytes staged since the last flush
extern int MemoryMode;             // decoding a resource into memory
extern unsigned char *SinkLimit;   // in MemoryMode: the end of the caller's block

// What FlushSink does with a full piece (SinkCount bytes at SinkBuffer)
// outside MemoryMode, before the sink starts over: WriteSinkPiece (CRC,
// progress, write, poll) unless a test puts its own recorder here.  None
// passes nothing on.
extern void (*SinkPieceWriter)();
void WriteSinkPiece();

extern HFILE OutputFile;

// Passes the staged piece on.  In MemoryMode only SinkCount starts over and
// SinkCursor runs on, so the bytes land contiguously in the caller's block;
// otherwise the piece goes to SinkPieceWriter and SinkCursor returns to the
// start of SinkBuffer.
void FlushSink();

// Returns only when a write of SinkCount bytes was complete and the user
// did not ask to abort.
void CheckWrite(UINT written);

// The decoder's output: the bytes go into the sink, flushed whenever a
// piece is full.
void DecodedOutput(const unsigned char *bytes, unsigned count);

// Decodes one Deflate stream from the input stream into the sink; returns
// the decoder's result and leaves the input stream after the stream.
int DecodeInput();

// Decodes one raw Deflate stream in memory into dest, a block of capacity
// bytes; output beyond it is dropped.
void DecodeResource(const void *source, uint32_t length, void *dest, uint32_t capacity);

// Extracts the current entry to the output path.  A file already there is
// replaced only by a whole, verified one: the entry is written beside it
// to a temporary file, which takes the old file's place at the end.
void ExtractEntry();
void CreateOutputFile();
void SetEntryFileTime();

// While an entry replaces a file: the temporary file it is written to, in
// the long form; empty otherwise.
extern WCHAR ReplacementPath[kLongPathUnits];

// After a failure or an abort (the output file closed): removes the
// temporary file of a replacement, so the file it was to replace stays as
// it was.  A new file the run was writing stays.
void DiscardReplacement();

// Shows "Unzipping <name>" in the status line unless the meter is shown.
void ShowEntryStatus();
