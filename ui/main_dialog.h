// The main dialog: the folder, Unzip and the other commands.
#pragma once

#include "platform/win_types.h"

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
