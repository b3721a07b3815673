// Host backend of ADVAPI32: the default values of keys under
// HKEY_CLASSES_ROOT, the random generator's bytes and the user the
// program runs as, from HostState.
#include "platform/advapi32.h"

#include <string.h>

#include "platform/host/host_backend.h"
#include "platform/kernel32.h"

extern "C" {

LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG *size) {
  const LONG kFileNotFound = 2, kMoreData = 234;
  if (key != HKEY_CLASSES_ROOT || !subKey) return kFileNotFound;
  auto found = Host.classesRoot.find(subKey);
  if (found == Host.classesRoot.end()) return kFileNotFound;
  LONG needed = (LONG)found->second.size() + 1;
  if (!value || *size < needed) {
    *size = needed;
    return value ? kMoreData : ERROR_SUCCESS;
  }
  memcpy(value, found->second.c_str(), (size_t)needed);
  *size = needed;
  return ERROR_SUCCESS;
}

BYTE WINAPI SystemFunction036(LPVOID buffer, DWORD length) {
  if (Host.randomFails) return 0;
  auto *bytes = (uint8_t *)buffer;
  for (DWORD i = 0; i < length; ++i) {
    bytes[i] = Host.randomBytes.empty() ? 0 : Host.randomBytes.front();
    if (!Host.randomBytes.empty()) Host.randomBytes.pop_front();
  }
  return 1;
}

// The program's own token, the one it may open.
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE *token) {
  static int own;
  if (Host.tokenFails || process != GetCurrentProcess() || access != TOKEN_QUERY) return 0;
  *token = (HANDLE)&own;
  return 1;
}

// TokenUser: the SID's address and attributes, then the SID, in one block.
BOOL WINAPI GetTokenInformation(HANDLE, int infoClass, LPVOID info, DWORD size, DWORD *returned) {
  struct TokenUserHead {
    void *sid;
    DWORD attributes;
  };
  *returned = (DWORD)(sizeof(TokenUserHead) + Host.userSid.size());
  if (infoClass != TokenUser || size < *returned) return 0;
  auto *head = (TokenUserHead *)info;
  head->sid = head + 1;
  head->attributes = 0;
  memcpy(head + 1, Host.userSid.data(), Host.userSid.size());
  return 1;
}

}  // extern "C"
