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
SFX_IMPORT BOOL WINAPI PeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove);
SFX_IMPORT BOOL WINAPI TranslateMessage(const MSG *message);
SFX_IMPORT LRESULT WINAPI DispatchMessageA(const MSG *message);
SFX_IMPORT HWND WINAPI GetParent(HWND window);
SFX_IMPORT HWND WINAPI GetDlgItem(HWND dialog, int id);
SFX_IMPORT LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                              LPARAM lParam);
SFX_IMPORT BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
SFX_IMPORT BOOL WINAPI InvalidateRect(HWND window, const RECT *rect, BOOL erase);
SFX_IMPORT BOOL WINAPI UpdateWindow(HWND window);

}  // extern "C"
