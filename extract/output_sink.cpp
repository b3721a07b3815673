#include "extract/output_sink.h"

#include "startup/startup.h"

HFILE OutputFile = HFILE_ERROR;

unsigned char *SinkCursor = SinkBuffer;
int32_t SinkCount;
int MemoryMode;
void (*SinkPieceWriter)();

void FlushSink() {
  if (!MemoryMode) {
    if (SinkPieceWriter) SinkPieceWriter();
    SinkCursor = SinkBuffer;
  }
  SinkCount = 0;
}
