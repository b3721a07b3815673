#include "startup/startup.h"

#include "base/catalogue.h"
#include "base/crc32.h"
#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/system_library.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "extract/output_sink.h"
#include "extract/spanned.h"
#include "extract/zone_mark.h"
#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "startup/archive_open.h"
#include "startup/load_catalogue.h"
#include "ui/folder_rules.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "ui/temp_folder.h"

namespace {

// The dialog font for the ANSI code pages that need one.
const LOGFONTA kCodePageLogFont = {
    14, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0x12, 2, 2, "Helv",
};

bool NeedsCodePageFont(UINT codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
         codePage == 950;
}

// System libraries are loaded from the system folder only, never from the
// folder the program was started in (often a download folder).
void RestrictLibrarySearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
  const DWORD kSearchSystem32 = 0x800;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  SetDefaultDllDirectoriesProc restrict =
      (SetDefaultDllDirectoriesProc)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (restrict) restrict(kSearchSystem32);
}

void BindShellFunctions() {
  ShellLibrary = LoadSystemLibrary("Shell32.dll");
  ShellBrowseForFolder = ShellGetMalloc = ShellGetPathFromIDList = 0;
  if (!ShellLibrary) return;
  ShellBrowseForFolder = GetProcAddress(ShellLibrary, "SHBrowseForFolder");
  ShellGetMalloc = GetProcAddress(ShellLibrary, "SHGetMalloc");
  ShellGetPathFromIDList = GetProcAddress(ShellLibrary, "SHGetPathFromIDList");
}

// The program's own full path into dest (capacity bytes); empty when the
// system gives none or it does not fit.
void GetProgramPath(char *dest, DWORD capacity) {
  DWORD length = GetModuleFileNameA(ProgramInstance, dest, capacity);
  if (length == 0 || length >= capacity) dest[0] = 0;
  dest[capacity - 1] = 0;
}

void MakeProgramFolderCurrent() {
  char path[512];
  GetProgramPath(path, sizeof path);
  if (!path[0]) return;
  // The folder ends at the last separator, found by characters: in the
  // double-byte code pages a trail byte may be 0x5C.
  char *base = (char *)BaseName(path);
  if (base == path) return;
  base[-1] = 0;
  SetCurrentDirectoryA(path);
}

bool HasInfoSwitch(const char *tail) {
  for (const char *p = tail; *p; ++p)
    if (p[0] == '-' && p[1] == 'i' && p[2] == 'n' && p[3] == 'f' && p[4] == 'o') return true;
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Spellings, each ending in a zero, the list in an empty one.
const char kSilentWords[] = "-silent\0/silent\0/S\0";
const char kHelpWords[] = "/?\0-?\0--help\0";
const char kInfoWord[] = "-info\0";

}  // namespace

char *FindSwitchWord(char *tail, const char *words, bool anyCase) {
  bool quoted = false;
  unsigned backslashes = 0;
  for (char *p = tail; *p; ++p) {
    // Outside quotes, after a blank: a word starts.  (A blank before it
    // was outside quotes too: only a quote changes that.)
    if (!quoted && !IsBlank(*p) && (p == tail || IsBlank(p[-1]))) {
      for (const char *word = words; *word; word += TextLength(word) + 1) {
        size_t i = 0;
        while (word[i] && (anyCase ? (p[i] | 0x20) == (word[i] | 0x20) : p[i] == word[i])) ++i;
        if (!word[i] && (!p[i] || IsBlank(p[i]))) return p;
      }
    }
    if (*p == '"' && !(backslashes & 1)) quoted = !quoted;
    backslashes = *p == '\\' ? backslashes + 1 : 0;
  }
  return 0;
}

bool TakeSilentSwitch(LPSTR tail) {
  char *word = FindSwitchWord(tail, kSilentWords, true);
  if (!word) return false;
  while (*word && !IsBlank(*word)) *word++ = ' ';
  return true;
}

namespace {

bool StartsWith(const char *text, const char *prefix) {
  while (*prefix)
    if (*text++ != *prefix++) return false;
  return true;
}

// Shows the optional start message; false when the user declined to go on.
// A silent run shows none: whoever started it silently has accepted it.
bool ShowStartMessage() {
  if (!StartMessage || SilentMode) return true;
  const char *caption = HasFlag(FlagTitle) && TitleText[0] ? TitleText : kCaption;
  UINT buttons = MB_OK;
  if (HasFlag(FlagStartButtons)) buttons = HasFlag(FlagStartOkCancel) ? MB_OKCANCEL : MB_YESNO;
  int answer = MessageBoxA(0, StartMessage, caption, buttons | MB_TASKMODAL);
  // A box with OK alone offers no way to decline: closing it goes on, also
  // where the system answers IDCANCEL for its close box or Esc (wine does).
  if (buttons != MB_OK && (answer == IDNO || answer == IDCANCEL)) return false;
  LocalFree(StartMessage);
  StartMessage = 0;
  return true;
}

// The main dialog, or the progress window that shows an unattended run
// in its place: one procedure runs both.
void RunMainDialogFromCatalogue() {
  HGLOBAL block = GlobalAlloc(GHND, kTemplateCopySize);
  void *copy = block ? GlobalLock(block) : 0;
  if (!copy) {
    ExitCode = kExitNoMemory;
  } else {
    CopyBytes(copy, MessageText(ProgressOnly ? MSG_PROGRESS_DIALOG : MSG_MAIN_DIALOG),
              kTemplateCopySize);
    DialogBoxIndirectParamA(ProgramInstance, copy, 0, MainDialogProc, 0);
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
}

void ReleaseStartup() {
  RemoveTempFolder();
  ReleaseArchive();
  ReleaseCatalogue();
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = 0;
  if (CodePageFont) DeleteObject((HGDIOBJ)CodePageFont);
  CodePageFont = 0;
  if (ShellLibrary) FreeLibrary(ShellLibrary);
  ShellLibrary = 0;
}

}  // namespace

LPSTR CommandTail(LPSTR commandLine) {
  char terminator = commandLine[0] == '"' ? '"' : ' ';
  if (!commandLine[0]) return commandLine;
  LPSTR p = commandLine + 1;
  while (*p && *p != terminator) ++p;
  if (*p == terminator) ++p;
  return p;
}

extern "C" void WINAPI ProgramEntry() {
  LPSTR tail = CommandTail(GetCommandLineA());
  int code = StartupSequence(GetModuleHandleA(0), tail);
  ForgetPassword();  // every way out of start-up passes here
  ExitProcess((UINT)code);
}

int StartupSequence(HINSTANCE instance, LPSTR tail) {
  ProgramInstance = instance;
  MainDialogWindow = 0;
  AbortCode = kAbortNone;
  ExitCode = kExitOk;
  // Known before anything could show a message.
  SilentMode = TakeSilentSwitch(tail) || HasFlag(FlagSilent);
  RestrictLibrarySearch();

  // The dialog font of the code pages that need one, and the cursors.
  CodePageFont = NeedsCodePageFont(GetACP()) ? CreateFontIndirectA(&kCodePageLogFont) : 0;
  WaitCursor = LoadCursorA(0, IDC_WAIT);
  ArrowCursor = LoadCursorA(0, IDC_ARROW);

  // The program's folder made current, no system error boxes for missing
  // disks, the system's version, the shell's folder browser.
  MakeProgramFolderCurrent();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD version = GetVersion();
  BindShellFunctions();

  // Every text buffer starts empty (also when the sequence runs again in
  // one process, as tests run it), and the program's own path.
  FillBytes(TitleText, 0, sizeof TitleText);
  FillBytes(PostUnzipCommand, 0, sizeof PostUnzipCommand);
  FillBytes(PostUnzipArgs, 0, sizeof PostUnzipArgs);
  FillBytes(InfoText, 0, sizeof InfoText);
  FillBytes(MessageBuffer, 0, sizeof MessageBuffer);
  FillBytes(UnzipFolder, 0, sizeof UnzipFolder);
  FillBytes(TempFolder, 0, sizeof TempFolder);
  StartMessage = 0;
  GetProgramPath(SfxPath, sizeof SfxPath);
  LongNamePath(SfxPath);

  // Start-up's unwinding point: any failure from here on ends the program,
  // with the exit code the failure set.
  if (ArmUnwindPoint()) {
    RemoveTempFolder();
    return ExitCode;
  }

  PrepareArchive();
  ExpandFolderVariables();

  if (!CheckEntryPoint()) {
    ShowMessage(MessageText(MSG_DAMAGED), MB_ICONERROR);
    return kExitRefused;
  }
  // Asked for a text and nothing else.  Silent, nothing can be shown, and
  // the run must not read as done: only words of their own count then
  // (never "-info" inside a folder's name), and they end it as declined.
  bool help = FindSwitchWord(tail, kHelpWords, true) != 0;
  bool info = SilentMode ? FindSwitchWord(tail, kInfoWord, false) != 0 : HasInfoSwitch(tail);
  if (help || info) {
    if (SilentMode) return kExitCancelled;
    ShowMessage(help ? MessageText(MSG_SWITCHES) : InfoText, MB_OK);
    return kExitOk;
  }
  bool notNt = (version & 0x80000000u) != 0;
  unsigned major = version & 0xFF;
  if (notNt && major < 4) {
    ShowMessage(MessageText(MSG_NEEDS_WIN4), MB_OK);
    return kExitRefused;
  }
  IsWindows4OrLater = major >= 4;
  if (SfxConfig.Complete == 0) {
    ShowMessage(MessageText(MSG_INCOMPLETE), MB_ICONERROR);
    return kExitRefused;
  }

  OverwriteSilently = HasFlag(FlagOverwrite);
  PasswordNeeded = HasFlag(FlagEncrypted);
  RegisterMeterClass(ProgramInstance);
  if (!ShowStartMessage()) return kExitCancelled;
  // The progress window shows a run that starts at once; -noauto still
  // asks for the main dialog instead.
  UnattendedMode = HasFlag(FlagUnattended | FlagProgressOnly);
  ParseSwitches(tail);
  if (SilentMode) UnattendedMode = 1;
  // An installer's run: no destination question, a folder of its own.
  if (HasFlag(FlagTemp)) {
    UnattendedMode = 1;
    MakeTempFolder();
  }
  ProgressOnly = UnattendedMode && HasFlag(FlagProgressOnly);

  // The dialog ends with a run's result, or, closed before any run
  // completed, as cancelled.
  ExitCode = kExitCancelled;
  if (SilentMode)
    RunSilently();
  else
    RunMainDialogFromCatalogue();
  ReleaseStartup();
  return ExitCode;
}

void PrepareArchive() {
  BuildSignatures();
  BuildCrcTable();
  OpenArchive();
  if (SfxConfig.SelfCrc != 0) SelfCheck(SfxConfig.SelfCrc);
  ReadProgramZone();
  SpannedArchive = HasFlag(FlagSpanned);
  ExeNamedVolumes = HasFlag(FlagExeVolumes);
  LoadCatalogue();
  if (SpannedArchive) RequestDisk(1, 1);
  ReadTextBlock();
  CheckEndRecord();
}

void ParseSwitches(LPSTR tail) {
  char *p = tail;
  while (*p && *p != '-' && *p != '/') ++p;
  if (!*p) return;
  ++p;
  if (TextLength(p) < TextLength(MessageText(MSG_AUTO))) return;
  for (char *q = p; *q && *q != ' '; ++q) *q = (char)(*q & ~0x20);
  if (StartsWith(p, MessageText(MSG_NOAUTO))) {
    UnattendedMode = 0;
    return;
  }
  if (!StartsWith(p, MessageText(MSG_AUTO))) return;
  UnattendedMode = 1;
  p += TextLength(MessageText(MSG_AUTO));
  while (*p == ' ') ++p;
  if (!*p) return;
  bool quoted = *p == '"';
  if (quoted) ++p;
  const char *end = p;
  while (*end && !(quoted && *end == '"')) ++end;
  // Batch files often leave spaces after a command; no folder name ends in
  // one (the system cannot create it), so they are dropped.
  if (!quoted)
    while (end > p && end[-1] == ' ') --end;
  // A folder that does not fit is refused rather than cut into another path.
  size_t length = (size_t)(end - p);
  if (length >= sizeof UnzipFolder) FailRun(kExitCannotWrite, MessageText(MSG_SWITCH_FOLDER_ERROR));
  CopyBytes(UnzipFolder, p, length);
  UnzipFolder[length] = 0;
}

void LongNamePath(char *path) {
  WCHAR wide[kWidePathUnits];
  WIN32_FIND_DATAW found;
  HANDLE search = FindAnsiPath(path, wide, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  // The found name back in the ANSI code page, as the byte call gives it;
  // room for two bytes a character.
  found.cFileName[MAX_PATH - 1] = 0;
  char name[2 * MAX_PATH];
  if (!WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name, sizeof name, 0, 0)) return;
  char *base = (char *)BaseName(path);
  size_t room = kPathSize - (size_t)(base - path);
  char saved[kPathSize];
  CopyText(saved, base, sizeof saved);
  if (!CopyText(base, name, room)) CopyText(base, saved, room);
}

void ReleaseArchive() {
  if (ArchiveFile != HFILE_ERROR) _lclose(ArchiveFile);
  ArchiveFile = HFILE_ERROR;
  if (OutputFile != HFILE_ERROR) _lclose(OutputFile);
  OutputFile = HFILE_ERROR;
}
