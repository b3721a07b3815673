// The identifiers the two dialog templates (resources/) give their
// controls, and the progress meter's messages: the contract between the
// templates, the dialogs that run them and the extraction, which reports
// its progress into them.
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

// The password dialog template.
enum {
  IDC_PASSWORD_PROMPT = 401,
  IDC_PASSWORD_EDIT = 402,
};

// The meter's private messages.  Values keep their low 16 bits.
enum : UINT {
  MTR_SETRANGE = 0x400,  // first parameter: the range; repaints at once
  MTR_GETRANGE = 0x401,  // result: the range
  MTR_SETPOS = 0x402,    // first parameter: the position; repaints at once
  MTR_GETPOS = 0x403,    // result: the position
};
