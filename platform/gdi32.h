// GDI32: fonts and drawing used by the program.
#pragma once

#include "platform/win_types.h"

extern "C" {

// Each function acts on the device context it is given; the font, colours and alignment set on it
// apply to later ExtTextOutA calls.
SFX_IMPORT HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font);
SFX_IMPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
SFX_IMPORT HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
SFX_IMPORT HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void *mode);
SFX_IMPORT BOOL WINAPI DeleteDC(HDC dc);
SFX_IMPORT int WINAPI GetDeviceCaps(HDC dc, int index);
SFX_IMPORT COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
SFX_IMPORT COLORREF WINAPI GetBkColor(HDC dc);
SFX_IMPORT COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
SFX_IMPORT UINT WINAPI SetTextAlign(HDC dc, UINT align);
SFX_IMPORT BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE *size);
SFX_IMPORT BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect,
                                   LPCSTR text, UINT length, const int *dx);

}  // extern "C"

// The GetDeviceCaps index for the device's dots per logical inch, counted vertically.
#define LOGPIXELSY 90
// A LOGFONTA character set.
#define SHIFTJIS_CHARSET 128
// SetTextAlign flags: the point given to ExtTextOutA is the top of the text, and its centre
// horizontally with TA_CENTER.
#define TA_TOP 0
#define TA_CENTER 6
// ExtTextOutA options: ETO_OPAQUE fills the rectangle with the background colour, and ETO_CLIPPED
// clips the text to that rectangle.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
