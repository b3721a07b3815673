#include "extract/progress.h"

#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "platform/user32.h"

uint32_t BytesDone;
uint32_t LastMeterUpdate;
uint32_t FilesUnzipped;
uint32_t FilesKept;
int CommandUnzipped;
int MeterShown;

namespace {

// Messages that are the user's clicks and key presses.
bool IsUserAction(const MSG &message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_VKEYTOITEM:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return true;
    case WM_CHAR:
      return (message.lParam & 0x80000000u) != 0;
  }
  return false;
}

}  // namespace

unsigned ProgressPercent() {
  // A total of 0 (nothing to unzip) or below what was done counts as done.
  uint32_t total = SfxConfig.TotalSize, done = BytesDone;
  if (total == 0 || done >= total) return 100;
  // done * 100 / total without its 39-bit product, whose division would
  // bring in the run-time library's 64-bit divide: done is added to rest
  // 100 times, each time total is reached counts one percent and leaves
  // rest below total again.  rest + done >= total is tested as
  // rest >= total - done, which cannot overflow.
  uint32_t rest = 0, gap = total - done;
  unsigned percent = 0;
  for (int i = 0; i < 100; ++i) {
    if (rest >= gap) {
      rest -= gap;
      ++percent;
    } else {
      rest += done;
    }
  }
  return percent;
}

void UpdateMeter() {
  if (MeterShown)
    SendDlgItemMessageA(MainDialogWindow, IDC_METER, MTR_SETPOS, ProgressPercent(), 0);
  InvalidateRect(GetDlgItem(MainDialogWindow, IDC_METER), 0, 0);
  UpdateWindow(MainDialogWindow);
}

bool PollAbort() {
  MSG message;
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    switch (message.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(WaitCursor);
        continue;
    }
    if (IsUserAction(message)) {
      if (message.hwnd == MainDialogWindow || GetParent(message.hwnd) == MainDialogWindow)
        return ShowMessage(MessageText(MSG_ASK_ABORT),
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
      continue;
    }
    if (message.message == WM_CHAR) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return false;
}
