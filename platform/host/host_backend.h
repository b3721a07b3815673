// Control of the Linux test backend: what the "system" answers, what it
// recorded, and the faults it injects.  Only tests and host tools include
// this header.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct HostMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
  int answer;
};

// A window of the host window model: dialogs and controls are plain
// records; a window with a procedure (the meter) gets its messages.
struct HostWindow {
  HWND parent = nullptr;
  int id = 0;
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool destroyed = false;
  WNDPROC proc = nullptr;
  WORD words[8] = {};  // the window's extra bytes, as 16-bit words
  RECT windowRect = {0, 0, 0, 0};
  RECT clientRect = {0, 0, 0, 0};
  LRESULT check = 0;       // BM_SETCHECK / BM_GETCHECK
  WPARAM textLimit = 0;    // EM_LIMITTEXT
  HFONT font = nullptr;    // WM_SETFONT
  UINT positionFlags = 0;  // flags of the last SetWindowPos
  bool needsPaint = false;
  unsigned paints = 0;
};

struct HostMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool posted;
};

// One ExtTextOutA call with the device context's state at that moment.
struct HostTextOut {
  int x, y;
  UINT options;
  RECT rect;
  std::string text;
  COLORREF background, foreground;
  UINT align;
  HGDIOBJ font;
};

struct HostShellExecute {
  HWND owner;
  std::string verb, file, args, folder;  // UTF-8
  bool hasVerb, hasArgs, hasFolder;
  int show;
  DWORD mask;
};

// The process handle ShellExecuteExW gives for a started command.
#define kHostCommandProcess ((HANDLE)(uintptr_t)0x5EE0)

struct HostState {
  std::string commandLine = "\"Z:\\sfx.exe\"";
  std::string modulePath = "Z:\\sfx.exe";
  DWORD version = 0x23F00206;  // an NT system, major 6
  UINT codePage = 1252;
  std::string systemFolder = "Z:\\nonexistent\\system32";
  std::string windowsFolder = "Z:\\nonexistent\\windows";
  std::map<std::string, std::string> environment;
  // Drive letters and the Linux folders they stand for ("" = the root).
  std::map<char, std::string> drives = {{'Z', ""}};
  std::map<char, UINT> driveTypes;  // type reported per letter (default 3)

  // Message boxes: every box shown, and the answers still to give (a box
  // with no scripted answer takes its default button).
  std::vector<HostMessageBox> messageBoxes;
  std::deque<int> answers;
  bool echoMessageBoxes = false;  // print each box to stderr
  // Called with each box before it is answered (a test may change disks).
  std::function<void(const HostMessageBox &)> onMessageBox;

  // Faults: counts of calls from the reset, 0 = never.
  unsigned readCap = 0;         // each _lread returns at most this many bytes
  unsigned failReadCall = 0;    // this _lread returns HFILE_ERROR
  unsigned failWriteCall = 0;   // this _lwrite returns HFILE_ERROR
  unsigned shortWriteCall = 0;  // this _lwrite writes one byte less
  unsigned readCalls = 0;
  bool recordReads = false;
  std::vector<unsigned> readRequests;       // sizes asked of _lread
  std::vector<std::string> createdFolders;  // CreateDirectory's paths (UTF-16 ones as UTF-8)
  unsigned findCalls = 0;                   // FindFirstFileW calls
  bool failMove = false;                    // MoveFileExW fails
  bool failReplace = false;                 // ReplaceFileW fails (a file system without it)
  bool failDelete = false;                  // DeleteFileW fails
  unsigned moveCalls = 0, replaceCalls = 0, deleteCalls = 0;
  unsigned writeCalls = 0;
  unsigned failLocalAllocCall = 0;  // this LocalAlloc returns none
  unsigned localAllocCalls = 0;
  unsigned failGlobalAllocCall = 0;  // this GlobalAlloc returns none
  unsigned globalAllocCalls = 0;
  unsigned localFreeCalls = 0;   // LocalFree calls with a block
  size_t largestLocalAlloc = 0;  // the largest block LocalAlloc was asked for
  // Alternate data streams: "file:name" is the side file "file:name" in
  // the same folder (as wine keeps them).  On these drive letters
  // (capitals) the file system has none (FAT, some network shares):
  // opening or creating a stream there fails.
  std::string drivesWithoutStreams;

  // Messages waiting in the thread's queue (PeekMessageA takes them in
  // order), and what was dispatched, sent or shown in dialog controls.
  std::deque<MSG> queuedMessages;
  std::vector<MSG> dispatched;
  std::vector<MSG> sentToControls;  // SendDlgItemMessageA: hwnd = control id
  std::map<int, std::string> controlTexts;
  HCURSOR cursor = nullptr;
  HWND dialogWindow = nullptr;  // the window tests give MainDialogWindow

  int dialogResult = -1;  // what DialogBoxIndirectParamA returns
  unsigned dialogsShown = 0;
  int exitCode = -1;

  // Window model (USER32).
  std::map<HWND, HostWindow> windows;
  uintptr_t nextWindow = 0x10000;
  std::vector<HostMessage> messages;  // sent to windows without a procedure, and posted
  std::vector<std::pair<HWND, INT_PTR>> endedDialogs;
  std::vector<WNDCLASSA> registeredClasses;
  int screenWidth = 1024, screenHeight = 768;
  HWND activePopup = nullptr;  // GetLastActivePopup's answer; none = the window itself
  bool shiftDown = false;
  bool failSetTimer = false;
  std::map<UINT_PTR, UINT> timers;  // pending timers and their periods
  std::vector<std::pair<UINT_PTR, UINT>> timersStarted;
  // Runs a dialog shown with DialogBoxIndirectParamA; its result is the
  // dialog's.  Unset: the dialog is not run and dialogResult is returned.
  std::function<INT_PTR(DLGPROC proc)> runDialog;
  size_t dialogTemplateBytes = 0;  // how much of each template to keep
  std::vector<uint8_t> dialogTemplate;

  // Device context (GDI32).
  int logPixelsY = 96;
  bool failCreateFont = false;
  bool failTextExtent = false;
  SIZE textExtent = {7, 13};
  std::vector<LOGFONTA> createdFonts;
  std::vector<HGDIOBJ> deletedObjects;
  HGDIOBJ selectedFont = (HGDIOBJ)(uintptr_t)0x7000;  // the context's own font
  COLORREF dcBackground = 0, dcForeground = 0;
  UINT dcAlign = 0;
  std::vector<HostTextOut> textOuts;

  // Programs, shell and registry.
  std::map<std::string, std::string> classesRoot;  // key -> default value
  std::vector<std::string> winExecLines;
  UINT winExecResult = 33;
  std::vector<HostShellExecute> shellExecutes;
  int shellExecuteResult = 42;      // above 32: started; else the failure's code
  bool commandProcess = true;       // a started command comes with a process handle
  DWORD commandExitCode = 0;        // what that process ends with
  unsigned closedProcesses = 0;     // CloseHandle calls on it
  bool jobsFail = false;            // CreateJobObjectW gives none
  bool selfJoinFails = false;       // the program cannot join a job (one of its own)
  bool currentFolderFails = false;  // GetCurrentDirectoryW gives none
  bool selfInJob = false, commandInJob = false;
  DWORD jobLimitFlags = 0;
  std::deque<DWORD> jobOtherProcesses;  // processes besides the program, per look
  unsigned jobLooks = 0;
  unsigned processWaits = 0;  // MsgWaitForMultipleObjects calls given a process
  DWORD sleptMilliseconds = 0;
  DWORD tickCount = 0;       // GetTickCount: moved by the waits and Sleep
  DWORD commandRunsFor = 0;  // milliseconds until the command's process ends

  // The private temporary folder: GetTempPathW's answer (a program path
  // ending in a separator), GetShortPathNameW's answers (all in UTF-8),
  // and the bytes the random generator gives (then zeros).
  std::string tempPath = "Z:\\nonexistent\\temp\\";
  std::map<std::string, std::string> shortPaths;
  std::deque<uint8_t> randomBytes;
  bool randomFails = false;
  // The user the program runs as: its SID (S-1-5-21-1-2-3-1001), the
  // token's answer; none when tokenFails.
  std::vector<uint8_t> userSid = {1,  5, 0, 0, 0, 0, 0, 5,  // revision 1, five parts, authority 5
                                  21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};
  bool tokenFails = false;
  // The security descriptors CreateDirectoryW was given, by path (as
  // createdFolders), each as its self-relative bytes.
  std::map<std::string, std::vector<uint8_t>> folderSecurity;
  // Handles CreateFileW opened on what a path names (with
  // FILE_FLAG_BACKUP_SEMANTICS) not yet closed, with the access they have
  // and the share mode they gave, and those of them marked for deletion
  // (NtSetInformationFile), done when they are closed.
  struct ItemHandle {
    DWORD access, share;
  };
  std::map<HANDLE, ItemHandle> itemHandles;
  std::set<HANDLE> deleteOnClose;
  // CreateFileW reaches what a link points to even with
  // FILE_FLAG_OPEN_REPARSE_POINT, as wine's does (wine tells a link to a
  // folder only in what a search reports).
  bool handlesFollowLinks = false;
  // Called with the Linux path of each name a search reports, as it is
  // reported: a test may change the folder between two calls.
  std::function<void(const std::string &path)> onFound;

  // The system's cryptography (bcrypt.dll, served on libcrypto): missing,
  // or missing one function; the handles the program holds (algorithms,
  // keys and hashes not destroyed); the calls of the key-stream function.
  bool bcryptMissing = false;
  std::string bcryptFunctionMissing;
  unsigned bcryptLiveObjects = 0;
  std::vector<std::shared_ptr<void>> bcryptObjects;  // all it made, freed at the reset
  unsigned bcryptEncryptCalls = 0;
  unsigned failBcryptEncryptCall = 0;   // this BCryptEncrypt call fails
  unsigned shortBcryptEncryptCall = 0;  // this one reports a block less than it was given
  unsigned bcryptHashDataCalls = 0;
  unsigned failBcryptHashDataCall = 0;  // this BCryptHashData call fails
  // LoadLibraryA's paths, and bcrypt.dll's references (loads less frees).
  std::vector<std::string> loadedLibraries;
  int bcryptReferences = 0;

  // Global blocks as they were when freed (to see what was left in them).
  std::vector<std::string> freedGlobalBlocks;

  // Oracles for fuzzing, off by default.  onCreate is called with the path
  // of every file or folder the program creates or opens for writing,
  // before the call goes ahead (from the UTF-16 calls as UTF-8).  A run that makes more than
  // fileCallLimit _lread and _llseek calls aborts the process: a walk that never ends.
  std::function<void(const char *path, bool folder)> onCreate;
  unsigned seekCalls = 0;
  unsigned fileCallLimit = 0;  // 0 = no bound
};

extern HostState Host;

// Resets the backend to its defaults (keeps nothing from an earlier test).
void ResetHost();

// The host's bcrypt.dll: the module LoadLibraryA gives for it, and its
// functions by name (none for a name it does not have).
extern int HostBcryptModule;
FARPROC HostBcryptFunction(const char *name);

// The Linux path a program path stands for (a long-form "\\?\" one as
// well), mapped as given: no part trimmed, none looked up without case;
// empty when its drive is not mapped.
std::string HostPath(const char *path);
std::string HostPath(const WCHAR *path);

// A UTF-16 text as UTF-8 (a lone surrogate as U+FFFD, as the system
// writes it), the form the UTF-16 file calls give Linux.
std::string Utf8Of(const WCHAR *text);

// The Linux path of what a handle of CreateFileW stands for now (it
// follows renames), or empty.
std::string HostHandlePath(HANDLE handle);

// Gives the file or folder at the Linux path p the attributes, as the
// system sets them (NtSetInformationFile's FileBasicInformation).
bool HostSetAttributes(const std::string &p, DWORD attributes);

// The default button's answer for a message-box style.
int DefaultAnswer(UINT style);

// Adds a window to the model: a child control when parent and id are
// given, a top-level window otherwise.
HWND HostCreateWindow(HWND parent = nullptr, int id = 0, WNDPROC proc = nullptr);
HostWindow &HostWindowOf(HWND window);
