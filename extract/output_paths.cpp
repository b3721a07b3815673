#include "extract/output_paths.h"

#include "extract/output_sink.h"
#include "extract/zip_records.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "startup/text.h"

namespace {

// The destination folder, a separator and a 200-byte name always fit.
const unsigned kWorkPathSize = kPathSize + 1 + kMaxNameLength + 8;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The next character of an ANSI text.  In the double-byte code pages a
// trail byte may be 0x5C, which is no separator there, so names are walked
// a character at a time, never a byte at a time.  Never steps past the
// terminator.
const char *NextChar(const char *p) {
  const char *next = CharNextA(p);
  if (next <= p || !p[1]) next = p + 1;
  return next;
}
char *NextChar(char *p) { return (char *)NextChar((const char *)p); }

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
  // The system also reserves COM and LPT with a superscript one, two or
  // three (bytes B9, B2 and B3 in the Western code page).
  unsigned char digit = (unsigned char)word[3];
  bool numbered = (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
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

bool IsSafeEntryName(const char *name) {
  const char *p = name;
  if (IsSeparator(*p)) ++p;  // the one leading separator is dropped
  if (IsSeparator(*p)) return false;
  while (*p) {
    const char *end = p;
    while (*end && !IsSeparator(*end)) {
      if (*end == ':') return false;
      end = NextChar(end);
    }
    if (IsParentName(p, end) || IsDeviceName(p, end)) return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

namespace {

// The destination folder, a separator and the entry name without the one
// leading separator that is dropped (for file and folder entries alike).
// Always fits: see kWorkPathSize.
void ComposeUnderFolder(char *path) {
  path[0] = 0;
  if (UnzipFolder[0]) {
    CopyText(path, UnzipFolder, kWorkPathSize);
    AppendBackslash(path, kWorkPathSize);
  }
  AppendText(path, IsSeparator(EntryPath[0]) ? EntryPath + 1 : EntryPath, kWorkPathSize);
}

}  // namespace

void ComposeOutputPath() {
  char path[kWorkPathSize];
  ComposeUnderFolder(path);
  // A path cut to fit would be another path: refuse it instead.
  if (!CopyText(EntryPath, path, kEntryPathSize))
    FailRunFormatted(MSG_PATH_TOO_LONG, CurrentEntryName);
  for (char *c = EntryPath; *c; ++c)
    if (*c == '/') *c = '\\';
}

void CreateFoldersForPath() {
  char path[kWorkPathSize];
  if (EndsInSeparator(EntryPath))
    ComposeUnderFolder(path);
  else
    CopyText(path, EntryPath, sizeof path);

  if (path[0] && path[1] == ':' && !IsValidDrive(path)) {
    path[1] = 0;
    FailRunFormatted(MSG_BAD_DRIVE, path);
  }

  char *p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    // UNC: the server and share are never created.
    p += 2;
    while (*p && !IsSeparator(*p)) p = NextChar(p);
    if (*p) ++p;
    while (*p && !IsSeparator(*p)) p = NextChar(p);
  }
  if (IsSeparator(*p)) ++p;

  char *end = (char *)BaseName(path);
  while (p < end) {
    while (*p && !IsSeparator(*p)) p = NextChar(p);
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
