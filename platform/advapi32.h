// ADVAPI32: the registry read that finds the installed archiver.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG *size);
// RtlGenRandom: bytes from the system's random generator.
SFX_IMPORT BYTE WINAPI SystemFunction036(LPVOID buffer, DWORD length);

}  // extern "C"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0L
