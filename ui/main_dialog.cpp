#include "ui/main_dialog.h"

#include "platform/user32.h"
#include "startup/messages.h"

namespace {
const UINT kInitDialog = 0x0110;
const UINT kCommand = 0x0111;
const UINT kClose = 0x0010;
}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case kInitDialog:
      MainDialogWindow = dialog;
      return 1;
    case kCommand:
      if ((wParam & 0xFFFF) != IDCANCEL) return 0;
      [[fallthrough]];
    case kClose:
      EndDialog(dialog, 0);
      MainDialogWindow = 0;
      return 1;
  }
  return 0;
}
