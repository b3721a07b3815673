#include "ui/meter.h"

#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/output_paths.h"
#include "extract/zip_records.h"
#include "platform/gdi32.h"
#include "platform/user32.h"

namespace {

// The two 16-bit values kept in the window's extra bytes.
const int kRangeWord = 0;
const int kPositionWord = 2;
const int kExtraBytes = 4;

// "Unzipping " followed by the longest base name an entry path can have.
const size_t kMeterTextSize = kEntryPathSize + 32;

LRESULT SetMeterValue(HWND meter, int word, WPARAM value) {
  SetWindowWord(meter, word, (WORD)value);
  InvalidateRect(meter, 0, 0);
  UpdateWindow(meter);
  return 0;
}

LRESULT CreateMeter(HWND meter) {
  SendMessageA(meter, MTR_SETRANGE, 100, 0);
  SendMessageA(meter, MTR_SETPOS, 50, 0);
  return 0;
}

// Draws the text clipped to one part of the meter, filling that part with
// the current background colour.
void DrawMeterPart(HDC dc, int x, int y, const RECT &part, const char *text) {
  ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, text, (UINT)TextLength(text), 0);
}

LRESULT PaintMeter(HWND meter) {
  uint32_t range = (uint32_t)SendMessageA(meter, MTR_GETRANGE, 0, 0);
  uint32_t position = (uint32_t)SendMessageA(meter, MTR_GETPOS, 0, 0);
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[kMeterTextSize];
  FormatUnzippingText(text, sizeof text);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(meter, &paint);
  HFONT previous = SelectMeterFont(dc, 0, MeterFontCreate);
  SetTextAlign(dc, TA_CENTER | TA_TOP);

  RECT client;
  GetClientRect(meter, &client);
  LONG width = client.right > 0 ? client.right : 0;
  LONG height = client.bottom;
  // Both values fit 16 bits, so the product fits 32.  A position beyond the
  // range fills the whole width.
  LONG split = (LONG)((uint32_t)width * position / range);
  if (split > width) split = width;
  RECT filled = {0, 0, split, height};
  RECT remaining = {split, 0, width, height};

  SIZE extent;
  bool measured = GetTextExtentPoint32A(dc, "X", 1, &extent) != 0;
  int x = width / 2;
  // A quarter of the free height: the text sits above the middle.  Without
  // a measurement the text starts at the top.
  int y = measured ? (height - extent.cy) >> 2 : 0;

  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  if (measured) DrawMeterPart(dc, x, y, filled, text);
  SetBkColor(dc, SetTextColor(dc, GetBkColor(dc)));
  DrawMeterPart(dc, x, y, remaining, text);

  SelectMeterFont(dc, previous, MeterFontRestore);
  EndPaint(meter, &paint);
  return 0;
}

}  // namespace

bool RegisterMeterClass(HINSTANCE instance) {
  WNDCLASSA meterClass;
  FillBytes(&meterClass, 0, sizeof meterClass);
  meterClass.style = CS_HREDRAW | CS_VREDRAW;
  meterClass.lpfnWndProc = MeterWndProc;
  meterClass.cbWndExtra = kExtraBytes;
  meterClass.hInstance = instance;
  meterClass.hCursor = LoadCursorA(0, IDC_ARROW);
  meterClass.lpszClassName = kMeterClassName;
  return RegisterClassA(&meterClass) != 0;
}

LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case MTR_SETRANGE:
      return SetMeterValue(meter, kRangeWord, wParam);
    case MTR_GETRANGE:
      return GetWindowWord(meter, kRangeWord);
    case MTR_SETPOS:
      return SetMeterValue(meter, kPositionWord, wParam);
    case MTR_GETPOS:
      return GetWindowWord(meter, kPositionWord);
    case WM_CREATE:
      return CreateMeter(meter);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      return PaintMeter(meter);
  }
  return DefWindowProcA(meter, message, wParam, lParam);
}

void FormatUnzippingText(char *dest, size_t capacity) {
  FormatText(dest, capacity, MessageText(MSG_UNZIPPING), BaseName(CurrentEntryName));
}

HFONT SelectMeterFont(HDC dc, HFONT font, MeterFontMode mode) {
  if (mode == MeterFontRestore) {
    HGDIOBJ meterFont = SelectObject(dc, (HGDIOBJ)font);
    if (meterFont) DeleteObject(meterFont);
    return 0;
  }
  LOGFONTA logFont;
  FillBytes(&logFont, 0, sizeof logFont);
  // A 6-point character height at the display's resolution.
  HDC display = CreateDCA("DISPLAY", 0, 0, 0);
  if (display) {
    logFont.lfHeight = GetDeviceCaps(display, LOGPIXELSY) * -6 / 72;
    DeleteDC(display);
  }
  logFont.lfCharSet = SHIFTJIS_CHARSET;
  CopyText(logFont.lfFaceName, "MS Sans Serif", sizeof logFont.lfFaceName);
  HFONT meterFont = CreateFontIndirectA(&logFont);
  if (!meterFont) return 0;
  return (HFONT)SelectObject(dc, (HGDIOBJ)meterFont);
}
