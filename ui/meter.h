// The progress meter control ("Meter" window class): a horizontal bar with
// a centred text whose colours invert where the bar covers it.
#pragma once

#include <stddef.h>

#include "base/dialog_ids.h"
#include "platform/win_types.h"

const char kMeterClassName[] = "Meter";

bool RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// "Unzipping %s" with the base name of CurrentEntryName, into dest.
void FormatUnzippingText(char *dest, size_t capacity);

// Create: makes the meter's font, selects it into dc and returns the font
// selected before (none when the font could not be made; nothing is then
// selected).  Restore: selects `font` (what Create returned) back and
// deletes the meter's font that this deselects.
enum MeterFontMode { MeterFontCreate, MeterFontRestore };
HFONT SelectMeterFont(HDC dc, HFONT font, MeterFontMode mode);
