#include "ui/main_dialog.h"

#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/extract_run.h"
#include "extract/output_paths.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "ui/centre_window.h"
#include "ui/folder_rules.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "ui/run_program.h"

UINT_PTR MeterTimer;

namespace {

// The intro, title and result texts.
const unsigned kTextSize = 300;
// Message 38 with the longest file name.
const unsigned kHelpTextSize = 700;
const unsigned kDisplayNameSize = 512;
// Longer file names are replaced by "this self-extractor file" in the intro.
const size_t kIntroNameLimit = 24;
// A command up to this long is shown beside the open-when-done check box.
const size_t kShortCommandLimit = 10;
// Archives whose end record lies below this offset get the delayed meter.
const int32_t kSmallArchiveLimit = 0x80000;
const UINT kMeterDelay = 500;

const char kUnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

const char *ProgramName() { return BaseName(SfxPath); }

void SetStatus(HWND dialog, const char *text) { SetDlgItemTextA(dialog, IDC_STATUS_TEXT, text); }

void ShowControl(HWND dialog, int id, int show) {
  HWND control = GetDlgItem(dialog, id);
  if (control) ShowWindow(control, show);
}

void EnableUnzip(HWND dialog, BOOL enable) { EnableWindow(GetDlgItem(dialog, IDOK), enable); }

void RepaintNow(HWND window) {
  InvalidateRect(window, 0, 0);
  UpdateWindow(window);
}

bool ShellBrowsingAvailable() {
  return ShellBrowseForFolder && ShellGetMalloc && ShellGetPathFromIDList && IsWindows4OrLater;
}

void SetIntroText(HWND dialog) {
  const char *name = ProgramName();
  if (TextLength(name) > kIntroNameLimit) name = MessageText(MSG_THIS_FILE);
  char text[kTextSize];
  FormatText(text, sizeof text, MessageText(MSG_INTRO), name);
  SetDlgItemTextA(dialog, IDC_INTRO_TEXT, text);
}

void SetTitle(HWND dialog) {
  char title[kTextSize];
  FormatText(title, sizeof title, "%s - %s", kCaption, ProgramName());
  if (HasFlag(FlagSetupTitle))
    CopyText(title, TitleText[0] ? TitleText : MessageText(MSG_SETUP), sizeof title);
  SetWindowTextA(dialog, title);
}

// "." stands for the program's own folder (the current directory since
// start-up); nothing at all for the default temporary folder.
void ResolveInitialFolder() {
  if (!UnzipFolder[0])
    GetDefaultUnzipFolder(UnzipFolder);
  else if (SameText(UnzipFolder, "."))
    GetCurrentFolder(UnzipFolder, kPathSize);
}

void SetInitialFolder(HWND dialog) {
  ResolveInitialFolder();
  SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, UnzipFolder);
}

// The command as the code page shows it, beside the check box when short.
void SetOpenWhenDone(HWND dialog) {
  if (!PostUnzipCommand[0]) {
    ShowControl(dialog, IDC_OPEN_WHEN_DONE_CHECK, SW_HIDE);
    return;
  }
  SendDlgItemMessageA(dialog, IDC_OPEN_WHEN_DONE_CHECK, BM_SETCHECK, BST_CHECKED, 0);
  char text[kTextSize];
  CopyText(text, MessageText(MSG_OPEN_WHEN_DONE), sizeof text);
  ShowEntryName(PostUnzipCommand);
  if (TextLength(PostUnzipCommand) <= kShortCommandLimit)
    AppendText(text, CurrentEntryName, sizeof text);
  else
    SetDlgItemTextA(dialog, IDC_COMMAND_TEXT, CurrentEntryName);
  SetDlgItemTextA(dialog, IDC_OPEN_WHEN_DONE_CHECK, text);
}

INT_PTR InitMainDialog(HWND dialog) {
  if (CodePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)CodePageFont, 1);
  CentreOnScreen(dialog);
  if (!ShellBrowsingAvailable()) DestroyWindow(GetDlgItem(dialog, IDC_BROWSE_BUTTON));
  SendDlgItemMessageA(dialog, IDC_OVERWRITE_CHECK, BM_SETCHECK,
                      OverwriteSilently ? BST_CHECKED : BST_UNCHECKED, 0);
  // The progress window shows its meter from the start, empty (a new meter
  // shows half a bar), also behind a password question.
  if (ProgressOnly)
    SendDlgItemMessageA(dialog, IDC_METER, MTR_SETPOS, 0, 0);
  else
    ShowControl(dialog, IDC_METER, SW_HIDE);
  RunActive = 0;
  SetIntroText(dialog);
  SetTitle(dialog);
  SendDlgItemMessageA(dialog, IDC_FOLDER_EDIT, EM_LIMITTEXT, kPathSize - 1, 0);
  SetInitialFolder(dialog);
  MainDialogWindow = dialog;
  SetOpenWhenDone(dialog);
  SetStatus(dialog, "");
  if (UnattendedMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  return 1;
}

void ShowMeterNow(HWND dialog, HWND meter) {
  ShowControl(dialog, IDC_STATUS_TEXT, SW_HIDE);
  MeterShown = 1;
  ShowWindow(meter, SW_SHOW);
}

// Small archives get the meter only if the run is still short of a third
// of its work at the first tick; large and spanned ones get it at once, and
// so does the progress window, which has nothing else to show.
void PrepareMeter(HWND dialog) {
  MeterShown = 0;
  MeterTimer = 0;
  HWND meter = GetDlgItem(dialog, IDC_METER);
  if (!meter) return;
  SendMessageA(meter, MTR_SETPOS, 0, 0);
  SendMessageA(meter, MTR_SETRANGE, 100, 0);
  if (!ProgressOnly && (int32_t)SfxConfig.EndRecordOffset < kSmallArchiveLimit &&
      !HasFlag(FlagSpanned))
    MeterTimer = SetTimer(dialog, kMeterTimerId, kMeterDelay, 0);
  if (!MeterTimer) ShowMeterNow(dialog, meter);
}

void StopMeterTimer(HWND dialog) {
  if (MeterTimer) KillTimer(dialog, MeterTimer);
  MeterTimer = 0;
}

void ResetCounters() {
  BytesDone = 0;
  LastMeterUpdate = 0;
  FilesUnzipped = 0;
  FilesKept = 0;
}

// A completed run's exit code, before any command runs.
void SetRunDoneExitCode() { ExitCode = FilesKept ? kExitFilesKept : kExitOk; }

// The open-when-done command after a completed run, from the destination
// made current.  False when that folder cannot be made current (message
// 15); the command then counts as not started.
bool OpenWhenDone(HWND owner) {
  if (!UnzipFolder[0] || ChangeToFolder(UnzipFolder) != 0) {
    ShowMessage(MessageText(MSG_CHDIR_ERROR), MB_OK);
    if (PostUnzipCommand[0]) ExitCode = kExitCannotRun;
    return false;
  }
  if (PostUnzipCommand[0]) StartPostUnzipCommand(owner);
  return true;
}

void ReportRunDone(HWND dialog) {
  SetRunDoneExitCode();
  char text[kTextSize];
  FormatText(text, sizeof text, MessageText(MSG_FILES_UNZIPPED), FilesUnzipped);
  SetStatus(dialog, text);
  if (!UnattendedMode) ShowMessage(text, MB_OK);
  // The progress window offers no choice: a command there is run.
  bool open = ProgressOnly ? PostUnzipCommand[0] != 0
                           : SendDlgItemMessageA(dialog, IDC_OPEN_WHEN_DONE_CHECK, BM_GETCHECK, 0,
                                                 0) == BST_CHECKED;
  if (open && OpenWhenDone(dialog)) EndDialog(dialog, 1);
  if (UnattendedMode) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Unattended, nobody is there to try again: an Unzip that cannot run ends
// the program with `code`.
void EndUnattended(HWND dialog, int code) {
  if (!UnattendedMode) return;
  ExitCode = code;
  EndDialog(dialog, 1);
}

void Unzip(HWND dialog) {
  // Close stays the default button from the first Unzip on.
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
  EnableUnzip(dialog, 0);
  // The progress window has no fields: the settings stand as start-up made
  // them.
  if (!ProgressOnly) {
    OverwriteSilently =
        SendDlgItemMessageA(dialog, IDC_OVERWRITE_CHECK, BM_GETCHECK, 0, 0) == BST_CHECKED;
    GetDlgItemTextA(dialog, IDC_FOLDER_EDIT, UnzipFolder, kPathSize);
  }

  if (!UnzipFolder[0]) {
    ShowMessage(MessageText(MSG_NO_FOLDER), MB_ICONERROR);
    EndUnattended(dialog, kExitCannotWrite);
  } else if (HasDbcsSeparator(UnzipFolder)) {
    ShowMessage(kUnsupportedFolderText, MB_ICONERROR);
    EndUnattended(dialog, kExitCannotWrite);
  } else {
    SetStatus(dialog, "");
    if (!AskPassword(dialog)) {
      EnableUnzip(dialog, 1);
      EndUnattended(dialog, kExitCancelled);
      return;
    }
    PrepareMeter(dialog);
    ResetCounters();
    int abortCode = RunExtraction();
    StopMeterTimer(dialog);

    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter) SendMessageA(meter, MTR_SETPOS, 100, 0);
    RepaintNow(dialog);
    // Once shown, the meter leaves the status line hidden for good.  The
    // progress window keeps its full meter while the command runs.
    if (meter && MeterShown && !ProgressOnly) ShowWindow(meter, SW_HIDE);
    RepaintNow(dialog);

    SetStatus(dialog, "");
    if (abortCode != kAbortNone) {
      SetStatus(dialog, MessageText(MSG_UNZIP_ABORTED));
      EndDialog(dialog, 1);
    } else {
      ReportRunDone(dialog);
    }
  }
  EnableUnzip(dialog, 1);
}

// The first tick of a run decides, unless a message box or another popup
// of the dialog is active: then the tick waits for the next one.
void MeterTick(HWND dialog, WPARAM id) {
  if (id != kMeterTimerId || GetLastActivePopup(dialog) != dialog) return;
  StopMeterTimer(dialog);
  HWND meter = GetDlgItem(dialog, IDC_METER);
  if (!meter || !RunActive || BytesDone >= SfxConfig.TotalSize / 3) return;
  ShowMeterNow(dialog, meter);
  InvalidateRect(meter, 0, 0);
}

void ShowHelp() {
  char text[kHelpTextSize];
  FormatText(text, sizeof text, MessageText(MSG_HELP), ProgramName());
  ShowMessage(text, MB_OK);
}

void Browse(HWND dialog) {
  IMalloc *allocator = 0;
  if (!ShellBrowsingAvailable()) return;  // the button is gone, yet a command may be posted
  if (((SHGetMallocProc)(void *)ShellGetMalloc)(&allocator) != 0 || !allocator) return;
  char displayName[kDisplayNameSize];
  BROWSEINFOA info;
  FillBytes(&info, 0, sizeof info);
  info.hwndOwner = dialog;
  info.pszDisplayName = displayName;
  info.lpszTitle = MessageText(MSG_UNZIP_TO);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  ITEMIDLIST *list = ((SHBrowseForFolderProc)(void *)ShellBrowseForFolder)(&info);
  if (list) {
    if (((SHGetPathFromIDListProc)(void *)ShellGetPathFromIDList)(list, UnzipFolder))
      SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, UnzipFolder);
    allocator->lpVtbl->Free(allocator, list);
  }
  allocator->lpVtbl->Release(allocator);
}

void SetCodePageFont(HWND dialog) {
  if (!CodePageFont) return;
  static const int kControls[] = {IDC_INTRO_TEXT, IDC_STATUS_TEXT};
  for (int id : kControls) {
    HWND control = GetDlgItem(dialog, id);
    if (control) SendMessageA(control, WM_SETFONT, (WPARAM)CodePageFont, 1);
  }
}

INT_PTR Command(HWND dialog, WPARAM command) {
  switch (command) {
    case IDOK:
      Unzip(dialog);
      return 1;
    case IDCANCEL:
      EndDialog(dialog, 1);
      return 1;
    case IDC_HELP_BUTTON:
      ShowHelp();
      return 1;
    case IDC_ABOUT_BUTTON:
      ShowMessage(MessageText(MSG_ABOUT), MB_OK);
      return 1;
    case IDC_RUN_ARCHIVER_BUTTON:
      if (RunArchiver()) {
        ExitCode = kExitOk;
        EndDialog(dialog, 1);
      }
      return 1;
    case IDC_BROWSE_BUTTON:
      Browse(dialog);
      return 1;
  }
  return 0;
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return InitMainDialog(dialog);
    case WM_COMMAND:
      return Command(dialog, wParam);
    case WM_TIMER:
      MeterTick(dialog, wParam);
      return 1;
    case WM_SETFONT:
      SetCodePageFont(dialog);
      return 0;
  }
  return 0;
}

void RunSilently() {
  ResolveInitialFolder();
  if (!UnzipFolder[0] || HasDbcsSeparator(UnzipFolder)) {
    ExitCode = kExitCannotWrite;
    return;
  }
  // Nobody to give the password.
  if (PasswordNeeded) {
    ExitCode = kExitPassword;
    return;
  }
  ResetCounters();
  if (RunExtraction() != kAbortNone) return;
  SetRunDoneExitCode();
  if (PostUnzipCommand[0]) OpenWhenDone(0);
}
