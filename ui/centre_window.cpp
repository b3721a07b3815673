/*
 * Centres the window by putting its top-left corner at half the screen space left over on each
 * axis.
 */
#include "ui/centre_window.h"

#include "platform/user32.h"

void CentreOnScreen(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
