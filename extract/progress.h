// The run's report to the main dialog: the progress counters, the meter,
// and the polling of the user interface between output writes, where the
// user may ask to abort.
#pragma once

#include <stdint.h>

// Progress of the current run (the main dialog zeroes them before a run).
extern uint32_t BytesDone;
extern uint32_t LastMeterUpdate;
extern uint32_t FilesUnzipped;
// Files already there that a silent run kept (no overwriting asked for).
extern uint32_t FilesKept;
// The command to run after unzipping was written by this run (its entry
// extracted, not kept).
extern int CommandUnzipped;
extern int MeterShown;

// The meter's position: the share of SfxConfig.TotalSize done, 0..100.
unsigned ProgressPercent();

// Moves the meter (when shown) to the current share and repaints it now.
void UpdateMeter();

// Serves the user interface; true when the user asked for and confirmed
// an abort.
bool PollAbort();
