#include "ui/temp_folder.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/advapi32.h"
#include "platform/kernel32.h"

namespace {

const WCHAR kNamePrefix[] = u"sfx";
const unsigned kRandomBytes = 8;
// A path inside the folder during removal, in the long form: room for what
// the command may have made there, beyond the archive's own paths.
const unsigned kRemovalPathUnits = 1024;

// The folder in the ANSI code page, exactly: false when a character has no
// form there.  The UTF-8 code page has a form for every character but a
// lone surrogate, and refuses the flag and the pointer that ask for an
// exact conversion elsewhere: it takes its own flag instead.
bool ToAnsi(const WCHAR *folder, char *ansi) {
  BOOL lossy = 0;
  bool utf8 = GetACP() == CP_UTF8;
  return WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, folder, -1,
                             ansi, kPathSize, 0, utf8 ? 0 : &lossy) > 0 &&
         !lossy;
}

bool IsDotName(const WCHAR *name) {
  return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

// Removes what the folder at path (length units, in a buffer of
// kRemovalPathUnits) holds, then the folder.
void RemoveTree(WCHAR *path, size_t length, unsigned depth) {
  WIN32_FIND_DATAW found;
  HANDLE search = INVALID_HANDLE_VALUE;
  if (depth < kRemovalDepth && AppendText(path, u"\\*", kRemovalPathUnits))
    search = FindFirstFileW(path, &found);
  path[length] = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (IsDotName(found.cFileName) || !AppendText(path, u"\\", kRemovalPathUnits) ||
          !AppendText(path, found.cFileName, kRemovalPathUnits)) {
        path[length] = 0;
        continue;
      }
      DWORD attributes = found.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
      bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A link goes as a link: never into what it points to.
      if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveTree(path, TextLength(path), depth + 1);
      else if (folder)
        RemoveDirectoryW(path);
      else
        DeleteFileW(path);
      path[length] = 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path);
}

}  // namespace

void MakeTempFolder() {
  WCHAR folder[kPathSize];
  DWORD length = GetTempPathW(kPathSize, folder);
  if (length == 0 || length >= kPathSize) folder[0] = 0;
  size_t base = TextLength(folder);
  for (unsigned attempt = 0; base && attempt < kTempFolderTries; ++attempt) {
    unsigned char random[kRandomBytes];
    folder[base] = 0;
    if (!SystemFunction036(random, sizeof random) ||
        !AppendText(folder, kNamePrefix, kPathSize - 2 * kRandomBytes))
      break;
    WCHAR *digit = folder + TextLength(folder);
    for (unsigned i = 0; i < kRandomBytes; ++i) {
      *digit++ = (WCHAR) "0123456789abcdef"[random[i] >> 4];
      *digit++ = (WCHAR) "0123456789abcdef"[random[i] & 15];
    }
    *digit = 0;
    // Made here and now, or not used: CreateDirectoryW fails for a name
    // that exists.
    if (!CreateDirectoryW(folder, 0)) continue;
    WCHAR shortForm[kPathSize];
    DWORD shortLength = 0;
    if (ToAnsi(folder, UnzipFolder) ||
        ((shortLength = GetShortPathNameW(folder, shortForm, kPathSize)) != 0 &&
         shortLength < kPathSize && ToAnsi(shortForm, UnzipFolder))) {
      CopyText(TempFolder, folder, kPathSize);
      return;
    }
    RemoveDirectoryW(folder);
    break;
  }
  UnzipFolder[0] = 0;
  // The user's temporary folder is named as the system gave it, where it
  // did: the variable's name alone does not tell which folder failed.
  folder[base] = 0;
  ShowEntryName(base ? folder : u"%TEMP%");
  FailRunFormatted(kExitCannotWrite, MSG_CANT_CREATE_FOLDER, CurrentEntryName);
}

void RemoveTempFolder() {
  if (!TempFolder[0]) return;
  // The command ran from the folder, made current: a current folder
  // cannot be removed.  The program ends next; the root will do.
  SetCurrentDirectoryA("\\");
  WCHAR path[kRemovalPathUnits];
  for (unsigned pass = 0; pass < kRemovalPasses; ++pass) {
    if (pass) Sleep(kRemovalRetryDelay);
    if (!PutLongForm(path, kRemovalPathUnits, TempFolder)) break;
    RemoveTree(path, TextLength(path), 0);
    if (!PathExists(TempFolder)) break;
  }
  TempFolder[0] = 0;
}
