// ADVAPI32: the registry read that finds the installed archiver, the
// random generator, and the user the program runs as.
#pragma once

#include "platform/win_types.h"

extern "C" {

SFX_IMPORT LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG *size);
// RtlGenRandom: bytes from the system's random generator.
SFX_IMPORT BYTE WINAPI SystemFunction036(LPVOID buffer, DWORD length);
SFX_IMPORT BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE *token);
SFX_IMPORT BOOL WINAPI GetTokenInformation(HANDLE token, int infoClass, LPVOID info, DWORD size,
                                           DWORD *returned);

}  // extern "C"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0L
#define TOKEN_QUERY 0x0008u
// TOKEN_USER: a pointer to the user's SID (in the same block, after it)
// and its attributes.
#define TokenUser 1
