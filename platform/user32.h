// USER32: windows, dialogs, message boxes and text helpers that the
// program uses, under their platform names.
#pragma once

#include "platform/win_types.h"

extern "C" {

// Returns the pressed button as one of the IDOK to IDNO values of win_types.h, or 0 when the box
// cannot be created.
SFX_IMPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
SFX_IMPORT HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
SFX_IMPORT HCURSOR WINAPI SetCursor(HCURSOR cursor);
// Converts length bytes from the OEM code page to the ANSI one; source and destination may be one
// buffer, as the catalogue loader passes them.
SFX_IMPORT BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length);
// Runs a modal dialog from a template in memory rather than from resources; init reaches the
// dialog procedure as the lParam of WM_INITDIALOG, and the call returns the value given to
// EndDialog, or -1 on failure.
SFX_IMPORT INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCVOID dialogTemplate,
                                                  HWND owner, DLGPROC proc, LPARAM init);
SFX_IMPORT BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
SFX_IMPORT LPSTR WINAPI CharNextA(LPCSTR text);
// The result is negative while the key is held down, because its high bit is then set.
SFX_IMPORT short WINAPI GetKeyState(int key);
SFX_IMPORT BOOL WINAPI PeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove);
SFX_IMPORT BOOL WINAPI TranslateMessage(const MSG *message);
SFX_IMPORT LRESULT WINAPI DispatchMessageA(const MSG *message);
// With QS_ALLINPUT as wakeMask, a return of WAIT_OBJECT_0 + count means input is waiting in the
// queue rather than that a handle was signalled; WAIT_TIMEOUT means the time ran out.
SFX_IMPORT DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL all,
                                                  DWORD milliseconds, DWORD wakeMask);
SFX_IMPORT HWND WINAPI GetParent(HWND window);

// Dialog controls
SFX_IMPORT HWND WINAPI GetDlgItem(HWND dialog, int id);
SFX_IMPORT BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
SFX_IMPORT UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
SFX_IMPORT LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                              LPARAM lParam);

// Windows and messages
SFX_IMPORT LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
SFX_IMPORT BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
SFX_IMPORT LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
SFX_IMPORT ATOM WINAPI RegisterClassA(const WNDCLASSA *windowClass);
SFX_IMPORT BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
SFX_IMPORT BOOL WINAPI ShowWindow(HWND window, int show);
SFX_IMPORT BOOL WINAPI EnableWindow(HWND window, BOOL enable);
SFX_IMPORT BOOL WINAPI DestroyWindow(HWND window);
SFX_IMPORT BOOL WINAPI GetWindowRect(HWND window, RECT *rect);
SFX_IMPORT BOOL WINAPI GetClientRect(HWND window, RECT *rect);
SFX_IMPORT BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                                    UINT flags);
SFX_IMPORT int WINAPI GetSystemMetrics(int index);
SFX_IMPORT BOOL WINAPI SetForegroundWindow(HWND window);
SFX_IMPORT HWND WINAPI SetActiveWindow(HWND window);
SFX_IMPORT HWND WINAPI GetLastActivePopup(HWND window);
// offset addresses the window's extra bytes, which its class reserves through cbWndExtra.
SFX_IMPORT WORD WINAPI GetWindowWord(HWND window, int offset);
SFX_IMPORT WORD WINAPI SetWindowWord(HWND window, int offset, WORD value);
// With a null window the id passed is ignored: the returned id names the timer, and KillTimer
// needs that one.
SFX_IMPORT UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
SFX_IMPORT BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

// Painting
SFX_IMPORT BOOL WINAPI InvalidateRect(HWND window, const RECT *rect, BOOL erase);
SFX_IMPORT BOOL WINAPI UpdateWindow(HWND window);
SFX_IMPORT HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT *paint);
SFX_IMPORT BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT *paint);
SFX_IMPORT DWORD WINAPI GetSysColor(int index);

}  // extern "C"

// Window messages
#define WM_CREATE 0x0001
#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
#define WM_GETDLGCODE 0x0087
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400
// wParam carries the control id of the button that becomes the default one.
#define DM_SETDEFID (WM_USER + 1)
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_SETSTYLE 0x00F4
#define EM_LIMITTEXT 0x00C5

#define BS_PUSHBUTTON 0x0
#define BS_DEFPUSHBUTTON 0x1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
// Returned for WM_GETDLGCODE, it makes the dialog manager treat the control as static text.
#define DLGC_STATIC 0x0100
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// SetWindowPos flags are OR-ed; with SWP_NOSIZE the cx and cy arguments are ignored, so a window
// can be moved without being resized.
#define SWP_NOSIZE 0x0001
#define SWP_NOACTIVATE 0x0010

#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define VK_SHIFT 0x10
