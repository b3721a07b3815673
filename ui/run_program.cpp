#include "ui/run_program.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/spanned.h"
#include "platform/advapi32.h"
#include "platform/kernel32.h"
#include "platform/shell32.h"
#include "platform/user32.h"

namespace {

// The registry value is read with this limit; a longer one counts as
// missing.
const LONG kRegistryValueLimit = kPathSize;
// The program part of the value, a space, the quoted path of this file.
const unsigned kArchiverCommandSize = kPathSize + 1 + kPathSize + 2;
// Command lines and the folder part of a command.
const unsigned kCommandLineSize = 740;
// "Error %d running command %s" with the longest archiver command.
const unsigned kRunErrorSize = kArchiverCommandSize + 64;

const int kLaunchFailureMax = 31;  // WinExec results up to here are failures
const int kOpenFailureMax = 32;    // FindExecutable / ShellExecute results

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

// Splits a command at its last backslash into the folder part and returns
// the file part.  The backslash stays with the folder after a colon, a
// backslash or a period (C:\, \\, .\).
const char *SplitCommand(const char *command, char *folder, size_t capacity) {
  const char *last = 0;
  for (const char *p = command; *p; ++p)
    if (*p == '\\') last = p;
  folder[0] = 0;
  if (!last) return command;
  size_t length = (size_t)(last - command);
  if (length > 0 && (last[-1] == ':' || last[-1] == '\\' || last[-1] == '.')) ++length;
  if (length >= capacity) length = capacity - 1;
  CopyBytes(folder, command, length);
  folder[length] = 0;
  return last + 1;
}

int OpenByAssociation(const char *command, const char *args, int *resultPlace) {
  char folder[kCommandLineSize];
  char found[kCommandLineSize];
  const char *file = SplitCommand(command, folder, sizeof folder);
  int result = (int)(intptr_t)FindExecutableA(file, folder, found);
  if (result == SE_ERR_NOASSOC) {
    FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_NO_ASSOCIATION), command);
    ShowMessage(MessageBuffer, MB_ICONERROR);
    return 0;
  }
  if (result <= kOpenFailureMax) {
    FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_RUN_ERROR), result, command);
    ShowMessage(MessageBuffer, MB_OK);
    return 0;
  }
  const char *verb = HasFlag(FlagInstallVerb) ? "Install" : 0;
  result = (int)(intptr_t)ShellExecuteA(MainDialogWindow, verb, command, args[0] ? args : 0, 0,
                                        SW_SHOWNORMAL);
  if (resultPlace) *resultPlace = result;
  if (result > kOpenFailureMax) return result;
  FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_RUN_ERROR), result, command);
  ShowMessage(MessageBuffer, MB_OK);
  return 0;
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

  int result = RunCommand(command, "", kRunDirect);
  if (result > kLaunchFailureMax) return true;
  char message[kRunErrorSize];
  FormatText(message, sizeof message, MessageText(MSG_RUN_ERROR), result, command);
  ShowMessage(message, MB_OK);
  return false;
}

int RunCommand(const char *command, const char *args, int *mode) {
  if (mode != kRunDirect) return OpenByAssociation(command, args, mode);
  char line[kCommandLineSize];
  CopyText(line, command, sizeof line);
  if (args[0]) {
    AppendText(line, " ", sizeof line);
    AppendText(line, args, sizeof line);
  }
  return (int)WinExec(line, SW_SHOWNORMAL);
}
