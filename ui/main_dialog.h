// The main dialog: the folder, Unzip and the other commands.
#pragma once

#include "base/dialog_ids.h"
#include "platform/win_types.h"

// The delayed-meter timer's identifier, and the pending timer (or 0).
const UINT_PTR kMeterTimerId = 69;
extern UINT_PTR MeterTimer;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
