#include "extract/output_paths.h"

#include "base/messages.h"
#include "base/name_rules.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/progress.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

namespace {

// The destination folder, a separator and a 200-byte name always fit.
const unsigned kWorkPathSize = kPathSize + 1 + kMaxNameLength + 8;

template <typename C>
bool IsSeparator(C c) {
  return c == '\\' || c == '/';
}

// The next character of an ANSI text.  In the double-byte code pages a
// trail byte may be 0x5C, which is no separator there, so names are walked
// a character at a time, never a byte at a time.  Never steps past the
// terminator.
const char *NextChar(const char *p) {
  const char *next = CharNextA(p);
  if (next <= p || !p[1]) next = p + 1;
  return next;
}

}  // namespace

const char *BaseName(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; p = NextChar(p))
    if (p != path && IsSeparator(*p)) base = p + 1;
  return base;
}

bool EndsInSeparator(const char *path) {
  const char *last = 0;
  for (const char *p = path; *p; p = NextChar(p)) last = p;
  return last && IsSeparator(*last);
}

void AppendBackslash(char *path, size_t capacity) {
  if (!path[0] || !EndsInSeparator(path)) AppendText(path, "\\", capacity);
}

bool EndsInSeparator(const WCHAR *path) {
  size_t length = TextLength(path);
  return length && IsSeparator(path[length - 1]);
}

void AppendBackslash(WCHAR *path, size_t capacity) {
  if (!path[0] || !EndsInSeparator(path)) AppendText(path, u"\\", capacity);
}

bool IsSafeEntryName(const WCHAR *name) {
  return EntryNameFault(name, TextLength(name)) == NameFault::None;
}

namespace {

// The destination folder, a separator and the entry name without the one
// leading separator that is dropped (for file and folder entries alike).
// Always fits: see kWorkPathSize.  The folder comes from the ANSI code
// page, as the system's byte calls would take it.
void ComposeUnderFolder(WCHAR *path) {
  path[0] = 0;
  if (UnzipFolder[0]) {
    int units = MultiByteToWideChar(CP_ACP, 0, UnzipFolder, -1, path, kPathSize);
    if (units <= 0) FailRunFormatted(kExitCannotWrite, MSG_PATH_TOO_LONG, CurrentEntryName);
    AppendBackslash(path, kWorkPathSize);
  }
  const WCHAR *name = WideEntryPath;
  AppendText(path, IsSeparator(name[0]) ? name + 1 : name, kWorkPathSize);
}

// The deepest folder of the last path made ready: every folder on the way
// to it was made or found in this run.  Entries come folder by folder, so
// only the folders beyond it are looked for, not every folder of every
// path again.
WCHAR KnownFolder[kWorkPathSize];

// True when the folder path[0..length) is KnownFolder or one on its way.
bool IsKnownFolder(const WCHAR *path, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (path[i] != KnownFolder[i]) return false;
  return KnownFolder[length] == 0 || KnownFolder[length] == '\\';
}

}  // namespace

DWORD FoundAttributes(const WCHAR *path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return kNotFound;
  FindClose(search);
  return found.dwFileAttributes;
}

bool PathExists(const WCHAR *path) { return FoundAttributes(path) != kNotFound; }

void ShowEntryName(const WCHAR *path) {
  // The UTF-8 code page takes no flags.
  if (!WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, CurrentEntryName, kShownNameSize,
                           0, 0) &&
      !WideCharToMultiByte(CP_ACP, 0, path, -1, CurrentEntryName, kShownNameSize, 0, 0))
    CurrentEntryName[0] = 0;
}

void ComposeOutputPath() {
  WCHAR path[kWorkPathSize];
  ComposeUnderFolder(path);
  // A path cut to fit would be another path: refuse it instead.
  if (!CopyText(WideEntryPath, path, kEntryPathSize))
    FailRunFormatted(kExitCannotWrite, MSG_PATH_TOO_LONG, CurrentEntryName);
  for (WCHAR *c = WideEntryPath; *c; ++c)
    if (*c == '/') *c = '\\';
}

void CreateFoldersForPath() {
  WCHAR path[kWorkPathSize];
  if (EndsInSeparator(WideEntryPath))
    ComposeUnderFolder(path);
  else
    CopyText(path, WideEntryPath, kWorkPathSize);

  // Entry names hold no ":", so only the destination can name a drive.
  if (UnzipFolder[0] && UnzipFolder[1] == ':' && !IsValidDrive(UnzipFolder)) {
    char letter[2] = {UnzipFolder[0], 0};
    FailRunFormatted(kExitCannotWrite, MSG_BAD_DRIVE, letter);
  }

  WCHAR *p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    // UNC: the server and share are never created.
    p += 2;
    while (*p && !IsSeparator(*p)) ++p;
    if (*p) ++p;
    while (*p && !IsSeparator(*p)) ++p;
  }
  if (IsSeparator(*p)) ++p;

  // Every folder that ends in a separator; the file's own name does not.
  WCHAR *last = 0;
  for (; *p; ++p) {
    if (!IsSeparator(*p)) continue;
    *p = 0;
    bool bareDrive = path[1] == ':' && path[2] == 0;
    if (!bareDrive && !IsKnownFolder(path, (size_t)(p - path)) && !PathExists(path) &&
        !CreateDirectoryW(path, 0)) {
      ShowEntryName(path);
      FailRunFormatted(kExitCannotWrite, MSG_CANT_CREATE_FOLDER, CurrentEntryName);
    }
    *p = '\\';
    last = p;
  }
  if (last) {
    *last = 0;
    CopyText(KnownFolder, path, kWorkPathSize);
  }
}

void ForgetKnownFolders() { KnownFolder[0] = 0; }

bool ConfirmOverwrite() {
  if (OverwriteSilently || !PathExists(WideEntryPath)) return true;
  // Nobody to ask: the file already there stays, and the exit code says so.
  if (SilentMode) {
    ++FilesKept;
    return false;
  }
  if (MeterShown) UpdateMeter();
  ShowEntryName(WideEntryPath);
  FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_OVERWRITE), CurrentEntryName);
  int answer = ShowMessage(MessageBuffer, MB_YESNOCANCEL);
  if (answer == IDCANCEL) CancelRun();
  return answer == IDYES;
}

namespace {

// The long form's start: "\\?\" alone before a drive's path, all of it
// before a server's ("\\server\share" less its first "\").
const WCHAR kLongPrefix[] = u"\\\\?\\UNC";
static_assert(sizeof kLongPrefix / sizeof(WCHAR) + kEntryPathSize + kReplacementNameUnits <=
                  kLongPathUnits,
              "a temporary file's path in the long form fits");

}  // namespace

bool PutLongForm(WCHAR *out, size_t capacity, const WCHAR *path) {
  bool unc = path[0] == '\\' && path[1] == '\\';
  bool longForm =
      unc ? path[2] != '?' && path[2] != '.' : path[0] && path[1] == ':' && path[2] == '\\';
  for (const WCHAR *c = path + 2; longForm; ++c) {
    WCHAR before = c[-1];
    if (*c == '/' || ((*c == '\\' || !*c) && (before == '\\' || before == '.' || before == ' ')))
      longForm = false;
    if (!*c) break;
  }
  CopyText(out, kLongPrefix, longForm ? (unc ? 8 : 5) : 1);
  return AppendText(out, path + (longForm && unc), capacity);
}

HFILE CreateNewFile(const WCHAR *path) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : (HFILE)(intptr_t)file;
}

bool IsValidDrive(const char *path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

HANDLE FindAnsiPath(const char *path, WCHAR (&wide)[kWidePathUnits], WIN32_FIND_DATAW *found) {
  static_assert(kPathSize <= kWidePathUnits, "the program's paths convert whole");
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, (int)kWidePathUnits)) {
    wide[0] = 0;
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstFileW(wide, found);
}
