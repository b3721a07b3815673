// Host backend of GDI32: one device context whose state is kept, fonts as
// tokens, and every text output recorded.
#include "platform/gdi32.h"

#include "platform/host/host_backend.h"

extern "C" {

// A font handle is 0x5000 plus the number of fonts made so far, so the first is 0x5001 and the
// second 0x5002.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font) {
  if (Host.failCreateFont) return nullptr;
  Host.createdFonts.push_back(*font);
  return (HFONT)(uintptr_t)(0x5000 + Host.createdFonts.size());
}

// Every handle passed is recorded and reported as deleted, whether or not it was created here.
BOOL WINAPI DeleteObject(HGDIOBJ object) {
  Host.deletedObjects.push_back(object);
  return 1;
}

// Selecting null changes nothing and returns null. Otherwise the previous font is returned, which
// is the context's own font the first time.
HGDIOBJ WINAPI SelectObject(HDC, HGDIOBJ object) {
  if (!object) return nullptr;
  HGDIOBJ previous = Host.selectedFont;
  Host.selectedFont = object;
  return previous;
}

// One fixed handle is returned whatever is asked for.
HDC WINAPI CreateDCA(LPCSTR, LPCSTR, LPCSTR, const void *) { return (HDC)(uintptr_t)0x6100; }
BOOL WINAPI DeleteDC(HDC) { return 1; }

// Only LOGPIXELSY has an answer; every other index gives 0.
int WINAPI GetDeviceCaps(HDC, int index) { return index == LOGPIXELSY ? Host.logPixelsY : 0; }

COLORREF WINAPI SetBkColor(HDC, COLORREF colour) {
  COLORREF previous = Host.dcBackground;
  Host.dcBackground = colour;
  return previous;
}

COLORREF WINAPI GetBkColor(HDC) { return Host.dcBackground; }

COLORREF WINAPI SetTextColor(HDC, COLORREF colour) {
  COLORREF previous = Host.dcForeground;
  Host.dcForeground = colour;
  return previous;
}

UINT WINAPI SetTextAlign(HDC, UINT align) {
  UINT previous = Host.dcAlign;
  Host.dcAlign = align;
  return previous;
}

// Every text measures the same Host.textExtent, whatever its length.
BOOL WINAPI GetTextExtentPoint32A(HDC, LPCSTR, int, SIZE *size) {
  if (Host.failTextExtent) return 0;
  *size = Host.textExtent;
  return 1;
}

BOOL WINAPI ExtTextOutA(HDC, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length,
                        const int *) {
  HostTextOut out;
  out.x = x;
  out.y = y;
  out.options = options;
  // A null rectangle is recorded as all zeros.
  out.rect = rect ? *rect : RECT{0, 0, 0, 0};
  out.text.assign(text, length);
  out.background = Host.dcBackground;
  out.foreground = Host.dcForeground;
  out.align = Host.dcAlign;
  out.font = Host.selectedFont;
  Host.textOuts.push_back(out);
  return 1;
}

}  // extern "C"
