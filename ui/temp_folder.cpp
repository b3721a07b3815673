#include "ui/temp_folder.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/advapi32.h"
#include "platform/kernel32.h"
#include "platform/ntdll.h"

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

// The folder's security descriptor, self-relative: a header, then the one
// list of who may do what (its DACL), which lets SYSTEM, the
// Administrators and the user the program runs as do anything, passes
// itself on to everything made inside, and takes nothing from the
// temporary folder around it.  Nobody else can list, add or change
// anything there, even where that temporary folder is one users share
// (C:\Windows\Temp of a program run as SYSTEM).
const BYTE kSecurityStart[] = {
    // Revision 1; control: self-relative, DACL protected, DACL present; no
    // owner, group or SACL (the creator's own are taken); the DACL at 20.
    1, 0, 0x04, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,
    // The DACL: revision 2, its size (set when the user's part is known),
    // three entries.
    2, 0, 0, 0, 3, 0, 0, 0,
    // Each entry: allowed (0), passed on to files and folders (3), its size,
    // all access to a file or folder (0x1F01FF), then whom it names: here
    // SYSTEM (S-1-5-18), the Administrators (S-1-5-32-544), and the user,
    // whose SID is put after the entry's start.
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,                 //
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  //
    0, 3, 0, 0, 0xFF, 0x01, 0x1F, 0};
const unsigned kAclAt = 20, kAceStartSize = 8;
const unsigned kUserAceAt = sizeof kSecurityStart - kAceStartSize;
// A SID: revision, count of parts, authority (6 bytes), at most 15 parts.
const unsigned kSidMaxParts = 15, kSidMaxSize = 8 + 4 * kSidMaxParts;
const unsigned kSecuritySize = sizeof kSecurityStart + kSidMaxSize;
static_assert(kSecuritySize - kAclAt < 256, "the DACL's size fits its low byte");

// Fills security (kSecuritySize bytes) with the folder's descriptor.
// False when the user the program runs as cannot be had.
bool MakeFolderSecurity(BYTE *security) {
  HANDLE token;
  // TOKEN_USER: the SID's address and attributes, then the SID.
  void *user[4 + kSidMaxSize / sizeof(void *)];
  DWORD size;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  const BYTE *sid = (const BYTE *)user[0];
  if (!known || sid[1] > kSidMaxParts) return false;
  unsigned sidSize = 8 + 4 * sid[1];
  CopyBytes(security, kSecurityStart, sizeof kSecurityStart);
  CopyBytes(security + sizeof kSecurityStart, sid, sidSize);
  security[kUserAceAt + 2] = (BYTE)(kAceStartSize + sidSize);
  security[kAclAt + 2] = (BYTE)(sizeof kSecurityStart - kAclAt + sidSize);
  return true;
}

// Opens what path names itself, a link or junction too, never what it
// points to, for access, and tells its attributes; none when either
// fails.  Others may read and write it meanwhile, never delete or rename
// it.
HANDLE OpenItem(const WCHAR *path, DWORD access, DWORD *attributes) {
  HANDLE item =
      CreateFileW(path, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
  BY_HANDLE_FILE_INFORMATION info;
  if (item == INVALID_HANDLE_VALUE) return item;
  if (GetFileInformationByHandle(item, &info)) {
    *attributes = info.dwFileAttributes;
    return item;
  }
  CloseHandle(item);
  return INVALID_HANDLE_VALUE;
}

// Removes what path (length units, in a buffer of kRemovalPathUnits)
// names: a folder with everything in it, anything else (a file, a link,
// a junction) as itself.  listed: its attributes as the search of its
// folder reported them.  Each is opened as itself, told apart by that
// handle and deleted through a handle, so that a name swapped for a link
// in between cannot take a delete or the walk elsewhere.  A folder is held
// open while what it holds is removed by paths through it, so no part of
// those paths can become a link meanwhile; held without asking to delete
// it, which would keep the search of it out, and opened again for that.
void RemoveItem(WCHAR *path, size_t length, unsigned depth, DWORD listed) {
  DWORD attributes;
  HANDLE item = OpenItem(path, 0, &attributes);
  if (item == INVALID_HANDLE_VALUE) return;
  WIN32_FIND_DATAW found;
  HANDLE search = INVALID_HANDLE_VALUE;
  // A folder is entered only where the handle and the search both found
  // one and neither a link: under wine the handle reaches what a link to
  // a folder points to, and the search alone tells it.
  if ((attributes & listed & FILE_ATTRIBUTE_DIRECTORY) &&
      !((attributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT) && depth < kRemovalDepth &&
      AppendText(path, u"\\*", kRemovalPathUnits))
    search = FindFirstFileW(path, &found);
  path[length] = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!IsDotName(found.cFileName) && AppendText(path, u"\\", kRemovalPathUnits) &&
          AppendText(path, found.cFileName, kRemovalPathUnits))
        RemoveItem(path, TextLength(path), depth + 1, found.dwFileAttributes);
      path[length] = 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  CloseHandle(item);
  // Whatever the name holds now goes as itself: a folder only when empty.
  item = OpenItem(path, DELETE | FILE_WRITE_ATTRIBUTES, &attributes);
  if (item == INVALID_HANDLE_VALUE) return;
  IO_STATUS_BLOCK status;
  // The system refuses to delete what is read-only.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFORMATION basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    NtSetInformationFile(item, &status, &basic, sizeof basic, FileBasicInformation);
  }
  FILE_DISPOSITION_INFORMATION disposition = {1};
  NtSetInformationFile(item, &status, &disposition, sizeof disposition, FileDispositionInformation);
  CloseHandle(item);
}

}  // namespace

void MakeTempFolder() {
  WCHAR folder[kPathSize];
  DWORD length = GetTempPathW(kPathSize, folder);
  if (length == 0 || length >= kPathSize) folder[0] = 0;
  size_t base = TextLength(folder);
  BYTE descriptor[kSecuritySize];
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, 0};
  bool secured = MakeFolderSecurity(descriptor);
  for (unsigned attempt = 0; secured && base && attempt < kTempFolderTries; ++attempt) {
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
    if (!CreateDirectoryW(folder, &security)) continue;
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
    RemoveItem(path, TextLength(path), 0, FILE_ATTRIBUTE_DIRECTORY);
    if (!PathExists(TempFolder)) break;
  }
  TempFolder[0] = 0;
}
