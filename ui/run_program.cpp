#include "ui/run_program.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/output_paths.h"
#include "extract/progress.h"
#include "extract/spanned.h"
#include "platform/advapi32.h"
#include "platform/kernel32.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "ui/folder_rules.h"

namespace {

// The registry value is read with this limit; a longer one counts as
// missing.
const LONG kRegistryValueLimit = kPathSize;
// The program part of the value, a space, the quoted path of this file.
const unsigned kArchiverCommandSize = kPathSize + 1 + kPathSize + 2;
// Command lines.
const unsigned kCommandLineSize = 740;
// "Error %d running command %s" with the longest archiver command.
const unsigned kRunErrorSize = kArchiverCommandSize + 64;

const int kLaunchFailureMax = 31;  // WinExec results up to here are failures

void ShowArchiverMissing() { ShowMessage(MessageText(MSG_ARCHIVER_MISSING), MB_OK); }

// The program part of the registered command, with one space after it.  A
// program path in double quotes is kept whole up to its closing quote;
// otherwise the value ends at its first space.  False when there is no
// program part (a key without a default value reads as an empty one).
bool KeepProgramPart(char *command) {
  char *end = command;
  if (*end == '"') {
    ++end;
    while (*end && *end != '"') ++end;
    if (*end == '"') ++end;
  } else {
    while (*end && *end != ' ') ++end;
  }
  end[0] = ' ';
  end[1] = 0;
  return end != command;
}

// The job the command's processes belong to while the program waits.
// Where it can, the program joins the job itself before it starts the
// command, so that every process started from then on belongs to it from
// its first instruction; it then counts itself among the job's processes.
HANDLE CommandJob;
DWORD OwnProcessesInJob;

const DWORD kJobPollDelay = 200;  // milliseconds between looks at the job

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void PrepareJob() {
  CommandJob = CreateJobObjectW(0, 0);
  OwnProcessesInJob = 0;
  if (!CommandJob) return;
  // A process that asks to leave the job may: an installer that needs to
  // must not fail for it (it is then not waited for).
  JOBOBJECT_BASIC_LIMIT_INFORMATION limits;
  FillBytes(&limits, 0, sizeof limits);
  limits.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(CommandJob, JobObjectBasicLimitInformation, &limits, sizeof limits);
  if (AssignProcessToJobObject(CommandJob, GetCurrentProcess())) OwnProcessesInJob = 1;
}

// The wait's limit (SfxConfig.WaitSeconds; none: 0) counted from WaitStart;
// LimitReached once it came while something of the command still ran.
DWORD WaitStart;
bool LimitReached;

// Milliseconds left before the wait's limit, at most `most`; 0 once it
// has come.
DWORD WaitLeft(DWORD most) {
  DWORD seconds = SfxConfig.WaitSeconds;
  if (!seconds) return most;
  DWORD limit = seconds * 1000, spent = GetTickCount() - WaitStart;
  LimitReached = spent >= limit;
  if (LimitReached) return 0;
  return limit - spent < most ? limit - spent : most;
}

// Waits for the started process (none: a document handed to a program
// already running), then for the rest of the job; answers the windows'
// messages meanwhile.  Returns the process's exit code (0 without one);
// at the wait's limit, kExitStillRunning while the process runs, else its
// code, whatever it started may still run.
DWORD WaitForCommand(HANDLE process) {
  DWORD code = 0;
  WaitStart = GetTickCount();
  LimitReached = false;
  // Without the program itself in the job, the started process joins it
  // now: what it starts from here on belongs to it.
  if (CommandJob && !OwnProcessesInJob && process &&
      !AssignProcessToJobObject(CommandJob, process)) {
    CloseHandle(CommandJob);
    CommandJob = 0;
  }
  while (process) {
    DWORD left = WaitLeft(0xFFFFFFFFu);
    if (!left) {
      CloseHandle(process);
      return kExitStillRunning;
    }
    if (MsgWaitForMultipleObjects(1, &process, 0, left, QS_ALLINPUT) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process, &code);  // a failed call leaves it 0
      CloseHandle(process);
      process = 0;
    }
    PumpMessages();
  }
  while (CommandJob) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job;
    if (!QueryInformationJobObject(CommandJob, JobObjectBasicAccountingInformation, &job,
                                   sizeof job, 0) ||
        job.ActiveProcesses <= OwnProcessesInJob)
      break;
    DWORD left = WaitLeft(kJobPollDelay);
    if (!left) break;
    MsgWaitForMultipleObjects(0, 0, 0, left, QS_ALLINPUT);
    PumpMessages();
  }
  return code;
}

void ShowCommandFailure(int index, int result) {
  ShowEntryName(PostUnzipCommand);
  if (index == MSG_NO_ASSOCIATION || index == MSG_COMMAND_KEPT)
    FormatText(MessageBuffer, kMessageBufferSize, MessageText(index), CurrentEntryName);
  else
    FormatText(MessageBuffer, kMessageBufferSize, MessageText(index), result, CurrentEntryName);
  ShowMessage(MessageBuffer, index == MSG_RUN_ERROR ? MB_OK : MB_ICONERROR);
}

}  // namespace

bool RunArchiver() {
  char command[kArchiverCommandSize];
  LONG size = kRegistryValueLimit;
  if (GetKeyState(VK_SHIFT) < 0 ||
      RegQueryValueA(HKEY_CLASSES_ROOT, kArchiverKey, command, &size) != ERROR_SUCCESS) {
    ShowArchiverMissing();
    return false;
  }
  command[kRegistryValueLimit - 1] = 0;
  if (!KeepProgramPart(command)) {
    ShowArchiverMissing();
    return false;
  }
  // A spanned set whose later volumes are .ZIP files: give the archiver the
  // .ZIP volume of the same name (the extension replaced, or added where
  // the program's name has none).
  char volume[kPathSize + 8];
  const char *archive = SfxPath;
  if (HasFlag(FlagSpanned) && !HasFlag(FlagExeVolumes) &&
      VolumeName(volume, sizeof volume, SfxPath, 0))
    archive = volume;
  size_t start = TextLength(command);
  FormatText(command + start, sizeof command - start, "\"%s\"", archive);

  int result = RunCommand(command, "");
  if (result > kLaunchFailureMax) return true;
  char message[kRunErrorSize];
  FormatText(message, sizeof message, MessageText(MSG_RUN_ERROR), result, command);
  ShowMessage(message, MB_OK);
  return false;
}

int RunCommand(const char *command, const char *args) {
  char line[kCommandLineSize];
  CopyText(line, command, sizeof line);
  if (args[0]) {
    AppendText(line, " ", sizeof line);
    AppendText(line, args, sizeof line);
  }
  return (int)WinExec(line, SW_SHOWNORMAL);
}

void StartPostUnzipCommand(HWND owner) {
  // Only a file this run wrote is started: never one that was there
  // before, kept at the overwrite question or by a silent run.
  if (!CommandUnzipped) {
    ShowCommandFailure(MSG_COMMAND_KEPT, 0);
    ExitCode = kExitCannotRun;
    return;
  }
  // The destination as the current folder gives it: whole, also where
  // UnzipFolder was given relative to the program's folder.  Without it
  // the command would be looked for elsewhere (the drive's root).
  WCHAR folder[kPathSize];
  WCHAR file[kPathSize + 1 + kCommandSize];
  DWORD length = GetCurrentDirectoryW(kPathSize, folder);
  if (length == 0 || length >= kPathSize) {
    ShowMessage(MessageText(MSG_CHDIR_ERROR), MB_OK);
    ExitCode = kExitCannotRun;
    return;
  }
  CopyText(file, folder, sizeof file / sizeof *file);
  AppendBackslash(file, sizeof file / sizeof *file);
  AppendText(file, PostUnzipCommand, sizeof file / sizeof *file);
  bool wait = HasFlag(FlagWait);
  if (wait) PrepareJob();

  SHELLEXECUTEINFOW run;
  FillBytes(&run, 0, sizeof run);
  run.cbSize = sizeof run;
  // The user chose to run this file: no second prompt for the zone mark it
  // carries, which a silent run would wait on with nobody to answer.
  run.fMask =
      SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOZONECHECKS;
  run.hwnd = owner;
  run.lpVerb = HasFlag(FlagInstallVerb) ? u"Install" : 0;
  run.lpFile = file;
  run.lpParameters = PostUnzipArgs[0] ? PostUnzipArgs : 0;
  run.lpDirectory = folder;
  run.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&run)) {
    int result = (int)(intptr_t)run.hInstApp;
    ShowCommandFailure(result == SE_ERR_NOASSOC ? MSG_NO_ASSOCIATION : MSG_RUN_ERROR, result);
    ExitCode = kExitCannotRun;
  } else if (wait) {
    EnableWindow(owner, 0);  // none, when silent: nothing happens
    ExitCode = (int)WaitForCommand(run.hProcess);
    EnableWindow(owner, 1);
    // What still runs at the wait's limit may be using the private
    // folder: it is left in place.
    if (LimitReached) TempFolder[0] = 0;
  } else if (run.hProcess) {
    CloseHandle(run.hProcess);
  }
  if (CommandJob) CloseHandle(CommandJob);
  CommandJob = 0;
}
