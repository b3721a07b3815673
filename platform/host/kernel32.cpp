// Host backend of KERNEL32: real POSIX files and memory, the rest answered
// from HostState.
#include "platform/kernel32.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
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
#include "platform/utf8.h"

HostState Host;

void ResetHost() { Host = HostState(); }

namespace {

// Maps a program path (drive letter, either separator) to a Linux path.
// A path from the byte calls is walked by characters of the ANSI code
// page; one from the UTF-16 calls arrives as UTF-8, where no byte of a
// multi-byte character is a separator.
std::string MapPath(std::string p, bool utf8) {
  if (p.size() >= 2 && p[1] == ':') {
    char letter = (char)(p[0] & ~0x20);
    auto drive = Host.drives.find(letter);
    if (drive == Host.drives.end()) return std::string();
    p = drive->second + (p.size() > 2 ? p.substr(2) : std::string("/"));
  }
  // As the system does, a trail byte of a double-byte character is no
  // separator (code page 932's 0x5C trail bytes).
  for (size_t i = 0; i < p.size(); i = utf8 ? i + 1 : (size_t)(CharNextA(&p[i]) - &p[0]))
    if (p[i] == '\\') p[i] = '/';
  return p;
}

}  // namespace

std::string HostPath(const char *path) { return MapPath(path ? path : "", false); }

std::string HostPath(const WCHAR *path) { return MapPath(Utf8Of(path), true); }

namespace {

std::string EncodeUtf8(const WCHAR *text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate, as the system writes it
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::string Utf8Of(const WCHAR *text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return EncodeUtf8(text, n);
}

namespace {

// UTF-8 to UTF-16 as the system converts it: an overlong form, a
// surrogate, a value past U+10FFFF, a stray continuation byte or a cut
// sequence is an error when strict, U+FFFD otherwise.
bool DecodeUtf8(const unsigned char *s, size_t n, bool strict, std::u16string &out) {
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    uint32_t c = 0, min = 0;
    size_t more = 0;
    if (b < 0x80) {
      out += (char16_t)b;
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF)
      c = b & 0x1F, more = 1, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      c = b & 0x0F, more = 2, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      c = b & 0x07, more = 3, min = 0x10000;
    size_t j = 1;
    for (; more && j <= more && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j)
      c = c << 6 | (s[i + j] & 0x3F);
    if (!more || j <= more || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      if (strict) return false;
      out += (char16_t)0xFFFD;
      i += j;
      continue;
    }
    if (c >= 0x10000) {
      out += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
      out += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += (char16_t)c;
    }
    i += more + 1;
  }
  return true;
}

// Code page 1252, the default one, as the system has it: Latin-1 but for
// 0x80-0x9F, where the five bytes it leaves unassigned stand for U+0081
// and the like.  Converted here rather than by iconv, whose tables would
// weigh on the memory the benchmarks measure.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Decode1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

// The byte for a unit, or 0 when the code page has none (or the unit is 0).
unsigned char Encode1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return (unsigned char)unit;
  for (unsigned i = 0; i < 32; ++i)
    if (kCp1252High[i] == unit) return (unsigned char)(0x80 + i);
  return 0;
}

// One converter per code page and direction, opened once: opening one
// loads the conversion tables.  Each use starts from its initial state.
iconv_t Converter(UINT codePage, bool toUtf16) {
  // Kept for the whole process, never destroyed (still reachable at exit).
  static auto &open = *new std::map<std::pair<UINT, bool>, iconv_t>;
  auto found = open.find({codePage, toUtf16});
  if (found != open.end()) {
    if (found->second != (iconv_t)-1) iconv(found->second, nullptr, nullptr, nullptr, nullptr);
    return found->second;
  }
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd =
      toUtf16 ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
  open[{codePage, toUtf16}] = cd;
  return cd;
}

// One character of an ANSI code page (one or two bytes) to UTF-16, or
// false when the code page has no such character.
bool DecodeAnsi(UINT codePage, const char *s, size_t n, std::u16string &out) {
  size_t ascii = 0;
  while (ascii < n && (unsigned char)s[ascii] < 0x80) ++ascii;
  if (ascii == n) {  // every code page the program meets has ASCII as itself
    out.append(s, s + n);
    return true;
  }
  if (codePage == 1252) {
    for (size_t i = 0; i < n; ++i) out += Decode1252((unsigned char)s[i]);
    return true;
  }
  iconv_t cd = Converter(codePage, true);
  if (cd == (iconv_t)-1) return false;
  bool ok = true;
  for (size_t i = 0; i < n && ok;) {
    size_t length = (size_t)(CharNextA(s + i) - (s + i));
    if (length == 0) length = 1;  // the terminator
    if (length > n - i) length = n - i;
    char16_t units[4];
    char *in = (char *)s + i, *to = (char *)units;
    size_t inLeft = length, outLeft = sizeof units;
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == (size_t)-1)
      out += (char16_t)'?';
    else
      out.append(units, (sizeof units - outLeft) / 2);
    i += length;
  }
  return ok;
}

// UTF-16 to an ANSI code page, a character at a time; one the code page
// lacks becomes "?".  iconv does no best fit unless asked (//TRANSLIT).
std::string EncodeAnsi(UINT codePage, const WCHAR *w, size_t n) {
  std::string out;
  size_t ascii = 0;
  while (ascii < n && w[ascii] < 0x80) ++ascii;
  if (ascii == n) return std::string(w, w + n);
  if (codePage == 1252) {
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = Encode1252(w[i]);
      out += b || !w[i] ? (char)b : '?';
      if (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < n) ++i;  // one "?" for a pair
    }
    return out;
  }
  iconv_t cd = Converter(codePage, false);
  for (size_t i = 0; i < n; ++i) {
    size_t units = (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < n) ? 2 : 1;
    char bytes[8];
    char *in = (char *)(w + i), *to = bytes;
    size_t inLeft = units * 2, outLeft = sizeof bytes;
    if (cd == (iconv_t)-1 || iconv(cd, &in, &inLeft, &to, &outLeft) == (size_t)-1)
      out += '?';
    else
      out.append(bytes, sizeof bytes - outLeft);
    i += units - 1;
  }
  return out;
}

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

// As the system does: a length of -1 takes the terminator too; a size of
// 0 asks for the length only; a result that does not fit fails (0).
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                               int wideSize) {
  size_t n = length < 0 ? strlen(text) + 1 : (size_t)length;
  if (codePage == CP_ACP) codePage = Host.codePage;
  std::u16string out;
  if (codePage == CP_UTF8) {
    if (!DecodeUtf8((const unsigned char *)text, n, flags & MB_ERR_INVALID_CHARS, out)) return 0;
  } else if (!DecodeAnsi(codePage, text, n, out)) {
    return 0;
  }
  if (wideSize == 0) return (int)out.size();
  if (out.size() > (size_t)wideSize) return 0;
  memcpy(wide, out.data(), out.size() * sizeof(WCHAR));
  return (int)out.size();
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                               int size, LPCSTR, BOOL *) {
  size_t n = 0;
  if (length >= 0)
    n = (size_t)length;
  else
    while (wide[n++]) {
    }
  if (codePage == CP_ACP) codePage = Host.codePage;
  std::string out;
  if (codePage == CP_UTF8) {
    if (flags & WC_NO_BEST_FIT_CHARS) return 0;  // the UTF-8 code page takes no flags
    out = EncodeUtf8(wide, n);
  } else {
    out = EncodeAnsi(codePage, wide, n);
  }
  if (size == 0) return (int)out.size();
  if (out.size() > (size_t)size) return 0;
  memcpy(text, out.data(), out.size());
  return (int)out.size();
}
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

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE) {
  std::string given = Utf8Of(path);
  if (Host.onCreate) Host.onCreate(given.c_str(), false);
  std::string p = HostPath(path);
  if (disposition != CREATE_ALWAYS || p.empty() || StreamRefused(given.c_str()))
    return INVALID_HANDLE_VALUE;
  int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  return fd < 0 ? INVALID_HANDLE_VALUE : (HANDLE)(intptr_t)fd;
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

namespace {

// As on Windows, a search for a path ending in a separator finds nothing.
// The base name found, or false.
bool FindPath(const std::string &given, const std::string &p, struct stat *st, std::string *base) {
  if (given.empty() || given.back() == '\\' || given.back() == '/') return false;
  if (p.empty() || stat(p.c_str(), st) != 0) return false;
  *base = p.substr(p.find_last_of('/') + 1);
  return true;
}

HANDLE FoundFile(const struct stat &st, DWORD *attributes, DWORD *sizeLow) {
  *attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  *sizeLow = (DWORD)st.st_size;
  static int search;
  return (HANDLE)&search;
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW *data) {
  ++Host.findCalls;
  struct stat st;
  std::string base;
  if (!FindPath(Utf8Of(path), HostPath(path), &st, &base)) return INVALID_HANDLE_VALUE;
  memset(data, 0, sizeof *data);
  int units = MultiByteToWideChar(CP_UTF8, 0, base.c_str(), -1, data->cFileName, MAX_PATH);
  if (units <= 0) data->cFileName[0] = 0;
  return FoundFile(st, &data->dwFileAttributes, &data->nFileSizeLow);
}

BOOL WINAPI FindClose(HANDLE) { return 1; }

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPVOID) {
  std::string given = Utf8Of(path);
  if (given.empty() || given.back() == '\\' || given.back() == '/') return 0;
  Host.createdFolders.push_back(given);
  if (Host.onCreate) Host.onCreate(given.c_str(), true);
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
