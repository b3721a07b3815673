// The main dialog: the folder, Unzip and the other commands.
#pragma once

#include "platform/win_types.h"

// Control identifiers of the main dialog template.
enum {
  IDC_INTRO_TEXT = 101,
  IDC_OVERWRITE_CHECK = 102,
  IDC_COMMAND_TEXT = 103,
  IDC_HELP_BUTTON = 104,
  IDC_FOLDER_LABEL = 105,
  IDC_FOLDER_EDIT = 106,
  IDC_STATUS_TEXT = 109,
  IDC_OPEN_WHEN_DONE_CHECK = 111,
  IDC_ABOUT_BUTTON = 112,
  IDC_RUN_ARCHIVER_BUTTON = 113,
  IDC_BROWSE_BUTTON = 115,
  IDC_METER = 201,
};

// The delayed-meter timer's identifier, and the pending timer (or 0).
const UINT_PTR kMeterTimerId = 69;
extern UINT_PTR MeterTimer;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
