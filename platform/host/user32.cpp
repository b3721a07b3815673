// Host backend of USER32: message boxes answered from the script and
// recorded; windows are records of a small model (dialogs are not run:
// they are tested for real under wine, or by a test's runDialog).
#include "platform/user32.h"

#include <stdio.h>
#include <string.h>

#include "platform/host/host_backend.h"

// Picks the button a message box answers with when no scripted answer is queued. The low four bits
// of the style pick a row, and bits 8 to 11 pick the default button within it; out-of-range values
// fall back to the first row or column. Example: style 0x104 gives set 4 and which 1, so row
// {IDYES, IDNO, IDYES} yields IDNO.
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

HWND HostCreateWindow(HWND parent, int id, WNDPROC proc) {
  // Handles come from the counter Host.nextWindow, so each call makes a new key, and operator[]
  // creates the default record filled in below.
  HWND window = (HWND)(Host.nextWindow++);
  HostWindow &w = Host.windows[window];
  w.parent = parent;
  w.id = id;
  w.proc = proc;
  return window;
}

HostWindow &HostWindowOf(HWND window) {
  // A handle outside the model gets one shared static record, reset and marked destroyed on every
  // miss, so callers can read it uniformly. Writes to it never reach Host.windows and are lost at
  // the next miss.
  static HostWindow none;
  auto found = Host.windows.find(window);
  if (found == Host.windows.end()) {
    none = HostWindow();
    none.destroyed = true;
    return none;
  }
  return found->second;
}

namespace {

bool IsWindowThere(HWND window) {
  auto found = Host.windows.find(window);
  return found != Host.windows.end() && !found->second.destroyed;
}

// Windows without a procedure answer the standard control messages.
LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before the existence check, so messages to unknown or destroyed windows still appear
  // in Host.messages with the posted flag false.
  Host.messages.push_back({window, message, wParam, lParam, false});
  if (!IsWindowThere(window)) return 0;
  HostWindow &w = Host.windows[window];
  switch (message) {
    case BM_SETCHECK:
      w.check = (LRESULT)wParam;
      return 0;
    case BM_GETCHECK:
      return w.check;
    case EM_LIMITTEXT:
      w.textLimit = wParam;
      return 0;
    case WM_SETFONT:
      w.font = (HFONT)wParam;
      return 0;
  }
  return 0;
}

}  // namespace

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  int answer = DefaultAnswer(style);
  // Scripted answers are consumed in order, one per box, and replace the default answer.
  if (!Host.answers.empty()) {
    answer = Host.answers.front();
    Host.answers.pop_front();
  }
  Host.messageBoxes.push_back({owner, text ? text : "", caption ? caption : "", style, answer});
  // The record is pushed first, so the callback sees this box as messageBoxes.back().
  if (Host.onMessageBox) Host.onMessageBox(Host.messageBoxes.back());
  if (Host.echoMessageBoxes)
    fprintf(stderr, "[message box] %s | %s | style %#x -> %d\n", caption ? caption : "",
            text ? text : "", style, answer);
  return answer;
}

// The handle is the name pointer itself, so a cursor loaded by resource id compares equal to that
// id.
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) { return (HCURSOR)name; }
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = Host.cursor;
  Host.cursor = cursor;
  return previous;
}

BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length) {
  // Text is copied unchanged; memmove keeps overlapping buffers correct, and an in-place call
  // copies nothing.
  if (source != destination) memmove(destination, source, length);
  return 1;
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, LPCVOID dialogTemplate, HWND, DLGPROC proc,
                                       LPARAM) {
  ++Host.dialogsShown;
  const uint8_t *bytes = (const uint8_t *)dialogTemplate;
  // The byte count comes from Host.dialogTemplateBytes, not from the template, so a test must set
  // it to the template's size before the call.
  Host.dialogTemplate.assign(bytes, bytes + Host.dialogTemplateBytes);
  // With a runDialog hook the test drives the procedure and supplies the result; otherwise
  // Host.dialogResult is returned and proc is never called.
  if (Host.runDialog) return Host.runDialog(proc);
  return Host.dialogResult;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  // Only recorded: no dialog closes, and no DialogBoxIndirectParamA result changes.
  Host.endedDialogs.push_back({dialog, result});
  return 1;
}

// Steps over one character of the host's ANSI code page: the double-byte
// code pages take a lead byte and the byte after it together.
LPSTR WINAPI CharNextA(LPCSTR text) {
  if (!*text) return (LPSTR)text;
  unsigned char lead = (unsigned char)text[0];
  bool isLead = false;
  if (Host.codePage == 932)
    isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  else if (Host.codePage == 936 || Host.codePage == 949 || Host.codePage == 950)
    isLead = lead >= 0x81 && lead <= 0xFE;
  // A lead byte followed by the terminator steps only one byte, so the result never passes the
  // NUL; on an empty string the pointer stays put.
  return (LPSTR)(isLead && text[1] ? text + 2 : text + 1);
}

// Only Shift is modelled: the high bit reports it held down, and every other key reads as up.
short WINAPI GetKeyState(int key) { return key == VK_SHIFT && Host.shiftDown ? (short)0x8000 : 0; }

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!dialog) return nullptr;
  // A dialog outside the model yields the synthetic handle dialog plus id, which GetParent maps
  // back when the dialog is Host.dialogWindow and the id is between 1 and 0xFFF.
  if (!Host.windows.count(dialog)) return (HWND)((uintptr_t)dialog + (uintptr_t)id);
  for (auto &entry : Host.windows)
    if (entry.second.parent == dialog && entry.second.id == id && !entry.second.destroyed)
      return entry.first;
  return nullptr;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  // The text is recorded by id even when no control is found; SetWindowTextA then returns 0 for a
  // null or unknown handle.
  Host.controlTexts[id] = text ? text : "";
  SetWindowTextA(GetDlgItem(dialog, id), text);
  return 1;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (size <= 0) return 0;
  // For a synthetic handle, operator[] adds an empty record to Host.windows, so the text read is
  // empty.
  std::string text = control ? Host.windows[control].text : std::string();
  // At most size-1 bytes are copied, leaving room for the terminator: size 4 with text "hello"
  // copies "hel" and returns 3.
  size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (UINT)n;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  MSG sent = {};
  // The hwnd field carries the control id, not a handle, so the log stays meaningful even when no
  // control is found.
  sent.hwnd = (HWND)(uintptr_t)id;
  sent.message = message;
  sent.wParam = wParam;
  sent.lParam = lParam;
  Host.sentToControls.push_back(sent);
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Windows with a procedure get the message directly and bypass Host.messages; all others go
  // through ControlMessage.
  if (IsWindowThere(window) && Host.windows[window].proc)
    return Host.windows[window].proc(window, message, wParam, lParam);
  return ControlMessage(window, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Posting only records; nothing is queued for PeekMessageA or delivered to a procedure.
  Host.messages.push_back({window, message, wParam, lParam, true});
  return 1;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

ATOM WINAPI RegisterClassA(const WNDCLASSA *windowClass) {
  Host.registeredClasses.push_back(*windowClass);
  // The atom is the count after the push, so the first class gets 1 and no atom is 0.
  return (ATOM)Host.registeredClasses.size();
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindowThere(window)) return 0;
  Host.windows[window].text = text ? text : "";
  return 1;
}

BOOL WINAPI ShowWindow(HWND window, int show) {
  if (!IsWindowThere(window)) return 0;
  bool was = Host.windows[window].visible;
  Host.windows[window].visible = show != SW_HIDE;
  return was;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  if (!IsWindowThere(window)) return 0;
  bool wasDisabled = !Host.windows[window].enabled;
  Host.windows[window].enabled = enable != 0;
  return wasDisabled;
}

BOOL WINAPI DestroyWindow(HWND window) {
  if (!IsWindowThere(window)) return 0;
  // The record stays, marked destroyed, so the handle is never reused and GetParent still answers
  // for it.
  Host.windows[window].destroyed = true;
  return 1;
}

BOOL WINAPI GetWindowRect(HWND window, RECT *rect) {
  if (!IsWindowThere(window)) return 0;
  *rect = Host.windows[window].windowRect;
  return 1;
}

BOOL WINAPI GetClientRect(HWND window, RECT *rect) {
  if (!IsWindowThere(window)) return 0;
  *rect = Host.windows[window].clientRect;
  return 1;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindowThere(window)) return 0;
  HostWindow &w = Host.windows[window];
  // SWP_NOSIZE keeps the current width and height, while the position is always taken from x and
  // y. Example: rect {10,20,110,70} with x 5, y 6 becomes {5,6,105,56}.
  if (flags & SWP_NOSIZE) {
    cx = w.windowRect.right - w.windowRect.left;
    cy = w.windowRect.bottom - w.windowRect.top;
  }
  w.windowRect = {x, y, x + cx, y + cy};
  w.positionFlags = flags;
  return 1;
}

int WINAPI GetSystemMetrics(int index) {
  return index == SM_CXSCREEN ? Host.screenWidth : index == SM_CYSCREEN ? Host.screenHeight : 0;
}

BOOL WINAPI SetForegroundWindow(HWND) { return 1; }
HWND WINAPI SetActiveWindow(HWND window) { return window; }

HWND WINAPI GetLastActivePopup(HWND window) { return Host.activePopup ? Host.activePopup : window; }

WORD WINAPI GetWindowWord(HWND window, int offset) {
  // The offset is in bytes and must leave two whole bytes inside words; an odd offset rounds down,
  // so offset 3 reads words[1].
  if (!IsWindowThere(window) || offset < 0 || offset + 2 > (int)sizeof(HostWindow::words)) return 0;
  return Host.windows[window].words[offset / 2];
}

WORD WINAPI SetWindowWord(HWND window, int offset, WORD value) {
  if (!IsWindowThere(window) || offset < 0 || offset + 2 > (int)sizeof(HostWindow::words)) return 0;
  WORD previous = Host.windows[window].words[offset / 2];
  Host.windows[window].words[offset / 2] = value;
  return previous;
}

UINT_PTR WINAPI SetTimer(HWND, UINT_PTR id, UINT milliseconds, TIMERPROC) {
  // failSetTimer makes the call fail with 0. Otherwise, reusing an id replaces its interval in
  // Host.timers, while timersStarted logs every start.
  if (Host.failSetTimer) return 0;
  Host.timers[id] = milliseconds;
  Host.timersStarted.push_back({id, milliseconds});
  return id;
}

BOOL WINAPI KillTimer(HWND, UINT_PTR id) { return Host.timers.erase(id) != 0; }

BOOL WINAPI InvalidateRect(HWND window, const RECT *, BOOL) {
  if (!IsWindowThere(window)) return 0;
  Host.windows[window].needsPaint = true;
  return 1;
}

// Paints at once when something was invalidated, as the system does.
BOOL WINAPI UpdateWindow(HWND window) {
  if (!IsWindowThere(window)) return 0;
  HostWindow &w = Host.windows[window];
  if (!w.needsPaint) return 1;
  // The flag is cleared before the procedure runs, so a procedure that invalidates again while
  // painting leaves the window marked for the next update.
  w.needsPaint = false;
  ++w.paints;
  if (w.proc) w.proc(window, WM_PAINT, 0, 0);
  return 1;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT *paint) {
  memset(paint, 0, sizeof *paint);
  paint->hdc = (HDC)(uintptr_t)0x6000;
  if (IsWindowThere(window)) Host.windows[window].needsPaint = false;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *) { return 1; }

// Distinct values per index, so tests can tell the colours apart.
DWORD WINAPI GetSysColor(int index) { return 0x00100000u + (DWORD)index; }

// A process given is over at once; without one, the wait times out.
// The clock moves by what each wait waited: the command's process ends
// once it has run Host.commandRunsFor milliseconds.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE *, BOOL, DWORD milliseconds,
                                       DWORD) {
  // Without handles only the clock moves; processWaits and commandRunsFor are untouched.
  if (!count) {
    Host.tickCount += milliseconds;
    return WAIT_TIMEOUT;
  }
  ++Host.processWaits;
  // Example: commandRunsFor 250 with 100 ms waits times out twice (150 then 50 left, clock +200);
  // the third wait then ends the process and adds only 50. A wait equal to the remaining time also
  // ends it.
  if (Host.commandRunsFor > milliseconds) {
    Host.commandRunsFor -= milliseconds;
    Host.tickCount += milliseconds;
    return WAIT_TIMEOUT;
  }
  Host.tickCount += Host.commandRunsFor;
  Host.commandRunsFor = 0;
  return WAIT_OBJECT_0;
}

BOOL WINAPI PeekMessageA(MSG *message, HWND, UINT, UINT, UINT remove) {
  if (Host.queuedMessages.empty()) return 0;
  *message = Host.queuedMessages.front();
  // Without PM_REMOVE the message stays at the front, so the next peek returns it again; the
  // window and range filters are ignored.
  if (remove & PM_REMOVE) Host.queuedMessages.pop_front();
  return 1;
}

BOOL WINAPI TranslateMessage(const MSG *) { return 0; }

LRESULT WINAPI DispatchMessageA(const MSG *message) {
  Host.dispatched.push_back(*message);
  return 0;
}

// A window outside the model stands for the dialog Host.dialogWindow or
// one of its controls (the dialog's handle plus the control's id).
HWND WINAPI GetParent(HWND window) {
  if (Host.windows.count(window)) return Host.windows[window].parent;
  uintptr_t value = (uintptr_t)window;
  uintptr_t dialog = (uintptr_t)Host.dialogWindow;
  // The bounds are strict, so the dialog handle itself is not treated as its own child.
  if (dialog && value > dialog && value < dialog + 0x1000) return Host.dialogWindow;
  return nullptr;
}

}  // extern "C"
