// KERNEL32: the operations of the system's kernel library that the program
// uses, under their platform names.  The Windows build binds them to the
// system DLL; the host build to platform/host.
#pragma once

#include "platform/win_types.h"

extern "C" {

// Process and module
SFX_IMPORT LPSTR WINAPI GetCommandLineA(void);
SFX_IMPORT HMODULE WINAPI GetModuleHandleA(LPCSTR name);
// Returns the number of characters copied; when the buffer is too small, the path is truncated and
// the result equals size.
SFX_IMPORT DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The noreturn attribute lets callers put nothing after the call, and the host binding must never
// return.
SFX_IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(UINT code);
SFX_IMPORT DWORD WINAPI GetVersion(void);
SFX_IMPORT UINT WINAPI GetACP(void);
SFX_IMPORT UINT WINAPI SetErrorMode(UINT mode);
SFX_IMPORT HMODULE WINAPI LoadLibraryA(LPCSTR name);
SFX_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
SFX_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
SFX_IMPORT UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);

// Text conversion
SFX_IMPORT int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length,
                                          LPWSTR wide, int wideSize);
// A length of -1 converts through the terminator and counts it; a size of 0 only returns the bytes
// needed.
SFX_IMPORT int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length,
                                          LPSTR text, int size, LPCSTR defaultChar,
                                          BOOL *usedDefault);

// Memory
SFX_IMPORT HLOCAL WINAPI LocalAlloc(UINT flags, size_t bytes);
// Returns null on success and the handle itself on failure.
SFX_IMPORT HLOCAL WINAPI LocalFree(HLOCAL memory);
SFX_IMPORT HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes);
// Each GlobalLock is paired with a GlobalUnlock before GlobalFree.
SFX_IMPORT LPVOID WINAPI GlobalLock(HGLOBAL memory);
SFX_IMPORT BOOL WINAPI GlobalUnlock(HGLOBAL memory);
SFX_IMPORT HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

// Files
SFX_IMPORT HFILE WINAPI _lopen(LPCSTR path, int mode);
// Returns the bytes read, fewer at end of file, or HFILE_ERROR on failure.
SFX_IMPORT UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT bytes);
SFX_IMPORT UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes);
SFX_IMPORT LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
SFX_IMPORT HFILE WINAPI _lclose(HFILE file);
// Closes search handles from FindFirstFileW, which do not go to CloseHandle.
SFX_IMPORT BOOL WINAPI FindClose(HANDLE search);
// The output files and folders are made through the UTF-16 calls: a name
// reaches the file system in the form it was checked in.
SFX_IMPORT HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPVOID security,
                                     DWORD disposition, DWORD attributes, HANDLE templateFile);
SFX_IMPORT BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPVOID security);
SFX_IMPORT BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
SFX_IMPORT BOOL WINAPI ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                    DWORD flags, LPVOID exclude, LPVOID reserved);
SFX_IMPORT BOOL WINAPI DeleteFileW(LPCWSTR path);
SFX_IMPORT HANDLE WINAPI FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW *data);
SFX_IMPORT DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
SFX_IMPORT DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
SFX_IMPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);
// Answers one of the DRIVE_ values defined below; the root names a folder with a trailing
// backslash.
SFX_IMPORT UINT WINAPI GetDriveTypeA(LPCSTR root);
SFX_IMPORT BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize,
                                             DWORD *serial, DWORD *maxComponent, DWORD *flags,
                                             LPSTR fsName, DWORD fsNameSize);

// Time
SFX_IMPORT BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, FILETIME *fileTime);
// DOS dates are local time, so DosDateTimeToFileTime's result passes through this before
// SetFileTime, which takes UTC.
SFX_IMPORT BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *local, FILETIME *utc);
// A null pointer leaves that time unchanged.
SFX_IMPORT BOOL WINAPI SetFileTime(HANDLE file, const FILETIME *creation, const FILETIME *access,
                                   const FILETIME *write);

// Environment and programs
SFX_IMPORT DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
SFX_IMPORT UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
// Values above 31 mean success; smaller ones are error codes.
SFX_IMPORT UINT WINAPI WinExec(LPCSTR command, UINT show);
// Returns a pseudo-handle that needs no CloseHandle.
SFX_IMPORT HANDLE WINAPI GetCurrentProcess(void);
// While the process still runs, the code reads STILL_ACTIVE.
SFX_IMPORT BOOL WINAPI GetExitCodeProcess(HANDLE process, DWORD *code);
SFX_IMPORT BOOL WINAPI CloseHandle(HANDLE handle);
SFX_IMPORT HANDLE WINAPI CreateJobObjectW(LPVOID security, LPCWSTR name);
SFX_IMPORT BOOL WINAPI AssignProcessToJobObject(HANDLE job, HANDLE process);
SFX_IMPORT BOOL WINAPI SetInformationJobObject(HANDLE job, int infoClass, LPVOID info, DWORD size);
SFX_IMPORT BOOL WINAPI QueryInformationJobObject(HANDLE job, int infoClass, LPVOID info, DWORD size,
                                                 DWORD *returned);
SFX_IMPORT void WINAPI Sleep(DWORD milliseconds);
// Counts milliseconds since start and wraps after about 49.7 days, so compare differences, not raw
// values.
SFX_IMPORT DWORD WINAPI GetTickCount(void);

// The private temporary folder
SFX_IMPORT DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
// When the buffer is too small, the result is the size needed, terminator included.
SFX_IMPORT DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR shortPath, DWORD size);
// Removes only empty folders.
SFX_IMPORT BOOL WINAPI RemoveDirectoryW(LPCWSTR path);
SFX_IMPORT BOOL WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW *data);
SFX_IMPORT BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *info);

}  // extern "C"

// All bits are set, distinct from a null handle: CreateFileW and FindFirstFileW report failure
// with this value, not with null.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
