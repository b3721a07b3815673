// Starting other programs: the installed archiver on this very file, and
// the command run after unzipping, opened through its file association and
// waited for where the builder asked.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

// The registry key whose default value is the archiver's open command.
const char kArchiverKey[] = "quarvo\\shell\\open\\command";

// Hands this file to the installed archiver.  True when the archiver was
// started (the dialog then ends); false after the not-found notice or a
// launch the system refused.
bool RunArchiver();

// Starts "command args" (WinExec) and returns the launch result, without a
// message.
int RunCommand(const char *command, const char *args);

// Opens the command run after unzipping, from the destination made the
// current folder: that folder and the entry's name stored for it
// (PostUnzipCommand), never a name looked up anywhere else, through the UTF-16 shell call, with the
// "Install" verb under FlagInstallVerb, PostUnzipArgs as they are, and the destination as its
// working folder.  A command that cannot be opened: message 46 (no program for its type) or 14, and
// ExitCode kExitCannotRun.  Under FlagWait the program then waits, its windows still answered,
// until the command and every process it started have ended, and takes the command's exit code as
// its own.
void StartPostUnzipCommand(HWND owner);
