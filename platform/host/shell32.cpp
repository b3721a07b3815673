// Host backend of SHELL32: commands opened through the shell are recorded
// and answered from HostState.
#include "platform/shell32.h"

#include <string.h>

#include "platform/host/host_backend.h"

extern "C" {

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info) {
  Host.shellExecutes.push_back(
      {info->hwnd, info->lpVerb ? Utf8Of(info->lpVerb) : "", Utf8Of(info->lpFile),
       info->lpParameters ? Utf8Of(info->lpParameters) : "",
       info->lpDirectory ? Utf8Of(info->lpDirectory) : "", info->lpVerb != nullptr,
       info->lpParameters != nullptr, info->lpDirectory != nullptr, info->nShow, info->fMask});
  info->hInstApp = (HINSTANCE)(intptr_t)Host.shellExecuteResult;
  info->hProcess = nullptr;
  if (Host.shellExecuteResult <= 32) return 0;
  if (Host.commandProcess && (info->fMask & SEE_MASK_NOCLOSEPROCESS))
    info->hProcess = kHostCommandProcess;
  return 1;
}

}  // extern "C"
