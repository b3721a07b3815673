// SHELL32: programs started through file associations.  The folder
// browsing functions are bound at run time (startup); their types are
// here.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info);

}  // extern "C"

typedef HRESULT(WINAPI *SHGetMallocProc)(IMalloc **allocator);
typedef ITEMIDLIST *(WINAPI *SHBrowseForFolderProc)(BROWSEINFOA *info);
typedef BOOL(WINAPI *SHGetPathFromIDListProc)(const ITEMIDLIST *list, LPSTR path);

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_RETURNFSANCESTORS 0x0008
#define SE_ERR_NOASSOC 31
#define SE_ERR_FNF 2
