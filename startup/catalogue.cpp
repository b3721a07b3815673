#include "startup/catalogue.h"

#include "platform/kernel32.h"
#include "platform/user32.h"
#include "startup/messages.h"
#include "startup/text.h"

extern const unsigned kPlainCatalogueSize;
extern const unsigned char PlainCatalogue[];

unsigned char *Catalogue;

namespace {
HGLOBAL CatalogueHandle;
const unsigned kGuardOffset = kCatalogueBlockSize - 2;
}  // namespace

void LoadCatalogue() {
  unsigned char *work = (unsigned char *)LocalAlloc(LPTR, kCatalogueBlockSize);
  if (!work) FailHeaderCorrupt();
  work[kGuardOffset] = 0xDE;
  work[kGuardOffset + 1] = 0xAD;
  // Until the decoder is in, the catalogue is kept uncompressed.
  if (kPlainCatalogueSize <= kGuardOffset) CopyBytes(work, PlainCatalogue, kPlainCatalogueSize);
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
