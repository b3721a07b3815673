// Host backend of USER32: message boxes answered from the script and
// recorded; dialogs are not run (they are tested for real under wine).
#include "platform/user32.h"

#include <stdio.h>
#include <string.h>

#include "platform/host/host_backend.h"

int DefaultAnswer(UINT style) {
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDOK}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDYES},   {IDRETRY, IDCANCEL, IDRETRY},
  };
  UINT set = style & 0xF;
  if (set > 5) set = 0;
  UINT which = (style >> 8) & 0xF;
  if (which > 2) which = 0;
  return kButtons[set][which];
}

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  int answer = DefaultAnswer(style);
  if (!Host.answers.empty()) {
    answer = Host.answers.front();
    Host.answers.pop_front();
  }
  Host.messageBoxes.push_back({owner, text ? text : "", caption ? caption : "", style, answer});
  if (Host.onMessageBox) Host.onMessageBox(Host.messageBoxes.back());
  if (Host.echoMessageBoxes)
    fprintf(stderr, "[message box] %s | %s | style %#x -> %d\n", caption ? caption : "",
            text ? text : "", style, answer);
  return answer;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) { return (HCURSOR)name; }
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = Host.cursor;
  Host.cursor = cursor;
  return previous;
}

BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length) {
  if (source != destination) memmove(destination, source, length);
  return 1;
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, LPCVOID, HWND, DLGPROC, LPARAM) {
  ++Host.dialogsShown;
  return Host.dialogResult;
}

BOOL WINAPI EndDialog(HWND, INT_PTR) { return 1; }

LPSTR WINAPI CharNextA(LPCSTR text) { return (LPSTR)(*text ? text + 1 : text); }

short WINAPI GetKeyState(int) { return 0; }

BOOL WINAPI PeekMessageA(MSG *message, HWND, UINT, UINT, UINT remove) {
  if (Host.queuedMessages.empty()) return 0;
  *message = Host.queuedMessages.front();
  if (remove & PM_REMOVE) Host.queuedMessages.pop_front();
  return 1;
}

BOOL WINAPI TranslateMessage(const MSG *) { return 0; }

LRESULT WINAPI DispatchMessageA(const MSG *message) {
  Host.dispatched.push_back(*message);
  return 0;
}

// Controls are stood for by their identifiers; a dialog's own parent is
// none.  Child windows of the dialog in queued messages carry the
// dialog's handle plus the control's id, so GetParent can tell them.
HWND WINAPI GetParent(HWND window) {
  uintptr_t value = (uintptr_t)window;
  uintptr_t dialog = (uintptr_t)Host.dialogWindow;
  if (dialog && value > dialog && value < dialog + 0x1000) return Host.dialogWindow;
  return nullptr;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  return dialog ? (HWND)((uintptr_t)dialog + (uintptr_t)id) : nullptr;
}

LRESULT WINAPI SendDlgItemMessageA(HWND, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG sent = {};
  sent.hwnd = (HWND)(uintptr_t)id;
  sent.message = message;
  sent.wParam = wParam;
  sent.lParam = lParam;
  Host.sentToControls.push_back(sent);
  return 0;
}

BOOL WINAPI SetDlgItemTextA(HWND, int id, LPCSTR text) {
  Host.controlTexts[id] = text ? text : "";
  return 1;
}

BOOL WINAPI InvalidateRect(HWND, const RECT *, BOOL) { return 1; }
BOOL WINAPI UpdateWindow(HWND) { return 1; }

}  // extern "C"
