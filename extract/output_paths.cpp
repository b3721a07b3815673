#include "extract/output_paths.h"

#include "extract/output_sink.h"
#include "extract/zip_records.h"
#include "platform/kernel32.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "startup/text.h"

namespace {

// The destination folder, a separator and a 200-byte name always fit.
const unsigned kWorkPathSize = kPathSize + 1 + kMaxNameLength + 8;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// A component (begin..end) naming a device: CON, PRN, AUX, NUL, COM1-9 or
// LPT1-9, alone or before an extension, trailing spaces ignored.
bool IsDeviceName(const char *begin, const char *end) {
  const char *stem = begin;
  while (stem < end && *stem != '.') ++stem;
  while (stem > begin && stem[-1] == ' ') --stem;
  size_t length = (size_t)(stem - begin);
  char word[5] = {0};
  if (length < 3 || length > 4) return false;
  for (size_t i = 0; i < length; ++i) word[i] = UpperCase(begin[i]);
  if (length == 3)
    return SameText(word, "CON") || SameText(word, "PRN") || SameText(word, "AUX") ||
           SameText(word, "NUL");
  bool numbered = word[3] >= '1' && word[3] <= '9';
  word[3] = 0;
  return numbered && (SameText(word, "COM") || SameText(word, "LPT"));
}

// A component of dots and spaces with at least two dots is the parent
// folder once the system has dropped trailing dots and spaces.
bool IsParentName(const char *begin, const char *end) {
  int dots = 0;
  for (const char *p = begin; p < end; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

}  // namespace

const char *BaseName(const char *path) {
  size_t length = TextLength(path);
  for (size_t i = length; i > 1; --i)
    if (IsSeparator(path[i - 1])) return path + i;
  return path;
}

void AppendBackslash(char *path, size_t capacity) {
  size_t length = TextLength(path);
  if (length == 0 || !IsSeparator(path[length - 1])) AppendText(path, "\\", capacity);
}

bool IsSafeEntryName(const char *name) {
  const char *p = name;
  if (IsSeparator(*p)) ++p;  // the one leading separator is dropped
  if (IsSeparator(*p)) return false;
  while (*p) {
    const char *end = p;
    while (*end && !IsSeparator(*end)) {
      if (*end == ':') return false;
      ++end;
    }
    if (IsParentName(p, end) || IsDeviceName(p, end)) return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

void ComposeOutputPath() {
  if (UnzipFolder[0]) {
    char path[kWorkPathSize];
    CopyText(path, UnzipFolder, sizeof path);
    AppendBackslash(path, sizeof path);
    const char *name = IsSeparator(EntryPath[0]) ? EntryPath + 1 : EntryPath;
    AppendText(path, name, sizeof path);
    // A path cut to fit would be another path: refuse it instead.
    if (!CopyText(EntryPath, path, kEntryPathSize))
      FailRunFormatted(MSG_PATH_TOO_LONG, CurrentEntryName);
  }
  for (char *c = EntryPath; *c; ++c)
    if (*c == '/') *c = '\\';
}

void CreateFoldersForPath() {
  char path[kWorkPathSize];
  size_t entryLength = TextLength(EntryPath);
  if (entryLength > 0 && IsSeparator(EntryPath[entryLength - 1])) {
    CopyText(path, UnzipFolder, sizeof path);
    size_t length = TextLength(path);
    if (length > 0 && !IsSeparator(path[length - 1])) AppendText(path, "\\", sizeof path);
    AppendText(path, EntryPath, sizeof path);
  } else {
    CopyText(path, EntryPath, sizeof path);
  }

  if (path[0] && path[1] == ':' && !IsValidDrive(path)) {
    path[1] = 0;
    FailRunFormatted(MSG_BAD_DRIVE, path);
  }

  char *p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    // UNC: the server and share are never created.
    p += 2;
    while (*p && !IsSeparator(*p)) ++p;
    if (*p) ++p;
    while (*p && !IsSeparator(*p)) ++p;
  }
  if (IsSeparator(*p)) ++p;

  char *end = (char *)BaseName(path);
  while (p < end) {
    while (*p && !IsSeparator(*p)) ++p;
    if (!*p) break;
    *p = 0;
    bool bareDrive = path[1] == ':' && path[2] == 0;
    if (!bareDrive && !PathExists(path) && !CreateFolder(path))
      FailRunFormatted(MSG_CANT_CREATE_FOLDER, path);
    *p++ = '\\';
  }
}

bool ConfirmOverwrite() {
  if (OverwriteSilently || !PathExists(EntryPath)) return true;
  if (MeterShown) UpdateMeter();
  CopyText(CurrentEntryName, EntryPath, kEntryPathSize);
  FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_OVERWRITE), CurrentEntryName);
  int answer = ShowMessage(MessageBuffer, MB_YESNOCANCEL);
  if (answer == IDCANCEL) Unwind(kAbortCancelled);
  return answer == IDYES;
}

bool IsValidDrive(const char *path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

bool PathExists(const char *path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool CreateFolder(const char *path) { return CreateDirectoryA(path, 0) != 0; }
