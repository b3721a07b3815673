// Host backend of NTDLL: a file's attributes and its deletion through a
// handle CreateFileW opened on what a path names, as the system checks
// them when they are set.
#include "platform/ntdll.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/host_backend.h"

namespace {

const LONG kInvalidParameter = (LONG)0xC000000Du;
const LONG kDirectoryNotEmpty = (LONG)0xC0000101u;
const LONG kCannotDelete = (LONG)0xC0000121u;

bool IsEmptyFolder(const std::string &p) {
  DIR *dir = opendir(p.c_str());
  if (!dir) return false;
  bool empty = true;
  while (struct dirent *entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) empty = false;
  closedir(dir);
  return empty;
}

}  // namespace

extern "C" {

// FileBasicInformation sets the attributes unless they are 0 (times are
// not modelled).  FileDispositionInformation marks the item for deletion
// when its handle is closed: a folder must be empty and a file not
// read-only by then already, as the system refuses the mark otherwise.
// Each needs the handle to have been opened for it.
LONG WINAPI NtSetInformationFile(HANDLE file, IO_STATUS_BLOCK *status, LPVOID info, DWORD length,
                                 int infoClass) {
  std::string p = HostHandlePath(file);
  struct stat st;
  LONG result = kInvalidParameter;
  auto item = Host.itemHandles.find(file);
  if (item == Host.itemHandles.end() || p.empty() || lstat(p.c_str(), &st) != 0) {
  } else if (infoClass == FileBasicInformation && length == sizeof(FILE_BASIC_INFORMATION) &&
             (item->second.access & FILE_WRITE_ATTRIBUTES)) {
    DWORD attributes = ((const FILE_BASIC_INFORMATION *)info)->FileAttributes;
    result =
        !attributes || S_ISLNK(st.st_mode) || HostSetAttributes(p, attributes) ? 0 : kCannotDelete;
  } else if (infoClass == FileDispositionInformation &&
             length == sizeof(FILE_DISPOSITION_INFORMATION) && (item->second.access & DELETE)) {
    bool mark = ((const FILE_DISPOSITION_INFORMATION *)info)->DeleteFile != 0;
    if (mark && S_ISDIR(st.st_mode) && !IsEmptyFolder(p))
      result = kDirectoryNotEmpty;
    else if (mark && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
      result = kCannotDelete;
    else
      result = 0;
    if (!result && mark) Host.deleteOnClose.insert(file);
    if (!result && !mark) Host.deleteOnClose.erase(file);
  }
  if (status) status->Status = result;
  return result;
}

}  // extern "C"
