// One file entry turned into one file: the 2 KiB staging sink that the
// stored copy and the decoder fill, its flush into the output file with the
// CRC and the progress counters, the file's time and the CRC check.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

extern unsigned char *SinkCursor;
extern int32_t SinkCount;  // bytes staged since the last flush, 0..2048
extern int MemoryMode;     // decoding a resource into memory: flushes only count

extern HFILE OutputFile;

// Progress of the current run (the main dialog zeroes them before a run).
extern uint32_t BytesDone;
extern uint32_t LastMeterUpdate;
extern uint32_t FilesUnzipped;
extern int MeterShown;

// Passes the staged bytes on; producers call it when SinkCount is 2048.
void FlushSink();

// Returns only when a write of SinkCount bytes was complete and the user
// did not ask to abort.
void CheckWrite(UINT written);

void ExtractEntry();
void CreateOutputFile();
void SetEntryFileTime();

// The meter's position: the share of SfxConfig.TotalSize done, 0..100.
unsigned ProgressPercent();

// Moves the meter (when shown) to the current share and repaints it now.
void UpdateMeter();

// Shows "Unzipping <name>" in the status line unless the meter is shown.
void ShowEntryStatus();
