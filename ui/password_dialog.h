// The password dialog shown at Unzip for an encrypted archive, and the
// password it keeps for the runs.
#pragma once

#include "base/dialog_ids.h"
#include "extract/zip_crypto.h"
#include "platform/win_types.h"

// EnteredPassword (zip_crypto) is replaced here on OK: a block of its
// length plus one byte, at most kMaxPasswordLength characters.
const unsigned kMaxPasswordLength = 254;

// Asks for the password when PasswordNeeded is set, with `owner` as the
// dialog's owner.  True: go on with the run; false: stop.
bool AskPassword(HWND owner);

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Wipes and releases EnteredPassword (at exit).
void ForgetPassword();
