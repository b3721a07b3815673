// ADVAPI32: the registry read that finds the installed archiver.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG *size);

}  // extern "C"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0L
