#include "ui/password_dialog.h"

#include "base/catalogue.h"
#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/output_sink.h"
#include "extract/zip_crypto.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "ui/centre_window.h"

namespace {

void ReleasePassword() {
  if (!EnteredPassword) return;
  WipeBytes(EnteredPassword, TextLength(EnteredPassword));
  // A fixed block (GPTR): its handle is its address, and it has no lock
  // count to undo.
  GlobalFree((HGLOBAL)EnteredPassword);
  EnteredPassword = 0;
}

// OK: takes the typed password, unless the field is empty.  False keeps
// the dialog open.
bool TakePassword(HWND dialog) {
  char typed[kMaxPasswordLength + 2];
  UINT length = GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, typed, kMaxPasswordLength + 1);
  if (length == 0) return false;
  if (length > kMaxPasswordLength) length = kMaxPasswordLength;
  typed[length] = 0;
  ReleasePassword();
  HGLOBAL block = GlobalAlloc(GPTR, length + 1);
  char *copy = block ? (char *)GlobalLock(block) : 0;
  if (copy) {
    CopyBytes(copy, typed, length + 1);
    EnteredPassword = copy;
  } else if (block) {
    GlobalFree(block);
  }
  WipeBytes(typed, sizeof typed);
  return copy != 0;
}

INT_PTR InitPasswordDialog(HWND dialog) {
  if (CodePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)CodePageFont, 1);
  CentreOnScreen(dialog);
  return 1;
}

void SetPasswordFont(HWND dialog) {
  if (!CodePageFont) return;
  HWND field = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
  if (field) SendMessageA(field, WM_SETFONT, (WPARAM)CodePageFont, 1);
}

}  // namespace

bool AskPassword(HWND owner) {
  if (!PasswordNeeded) return true;
  unsigned char *work = (unsigned char *)LocalAlloc(LPTR, kPasswordTemplateBufferSize);
  if (!work) FailNoMemory();
  DecodeResource(CompressedPasswordTemplate, kCompressedPasswordTemplateSize, work,
                 kPasswordTemplateBufferSize);

  INT_PTR result = 0;  // no dialog: stop
  HGLOBAL block = GlobalAlloc(GHND, kPasswordTemplateBufferSize);
  void *copy = block ? GlobalLock(block) : 0;
  if (copy) {
    CopyBytes(copy, work, kPasswordTemplateBufferSize);
    result = DialogBoxIndirectParamA(ProgramInstance, copy, owner, PasswordDialogProc, 0);
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  LocalFree(work);
  // OK ends with 1 and Cancel with 0; a dialog that could not be created
  // (-1) lets the run go ahead with the password it has.
  return (result & 0xFF) != 0;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return InitPasswordDialog(dialog);
    case WM_SETFONT:
      SetPasswordFont(dialog);
      return 0;
    case WM_COMMAND:
      if (wParam == IDOK && TakePassword(dialog)) EndDialog(dialog, 1);
      if (wParam == IDCANCEL) EndDialog(dialog, 0);
      return 0;
  }
  return 0;
}

void ForgetPassword() { ReleasePassword(); }
