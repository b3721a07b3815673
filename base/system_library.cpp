/*
 * Loads a library by its full path under the system folder.
 */
#include "base/system_library.h"

#include "base/sfx_config.h"
#include "base/text.h"
#include "platform/kernel32.h"

HMODULE LoadSystemLibrary(const char *name) {
  char path[kPathSize + 16];
  UINT length = GetSystemDirectoryA(path, kPathSize);
  // Zero means failure, and kPathSize or more means the folder did not fit; both give 0.
  if (length == 0 || length >= kPathSize) return 0;
  AppendText(path, "\\", sizeof path);
  if (!AppendText(path, name, sizeof path)) return 0;
  return LoadLibraryA(path);
}
