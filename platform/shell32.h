// SHELL32: programs started through file associations.  The folder
// browsing functions are bound at run time (startup); their types are
// here.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT HINSTANCE WINAPI FindExecutableA(LPCSTR file, LPCSTR folder, LPSTR result);
SFX_IMPORT HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR args,
                                          LPCSTR folder, int show);

}  // extern "C"

typedef HRESULT(WINAPI *SHGetMallocProc)(IMalloc **allocator);
typedef ITEMIDLIST *(WINAPI *SHBrowseForFolderProc)(BROWSEINFOA *info);
typedef BOOL(WINAPI *SHGetPathFromIDListProc)(const ITEMIDLIST *list, LPSTR path);

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_RETURNFSANCESTORS 0x0008
#define SE_ERR_NOASSOC 31
