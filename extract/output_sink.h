// The output side of entry extraction: the file being written and the
// 2 KiB staging sink that the stored copy and the decoder fill.
//
// Contract for every producer: store a byte at SinkCursor, advance
// SinkCursor and SinkCount together, and call FlushSink exactly when
// SinkCount reaches kPieceSize (so SinkCount never exceeds it).
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

extern HFILE OutputFile;

extern unsigned char *SinkCursor;  // where the next byte goes
extern int32_t SinkCount;          // bytes staged since the last flush
extern int MemoryMode;             // decoding a resource into memory

// What FlushSink does with a full piece (SinkCount bytes at SinkBuffer)
// outside MemoryMode, before the sink starts over: the extraction's file
// side (CRC, progress, write, poll).  None passes nothing on.
extern void (*SinkPieceWriter)();

// Passes the staged piece on.  In MemoryMode only SinkCount starts over and
// SinkCursor runs on, so the bytes land contiguously in the caller's block;
// otherwise the piece goes to SinkPieceWriter and SinkCursor returns to the
// start of SinkBuffer.
void FlushSink();
