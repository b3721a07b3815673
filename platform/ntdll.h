// NTDLL: the system's native layer, for the one file operation the kernel
// library has only from Vista on: setting a file's information through a
// handle already open (SetFileInformationByHandle is this call).  Every NT
// system has it, so the program still starts where the kernel library
// lacks it.
#pragma once

#include "platform/win_types.h"

struct IO_STATUS_BLOCK {
  LONG Status;
  UINT_PTR Information;
};

// What FileBasicInformation sets: times of 0 stay as they are, and so do
// attributes of 0 (FILE_ATTRIBUTE_NORMAL alone clears them all).
struct FILE_BASIC_INFORMATION {
  int64_t CreationTime;
  int64_t LastAccessTime;
  int64_t LastWriteTime;
  int64_t ChangeTime;
  DWORD FileAttributes;
};
static_assert(sizeof(FILE_BASIC_INFORMATION) == 40, "the system's layout: the times aligned");

// A file or folder so marked goes when its last handle is closed: the
// very one the handle was opened on, wherever its name now leads.
struct FILE_DISPOSITION_INFORMATION {
  BYTE DeleteFile;
};

extern "C" {

// Returns 0 on success, a failure status (negative) otherwise.
SFX_IMPORT LONG WINAPI NtSetInformationFile(HANDLE file, IO_STATUS_BLOCK *status, LPVOID info,
                                            DWORD length, int infoClass);

}  // extern "C"

#define FileBasicInformation 4
#define FileDispositionInformation 13
