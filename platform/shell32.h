// SHELL32: programs started through file associations.  The folder
// browsing functions are bound at run time (startup), not listed here.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT HINSTANCE WINAPI FindExecutableA(LPCSTR file, LPCSTR folder, LPSTR result);
SFX_IMPORT HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR args,
                                          LPCSTR folder, int show);

}  // extern "C"
