// GDI32: fonts and drawing used by the program.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font);
SFX_IMPORT BOOL WINAPI DeleteObject(HGDIOBJ object);

}  // extern "C"
