// Host backend of SHELL32: opens by association are recorded and answered
// from HostState.
#include "platform/shell32.h"

#include <string.h>

#include "platform/host/host_backend.h"

extern "C" {

HINSTANCE WINAPI FindExecutableA(LPCSTR file, LPCSTR folder, LPSTR result) {
  Host.findExecutableCalls.push_back({file ? file : "", folder ? folder : ""});
  strcpy(result, Host.findExecutableResult > 32 ? "Z:\\programs\\opener.exe" : "");
  return (HINSTANCE)(intptr_t)Host.findExecutableResult;
}

HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR args, LPCSTR folder,
                               int show) {
  Host.shellExecutes.push_back({owner, verb ? verb : "", file ? file : "", args ? args : "",
                                folder ? folder : "", verb != nullptr, args != nullptr,
                                folder != nullptr, show});
  return (HINSTANCE)(intptr_t)Host.shellExecuteResult;
}

}  // extern "C"
