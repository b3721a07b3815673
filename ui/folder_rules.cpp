/*
 * Chooses and checks the destination folder. GetDefaultUnzipFolder tries TMP, then TEMP, then the
 * Windows folder's TEMP sub-folder, and each try refuses a path whose double-byte characters hold
 * a separator byte. ExpandFolderVariables rewrites the global UnzipFolder in place and ends the
 * run through FailFolder on an undefined variable or on overflow. The remaining helpers trim a
 * trailing backslash around current-directory calls.
 */
#include "ui/folder_rules.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

namespace {

// Longest value taken from an environment variable, and longest Windows
// folder (leaves room for "\TEMP").
const unsigned kEnvironmentLimit = kPathSize;
// Below 250, the folder plus a backslash, "TEMP" and the terminator stays within
// kDefaultFolderWorkSize.
const unsigned kWindowsFolderLimit = 250;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

const char kUndefinedVariableText[] =
    "The folder %s names the variable %%%s%%, which is not defined on this system.";
const char kExpandedTooLongText[] = "The folder %s is too long once its variables are replaced.";

// UnzipFolder fills the first %s and name the second; the one-%s text passes 0 for name.
[[noreturn]] void FailFolder(const char *text, const char *name) {
  FormatText(MessageBuffer, kMessageBufferSize, text, UnzipFolder, name);
  FailRun(kExitCannotWrite, MessageBuffer);
}

}  // namespace

bool GetDefaultUnzipFolder(char *dest) {
  char work[kDefaultFolderWorkSize];
  if (!TempFromEnvironment("TMP", work) && !TempFromEnvironment("TEMP", work) &&
      !TempUnderWindows(work))
    return false;
  StripTrailingBackslash(work);
  // Checked after stripping, so dest stays unchanged when the result does not fit.
  if (TextLength(work) >= kPathSize) return false;
  CopyText(dest, work, kPathSize);
  return true;
}

void ExpandFolderVariables() {
  char folder[kPathSize];
  size_t used = 0;
  // "%A%x" reads A as a name; "50%" has no closing "%" and is copied; "%%" copies one "%" and
  // rescans from the second.
  for (const char *p = UnzipFolder; *p;) {
    const char *end = p + 1;
    while (p[0] == '%' && *end && *end != '%') ++end;
    if (p[0] != '%' || !*end || end == p + 1) {
      if (used + 1 >= kPathSize) FailFolder(kExpandedTooLongText, 0);
      folder[used++] = *p++;
      continue;
    }
    char name[kPathSize];
    CopyBytes(name, p + 1, (size_t)(end - p - 1));
    name[end - p - 1] = 0;
    // The value goes straight into folder; a result at least as large as the room left means it
    // did not fit.
    DWORD length = GetEnvironmentVariableA(name, folder + used, (DWORD)(kPathSize - used));
    if (length == 0) FailFolder(kUndefinedVariableText, name);
    if (length >= kPathSize - used) FailFolder(kExpandedTooLongText, 0);
    used += length;
    p = end + 1;
  }
  folder[used] = 0;
  CopyText(UnzipFolder, folder, kPathSize);
}

bool TempFromEnvironment(const char *name, char *work) {
  DWORD length = GetEnvironmentVariableA(name, work, kEnvironmentLimit);
  // A length at or above the limit means the value did not fit.
  if (length == 0 || length >= kEnvironmentLimit) return false;
  return !HasDbcsSeparator(work);
}

bool TempUnderWindows(char *work) {
  UINT length = GetWindowsDirectoryA(work, kWindowsFolderLimit);
  if (length == 0 || length >= kWindowsFolderLimit) return false;
  return EnsureTempFolder(work) && !HasDbcsSeparator(work);
}

bool EnsureTempFolder(char *path) {
  AppendBackslash(path, kDefaultFolderWorkSize);
  AppendText(path, MessageText(MSG_TEMP), kDefaultFolderWorkSize);
  static_assert(kDefaultFolderWorkSize <= kWidePathUnits, "the folder converts whole");
  WCHAR wide[kWidePathUnits];
  WIN32_FIND_DATAW found;
  HANDLE search = FindAnsiPath(path, wide, &found);
  // An empty wide path means there is nothing to create.
  if (search == INVALID_HANDLE_VALUE) return wide[0] && CreateDirectoryW(wide, 0) != 0;
  FindClose(search);
  // A file named TEMP does not count as the folder.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasDbcsSeparator(const char *path) {
  if (!path) return false;
  for (const char *p = path; *p;) {
    const char *next = CharNextA(p);
    if (next <= p) break;
    // A step longer than one byte is a double-byte character.
    if (next - p > 1 && (IsSeparator(p[0]) || IsSeparator(p[1]))) return true;
    p = next;
  }
  return false;
}

void StripTrailingBackslash(char *path) {
  size_t length = TextLength(path);
  // "C:\" and "X\\" keep their backslash; "C:\A\" loses it.
  if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' && path[length - 2] != ':')
    path[length - 1] = 0;
}

char *GetCurrentFolder(char *buffer, unsigned size) {
  DWORD length = GetCurrentDirectoryA(size, buffer);
  if (length == 0 || length >= size) buffer[0] = 0;
  return buffer;
}

int ChangeToFolder(char *path) {
  size_t length = TextLength(path);
  // Lengths of 3 or less keep a root's backslash; it is put back afterwards.
  bool trimmed = length > 3 && path[length - 1] == '\\';
  if (trimmed) path[length - 1] = 0;
  BOOL changed = SetCurrentDirectoryA(path);
  if (trimmed) path[length - 1] = '\\';
  return changed ? 0 : 1;
}
