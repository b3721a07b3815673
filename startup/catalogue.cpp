/*
 * Inflates the compressed catalogue into a zeroed work block and checks two guard bytes at its end
 * to catch output that filled the block. It then converts the texts from the OEM code page and
 * copies the result into a locked global block, which Catalogue points at until ReleaseCatalogue.
 */
#include "startup/catalogue.h"

#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "inflate/inflate.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "startup/text.h"

extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];

unsigned char *Catalogue;

namespace {
HGLOBAL CatalogueHandle;
const unsigned kGuardOffset = kCatalogueBlockSize - 2;
}  // namespace

// Points the shared sink at dest for this one decode, with MemoryMode set. Afterwards it puts the
// sink back on SinkBuffer and clears the input, so later file extraction starts from its usual
// state.
void DecodeResource(const void *source, uint32_t length, void *dest, uint32_t capacity) {
  SetMemoryInput(source, length);
  SinkCursor = (unsigned char *)dest;
  SinkLimit = SinkCursor + capacity;
  SinkCount = 0;
  MemoryMode = 1;
  DecodeStream();
  MemoryMode = 0;
  SinkCursor = SinkBuffer;
  SinkCount = 0;
  SetMemoryInput(0, 0);
}

void LoadCatalogue() {
  unsigned char *work = (unsigned char *)LocalAlloc(LPTR, kCatalogueBlockSize);
  if (!work) FailHeaderCorrupt();
  work[kGuardOffset] = 0xDE;
  work[kGuardOffset + 1] = 0xAD;
  DecodeResource(CompressedCatalogue, kCompressedCatalogueSize, work, kCatalogueBlockSize);
  if (work[kGuardOffset] != 0xDE || work[kGuardOffset + 1] != 0xAD) {
    LocalFree(work);
    FailHeaderCorrupt();
  }
  // Only the texts before entry 52 are converted; the dialog template after them stays as raw
  // bytes.
  OemToCharBuffA((LPCSTR)work, (LPSTR)work, CatalogueOffsets[MSG_MAIN_DIALOG]);
  CatalogueHandle = GlobalAlloc(GHND, kCatalogueBlockSize);
  Catalogue = CatalogueHandle ? (unsigned char *)GlobalLock(CatalogueHandle) : 0;
  if (!Catalogue) {
    LocalFree(work);
    FailHeaderCorrupt();
  }
  CopyBytes(Catalogue, work, kGuardOffset);  // the guards stay behind: the rest is zero
  LocalFree(work);
}

void ReleaseCatalogue() {
  if (!CatalogueHandle) return;
  GlobalUnlock(CatalogueHandle);
  GlobalFree(CatalogueHandle);
  CatalogueHandle = 0;
  Catalogue = 0;
}
