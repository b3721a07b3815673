// The main dialog: the folder, Unzip and the other commands.
#pragma once

#include "base/dialog_ids.h"
#include "platform/win_types.h"

// The delayed-meter timer's identifier, and the pending timer (or 0).
const UINT_PTR kMeterTimerId = 69;
extern UINT_PTR MeterTimer;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The Unzip of an unattended run without any window (SilentMode): the
// folder as the dialog would propose it, no password to be had (ExitCode
// kExitPassword for an archive that needs one), the run, and the
// open-when-done command.  Sets ExitCode for every ending.
void RunSilently();
