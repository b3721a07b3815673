// USER32: windows, dialogs, message boxes and text helpers that the
// program uses, under their platform names.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
SFX_IMPORT HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
SFX_IMPORT HCURSOR WINAPI SetCursor(HCURSOR cursor);
SFX_IMPORT BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length);
SFX_IMPORT INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCVOID dialogTemplate,
                                                  HWND owner, DLGPROC proc, LPARAM init);
SFX_IMPORT BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
SFX_IMPORT LPSTR WINAPI CharNextA(LPCSTR text);
SFX_IMPORT short WINAPI GetKeyState(int key);

}  // extern "C"
