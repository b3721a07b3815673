// Starting other programs: the installed archiver on this very file, and a
// command opened through its file association.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

// The registry key whose default value is the archiver's open command.
const char kArchiverKey[] = "quarvo\\shell\\open\\command";

// Hands this file to the installed archiver.  True when the archiver was
// started (the dialog then ends); false after the not-found notice or a
// launch the system refused.
bool RunArchiver();

// The mode of RunCommand: direct (WinExec), or open by association, where
// the argument is none or a place that receives the open result.
#define kRunDirect ((int *)(intptr_t)-1)

// Direct: starts "command args" and returns the launch result, without a
// message.  Open by association: opens command with args through the
// file's association; the open result when above 32, else 0 after a
// message.
int RunCommand(const char *command, const char *args, int *mode);
