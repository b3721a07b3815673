/*
 * Decodes the message catalogue into a zeroed scratch block, fails as header-corrupt when the
 * decoder overwrote the two guard bytes at the block's end, converts the text before the main
 * dialog's template from the OEM to the ANSI code page, and copies all but the guards into a
 * movable global block that Catalogue points at. ReleaseCatalogue frees that block and clears both
 * pointers, and does nothing when none is held.
 */
#include "startup/load_catalogue.h"

#include "base/catalogue.h"
#include "base/messages.h"
#include "base/text.h"
#include "extract/output_sink.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

namespace {
HGLOBAL CatalogueHandle;
const unsigned kGuardOffset = kCatalogueBlockSize - kCatalogueGuardSize;
}  // namespace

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
