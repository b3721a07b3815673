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
  if (Host.echoMessageBoxes)
    fprintf(stderr, "[message box] %s | %s | style %#x -> %d\n", caption ? caption : "",
            text ? text : "", style, answer);
  return answer;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) { return (HCURSOR)name; }
HCURSOR WINAPI SetCursor(HCURSOR cursor) { return cursor; }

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

}  // extern "C"
