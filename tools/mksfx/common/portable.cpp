/*
 * Puts the platform calls the builder needs behind one set of functions, with a Windows branch and
 * a POSIX branch chosen by _WIN32: positional reads and writes, truncation, syncing, file modes,
 * temporary files, renames, folder listing, file identity, random bytes, locale checks, processor
 * counts, and a mutex, condition and thread. Failures come back as false or a negative value, with
 * errno set by hand where the Windows call does not set it, so that FailSystem can report
 * strerror(errno). Mutex, Condition and Thread each keep their platform object behind an Impl
 * allocated in the constructor; Condition::Wait reaches into the Mutex's Impl. Thread runs a
 * stored function with its argument, and its destructor joins it.
 */
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s
#endif

#include "tools/mksfx/common/portable.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#endif

#include <dirent.h>
#include <string.h>

#include "platform/utf8.h"
#include "tools/mksfx/common/mksfx.h"

namespace mksfx {

namespace {

// What a new thread runs.
struct ThreadBody {
  void (*body)(void *);
  void *argument;
  // The function pointer and argument are kept together so that the start routine receives a
  // single pointer.
  void Run() { body(argument); }
};

}  // namespace

#ifdef _WIN32

long long ReadAtOffset(int fd, void *buffer, size_t count, uint64_t offset) {
  // The offset goes with the call, as pread's does, not through the file
  // position that every thread reading the file would share.
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  // The 64-bit offset is split into two 32-bit halves: 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  at.Offset = (DWORD)offset;
  at.OffsetHigh = (DWORD)(offset >> 32);
  DWORD got = 0;
  // The count is capped at INT_MAX, so a larger request comes back short and the callers' loops
  // ask for the rest.
  if (ReadFile(h, buffer, (DWORD)(count < INT_MAX ? count : INT_MAX), &got, &at)) return got;
  // End of file gives 0, as pread does, and every other error is reported as EIO.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

long long WriteAtOffset(int fd, const void *buffer, size_t count, uint64_t offset) {
  // Seeks and then writes, so unlike pwrite it moves the descriptor's file position.
  if (_lseeki64(fd, (long long)offset, SEEK_SET) < 0) return -1;
  return _write(fd, buffer, (unsigned)(count < INT_MAX ? count : INT_MAX));
}

bool TruncateFile(int fd, uint64_t size) { return _chsize_s(fd, (long long)size) == 0; }
bool SyncFile(int fd) { return _commit(fd) == 0; }
// Nothing is set on Windows; success is reported so that Commit goes on.
bool SetNewFileMode(int, bool) { return true; }

int CreateTempFile(std::string &path) {
  // mkstemp opens the file in binary mode, shared, created new.
  return mkstemp(&path[0]);
}

bool MoveIntoPlace(const std::string &from, const std::string &to) {
  // MOVEFILE_REPLACE_EXISTING replaces an earlier output, as rename does; any failure is reported
  // as EACCES.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = EACCES;
  return false;
}

bool MakeFolder(const std::string &path) { return _mkdir(path.c_str()) == 0; }

int StatPath(const std::string &path, struct stat *st) {
  std::string trimmed = path;
  // Drops trailing separators but keeps a lone root and a drive root: "out\\" becomes "out", while
  // "\\" and "C:\\" stay as they are.
  while (trimmed.size() > 1 && IsSeparator(trimmed.back()) &&
         !(trimmed.size() == 3 && trimmed[1] == ':'))
    trimmed.pop_back();
  return stat(trimmed.c_str(), st);
}

bool FileIdOf(const std::string &path, const struct stat &, FileId *id) {
  // Access 0 asks only for metadata, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as
  // well as a file.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id->volume = info.dwVolumeSerialNumber;
  // The volume serial number with the 64-bit file index plays the part that st_dev and st_ino play
  // on POSIX.
  id->index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const std::string &path) {
  // A leading separator or a drive letter counts as absolute, so "C:name" is treated as absolute
  // too.
  return (!path.empty() && IsSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

bool RandomBytes(void *buffer, size_t count) {
  uint8_t *p = (uint8_t *)buffer;
  for (size_t i = 0; i < count; ++i) {
    unsigned value;
    if (rand_s(&value) != 0) return false;
    // Each rand_s call gives one unsigned value, of which only the low byte is kept.
    p[i] = (uint8_t)value;
  }
  return true;
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

bool OutputTakesUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

bool SystemTextIsUtf8() { return GetACP() == CP_UTF8; }

namespace {

// UTF-16 as UTF-8; a lone surrogate is written as its three bytes, which
// are not UTF-8, so that the name is refused rather than changed.
std::string Utf16ToUtf8(const wchar_t *text) {
  std::string out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = (uint16_t)text[i];
    // A high surrogate is joined only with a low one after it; at the end text[i + 1] is the
    // terminator, which fails the range test.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For example, 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

bool ReadFolderNames(const std::string &folder, std::vector<std::string> *names) {
  // The folder's name is read in the ANSI code page; the first call gets the length, terminator
  // included, and the wide calls then list the names as UTF-16.
  int length = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, nullptr, 0);
  if (length <= 0) {
    errno = ENOENT;
    return false;
  }
  std::wstring wide((size_t)length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, &wide[0], length);
  _WDIR *dir = _wopendir(wide.c_str());
  if (!dir) return false;
  // errno is cleared so that a reading error can be told from the end of the list, which leaves
  // errno as it was.
  errno = 0;
  while (struct _wdirent *d = _wreaddir(dir))
    if (wcscmp(d->d_name, L".") != 0 && wcscmp(d->d_name, L"..") != 0)
      names->push_back(Utf16ToUtf8(d->d_name));
  // closedir may change errno, so the reading error is saved and put back afterwards.
  int readError = errno;
  _wclosedir(dir);
  errno = readError;
  return readError == 0;
}

unsigned ProcessorCount() {
  DWORD_PTR process, system;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    // Clears the lowest set bit on each step, counting the bits: a mask of 0b1011 gives 3.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // With no affinity mask, the system's count is used, and at least 1 is returned.
  return info.dwNumberOfProcessors > 0 ? (unsigned)info.dwNumberOfProcessors : 1;
}

struct Mutex::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() { delete impl_; }
void Mutex::Lock() { AcquireSRWLockExclusive(&impl_->lock); }
void Mutex::Unlock() { ReleaseSRWLockExclusive(&impl_->lock); }

struct Condition::Impl {
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};
Condition::Condition() : impl_(new Impl) {}
Condition::~Condition() { delete impl_; }
void Condition::Wait(Mutex &mutex) {
  SleepConditionVariableSRW(&impl_->condition, &mutex.impl_->lock, INFINITE, 0);
}
void Condition::WakeAll() { WakeAllConditionVariable(&impl_->condition); }

struct Thread::Impl {
  ThreadBody body;
  HANDLE handle = nullptr;
};

namespace {
DWORD WINAPI ThreadStart(void *body) {
  ((ThreadBody *)body)->Run();
  return 0;
}
}  // namespace

Thread::Thread(void (*body)(void *), void *argument) : impl_(new Impl{{body, argument}}) {
  // The new thread gets the address of the Impl's ThreadBody, so the Impl must outlive the thread;
  // the destructor joins before deleting it.
  impl_->handle = CreateThread(nullptr, 0, ThreadStart, &impl_->body, 0, nullptr);
  if (!impl_->handle) {
    // The Impl is freed here because the constructor throws and no destructor runs for it.
    delete impl_;
    Fail(kExitSystem, "cannot start a thread");
  }
}

void Thread::Join() {
  // A second Join does nothing, so the destructor's call after an explicit Join is harmless.
  if (!impl_->handle) return;
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

#else

long long ReadAtOffset(int fd, void *buffer, size_t count, uint64_t offset) {
  return pread(fd, buffer, count, (off_t)offset);
}

long long WriteAtOffset(int fd, const void *buffer, size_t count, uint64_t offset) {
  return pwrite(fd, buffer, count, (off_t)offset);
}

bool TruncateFile(int fd, uint64_t size) { return ftruncate(fd, (off_t)size) == 0; }
bool SyncFile(int fd) { return fsync(fd) == 0; }

bool SetNewFileMode(int fd, bool executable) {
  // The umask can only be read by setting it, so it is set to 0 and put back at once; with umask
  // 022 an executable gets 0755 and other files 0644.
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, (executable ? 0777 : 0666) & ~mask) == 0;
}

// O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
int CreateTempFile(std::string &path) { return mkostemp(&path[0], O_CLOEXEC); }

bool MoveIntoPlace(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

int StatPath(const std::string &path, struct stat *st) { return stat(path.c_str(), st); }

bool FileIdOf(const std::string &, const struct stat &st, FileId *id) {
  id->volume = (uint64_t)st.st_dev;
  id->index = (uint64_t)st.st_ino;
  return true;
}

bool IsSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string &path) { return !path.empty() && path[0] == '/'; }

bool RandomBytes(void *buffer, size_t count) {
  uint8_t *p = (uint8_t *)buffer;
  while (count > 0) {
    // getrandom may return fewer bytes than asked for, so the loop goes on until count is filled;
    // EINTR retries.
    ssize_t got = getrandom(p, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    count -= (size_t)got;
  }
  return true;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool OutputTakesUtf8() {
  // The name is copied into kept because a later setlocale call may overwrite the string it
  // returned.
  const char *was = setlocale(LC_CTYPE, nullptr);
  std::string kept = was ? was : "C";
  bool utf8 = false;
  // The locale given by the environment is set only to read its code set, and the one in effect
  // before is then restored.
  if (setlocale(LC_CTYPE, "")) {
    const char *codeSet = nl_langinfo(CODESET);
    utf8 = codeSet && strcmp(codeSet, "UTF-8") == 0;
  }
  setlocale(LC_CTYPE, kept.c_str());
  return utf8;
}

bool SystemTextIsUtf8() { return true; }

bool ReadFolderNames(const std::string &folder, std::vector<std::string> *names) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return false;
  errno = 0;
  while (struct dirent *d = readdir(dir))
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names->push_back(d->d_name);
  int readError = errno;
  closedir(dir);
  errno = readError;
  return readError == 0;
}

unsigned ProcessorCount() {
  cpu_set_t set;
  // Counts only the processors this process may run on, falling back to the online count and then
  // to 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return (unsigned)CPU_COUNT(&set);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? (unsigned)online : 1;
}

struct Mutex::Impl {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() {
  pthread_mutex_destroy(&impl_->lock);
  delete impl_;
}
void Mutex::Lock() { pthread_mutex_lock(&impl_->lock); }
void Mutex::Unlock() { pthread_mutex_unlock(&impl_->lock); }

struct Condition::Impl {
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};
Condition::Condition() : impl_(new Impl) {}
Condition::~Condition() {
  pthread_cond_destroy(&impl_->condition);
  delete impl_;
}
void Condition::Wait(Mutex &mutex) { pthread_cond_wait(&impl_->condition, &mutex.impl_->lock); }
void Condition::WakeAll() { pthread_cond_broadcast(&impl_->condition); }

struct Thread::Impl {
  ThreadBody body;
  pthread_t thread;
  // Tells Join whether a thread was started and not yet joined, since a pthread_t has no empty
  // value.
  bool running = false;
};

namespace {
void *ThreadStart(void *body) {
  ((ThreadBody *)body)->Run();
  return nullptr;
}
}  // namespace

Thread::Thread(void (*body)(void *), void *argument) : impl_(new Impl{{body, argument}}) {
  // On failure the Impl is freed here, since a throwing constructor runs no destructor.
  if (pthread_create(&impl_->thread, nullptr, ThreadStart, &impl_->body) != 0) {
    delete impl_;
    Fail(kExitSystem, "cannot start a thread");
  }
  impl_->running = true;
}

void Thread::Join() {
  if (!impl_->running) return;
  pthread_join(impl_->thread, nullptr);
  impl_->running = false;
}

#endif

Thread::~Thread() {
  // Joining first ensures that the thread has stopped using impl_->body before it is deleted.
  Join();
  delete impl_;
}

// Scans from the end and returns the index of the last separator: "out/set/a.exe" gives 7, and a
// bare name gives npos.
size_t LastSeparator(const std::string &path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) return i;
  return std::string::npos;
}

}  // namespace mksfx
