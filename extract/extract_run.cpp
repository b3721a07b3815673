// TEMPORARY stand-in until the extraction run lands: a run that finds
// nothing to do.  The declarations in extract_run.h are the real interface.
#include "extract/extract_run.h"

#include "startup/text.h"

int RunActive;
uint32_t BytesDone;
uint32_t LastMeterUpdate;
uint32_t FilesUnzipped;
int MeterShown;
char CurrentEntryName[kEntryPathSize];

int RunExtraction() { return 0; }

bool PollAbort() { return false; }

const char *BaseName(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

void AppendBackslash(char *path) {
  size_t length = TextLength(path);
  if (length == 0 || (path[length - 1] != '\\' && path[length - 1] != '/')) {
    path[length] = '\\';
    path[length + 1] = 0;
  }
}
