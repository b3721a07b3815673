// Host backend of KERNEL32: real POSIX files and memory, the rest answered
// from HostState.
#include "platform/kernel32.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/host_backend.h"
#include "platform/user32.h"

HostState Host;

void ResetHost() { Host = HostState(); }

std::string HostPath(const char *path) {
  std::string p(path ? path : "");
  if (p.size() >= 2 && p[1] == ':') {
    char letter = (char)(p[0] & ~0x20);
    auto drive = Host.drives.find(letter);
    if (drive == Host.drives.end()) return std::string();
    p = drive->second + (p.size() > 2 ? p.substr(2) : std::string("/"));
  }
  // As the system does, a trail byte of a double-byte character is no
  // separator (code page 932's 0x5C trail bytes).
  for (size_t i = 0; i < p.size(); i = (size_t)(CharNextA(&p[i]) - &p[0]))
    if (p[i] == '\\') p[i] = '/';
  return p;
}

namespace {

bool CopyOut(const std::string &value, LPSTR buffer, DWORD size, DWORD *length) {
  *length = (DWORD)value.size();
  if (value.size() + 1 > size) return false;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

// True when path names a stream (a ":" after the drive) on a drive of
// Host.drivesWithoutStreams.
bool StreamRefused(const char *path) {
  if (!path || !path[0] || path[1] != ':' || !strchr(path + 2, ':')) return false;
  return Host.drivesWithoutStreams.find((char)(path[0] & ~0x20)) != std::string::npos;
}

// Counts one _lread or _llseek against the run's bound.
void CountFileCall() {
  if (Host.fileCallLimit && Host.readCalls + Host.seekCalls > Host.fileCallLimit) {
    fprintf(stderr, "host backend: more than %u reads and seeks in one run\n", Host.fileCallLimit);
    abort();
  }
}

// File times: 100 ns units since 1601-01-01.
const uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

}  // namespace

extern "C" {

LPSTR WINAPI GetCommandLineA(void) { return &Host.commandLine[0]; }

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  static int self, kernel;
  if (!name) return (HMODULE)&self;
  return strcasecmp(name, "kernel32.dll") == 0 ? (HMODULE)&kernel : nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  DWORD n = (DWORD)Host.modulePath.size();
  if (n >= size) {
    memcpy(buffer, Host.modulePath.c_str(), size - 1);
    buffer[size - 1] = 0;
    return size;
  }
  memcpy(buffer, Host.modulePath.c_str(), n + 1);
  return n;
}

void WINAPI ExitProcess(UINT code) {
  Host.exitCode = (int)code;
  exit((int)code);
}

DWORD WINAPI GetVersion(void) { return Host.version; }
UINT WINAPI GetACP(void) { return Host.codePage; }
UINT WINAPI SetErrorMode(UINT) { return 0; }

HMODULE WINAPI LoadLibraryA(LPCSTR) {
  static int library;
  return (HMODULE)&library;
}

FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR) { return nullptr; }
BOOL WINAPI FreeLibrary(HMODULE) { return 1; }

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  DWORD length;
  return CopyOut(Host.systemFolder, buffer, size, &length) ? length : length + 1;
}

HLOCAL WINAPI LocalAlloc(UINT, size_t bytes) {
  ++Host.localAllocCalls;
  if (bytes > Host.largestLocalAlloc) Host.largestLocalAlloc = bytes;
  if (Host.failLocalAllocCall && Host.localAllocCalls == Host.failLocalAllocCall) return nullptr;
  return calloc(1, bytes ? bytes : 1);
}
HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (memory) ++Host.localFreeCalls;
  free(memory);
  return nullptr;
}
HGLOBAL WINAPI GlobalAlloc(UINT, size_t bytes) { return calloc(1, bytes ? bytes : 1); }
LPVOID WINAPI GlobalLock(HGLOBAL memory) { return memory; }
BOOL WINAPI GlobalUnlock(HGLOBAL) { return 1; }
HGLOBAL WINAPI GlobalHandle(LPCVOID memory) { return (HGLOBAL)memory; }
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (memory) Host.freedGlobalBlocks.emplace_back((const char *)memory, malloc_usable_size(memory));
  free(memory);
  return nullptr;
}

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (Host.onCreate && (mode & 3) != OF_READ) Host.onCreate(path, false);
  std::string p = HostPath(path);
  if (p.empty() || StreamRefused(path)) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  struct stat st;
  if (stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return HFILE_ERROR;
  int fd = open(p.c_str(), flags);
  return fd < 0 ? HFILE_ERROR : fd;
}

HFILE WINAPI _lcreat(LPCSTR path, int) {
  if (Host.onCreate) Host.onCreate(path, false);
  std::string p = HostPath(path);
  if (p.empty() || StreamRefused(path)) return HFILE_ERROR;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd < 0 ? HFILE_ERROR : fd;
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT bytes) {
  ++Host.readCalls;
  CountFileCall();
  if (Host.recordReads) Host.readRequests.push_back(bytes);
  if (Host.failReadCall && Host.readCalls == Host.failReadCall) return (UINT)HFILE_ERROR;
  if (Host.readCap && bytes > Host.readCap) bytes = Host.readCap;
  UINT done = 0;
  while (done < bytes) {
    ssize_t n = read(file, (char *)buffer + done, bytes - done);
    if (n < 0) return (UINT)HFILE_ERROR;
    if (n == 0) break;
    done += (UINT)n;
  }
  return done;
}

UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes) {
  ++Host.writeCalls;
  if (Host.failWriteCall && Host.writeCalls == Host.failWriteCall) return (UINT)HFILE_ERROR;
  if (Host.shortWriteCall && Host.writeCalls == Host.shortWriteCall && bytes) --bytes;
  UINT done = 0;
  while (done < bytes) {
    ssize_t n = write(file, buffer + done, bytes - done);
    if (n <= 0) return (UINT)HFILE_ERROR;
    done += (UINT)n;
  }
  return done;
}

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
  ++Host.seekCalls;
  CountFileCall();
  int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
  off_t at = lseek(file, offset, whence);
  return at < 0 || at > 0x7FFFFFFF ? HFILE_ERROR : (LONG)at;
}

HFILE WINAPI _lclose(HFILE file) { return close(file) == 0 ? 0 : HFILE_ERROR; }

HANDLE WINAPI FindFirstFileA(LPCSTR path, WIN32_FIND_DATAA *data) {
  // As on Windows, a search for a path ending in a separator finds nothing.
  size_t length = path ? strlen(path) : 0;
  if (length == 0 || path[length - 1] == '\\' || path[length - 1] == '/')
    return INVALID_HANDLE_VALUE;
  std::string p = HostPath(path);
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0) return INVALID_HANDLE_VALUE;
  memset(data, 0, sizeof *data);
  std::string base = p.substr(p.find_last_of('/') + 1);
  snprintf(data->cFileName, sizeof data->cFileName, "%s", base.c_str());
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? 0x10 : 0x80;
  data->nFileSizeLow = (DWORD)st.st_size;
  static int search;
  return (HANDLE)&search;
}

BOOL WINAPI FindClose(HANDLE) { return 1; }

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID) {
  size_t length = path ? strlen(path) : 0;
  if (length == 0 || path[length - 1] == '\\' || path[length - 1] == '/') return 0;
  Host.createdFolders.push_back(path);
  if (Host.onCreate) Host.onCreate(path, true);
  std::string p = HostPath(path);
  return !p.empty() && mkdir(p.c_str(), 0755) == 0;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  std::string path = std::string("Z:") + cwd;
  for (char &c : path)
    if (c == '/') c = '\\';
  DWORD length;
  return CopyOut(path, buffer, size, &length) ? length : length + 1;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  std::string p = HostPath(path);
  return !p.empty() && chdir(p.c_str()) == 0;
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
  if (!root || !root[0]) return DRIVE_NO_ROOT_DIR;
  char letter = (char)(root[0] & ~0x20);
  if (!Host.drives.count(letter)) return DRIVE_NO_ROOT_DIR;
  auto type = Host.driveTypes.find(letter);
  return type == Host.driveTypes.end() ? DRIVE_FIXED : type->second;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, DWORD *, DWORD *,
                                  DWORD *, LPSTR, DWORD) {
  std::string folder = HostPath(root);
  if (folder.empty()) return 0;
  std::string text;
  FILE *f = fopen((folder + "/.windows-label").c_str(), "r");
  if (f) {
    char line[256] = {0};
    if (fgets(line, sizeof line, f)) text = line;
    fclose(f);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  if (label && labelSize) snprintf(label, labelSize, "%s", text.c_str());
  return 1;
}

BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, FILETIME *fileTime) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 59)
    return 0;
  struct tm check = t;
  time_t seconds = timegm(&check);
  if (check.tm_mday != t.tm_mday) return 0;  // such as 31 February
  uint64_t value = (uint64_t)seconds * 10000000ull + kUnixEpochAsFileTime;
  fileTime->dwLowDateTime = (DWORD)value;
  fileTime->dwHighDateTime = (DWORD)(value >> 32);
  return 1;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *local, FILETIME *utc) {
  // The host backend runs in UTC, as the tests do.
  *utc = *local;
  return 1;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME *, const FILETIME *access,
                        const FILETIME *write) {
  auto toTimespec = [](const FILETIME *ft) {
    uint64_t v = ((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
    struct timespec ts;
    v -= kUnixEpochAsFileTime;
    ts.tv_sec = (time_t)(v / 10000000ull);
    ts.tv_nsec = (long)(v % 10000000ull) * 100;
    return ts;
  };
  struct timespec times[2] = {toTimespec(access), toTimespec(write)};
  return futimens((int)(intptr_t)file, times) == 0;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto value = Host.environment.find(name);
  if (value == Host.environment.end()) return 0;
  DWORD length;
  return CopyOut(value->second, buffer, size, &length) ? length : length + 1;
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  DWORD length;
  return CopyOut(Host.windowsFolder, buffer, size, &length) ? length : length + 1;
}

UINT WINAPI WinExec(LPCSTR command, UINT) {
  Host.winExecLines.push_back(command);
  return Host.winExecResult;
}

}  // extern "C"
