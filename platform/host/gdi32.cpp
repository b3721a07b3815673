// Host backend of GDI32: fonts are tokens; nothing is drawn.
#include "platform/gdi32.h"

#include "platform/host/host_backend.h"

extern "C" {

HFONT WINAPI CreateFontIndirectA(const LOGFONTA *) {
  static int font;
  return (HFONT)&font;
}

BOOL WINAPI DeleteObject(HGDIOBJ) { return 1; }

}  // extern "C"
