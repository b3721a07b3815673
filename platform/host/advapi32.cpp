// Host backend of ADVAPI32: the default values of keys under
// HKEY_CLASSES_ROOT, and the random generator's bytes, from HostState.
#include "platform/advapi32.h"

#include <string.h>

#include "platform/host/host_backend.h"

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

}  // extern "C"
