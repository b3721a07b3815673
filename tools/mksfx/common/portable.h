// The few system calls mksfx needs that differ between Linux and Windows
// (the builder is also cross-built as mksfx.exe).
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#endif
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace mksfx {

// Flags for opening files: binary, not inherited by other programs.
const int kOpenRead = O_RDONLY | O_BINARY | O_CLOEXEC;
const int kOpenReadWrite = O_RDWR | O_BINARY | O_CLOEXEC;

// Reads or writes at an offset; the result as pread and pwrite give it.
// Reads of one file may come from several threads at once.
long long ReadAtOffset(int fd, void *buffer, size_t count, uint64_t offset);
long long WriteAtOffset(int fd, const void *buffer, size_t count, uint64_t offset);
bool TruncateFile(int fd, uint64_t size);
// Flushes the file to the disk.
bool SyncFile(int fd);
// Gives the file the mode of a new file (executable or not), less the
// umask; nothing to do on Windows.
bool SetNewFileMode(int fd, bool executable);
// Creates and opens a new file from a template ending in XXXXXX.
int CreateTempFile(std::string &path);
// Renames from to to, replacing what is there.
bool MoveIntoPlace(const std::string &from, const std::string &to);
bool MakeFolder(const std::string &path);
// stat() for a path as users give it: on Windows the C library's stat
// refuses a folder named with a separator at its end (demo/ or demo\),
// the form shells complete and scripts write, so those separators are
// dropped first (but the one of a drive's root, C:\).
int StatPath(const std::string &path, struct stat *st);

// What tells one file or folder from another (links lead to the same).
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId &o) const { return volume == o.volume && index == o.index; }
};
bool FileIdOf(const std::string &path, const struct stat &st, FileId *id);

bool IsSeparator(char c);
// The position of the last separator in path, or npos.
size_t LastSeparator(const std::string &path);
bool IsAbsolutePath(const std::string &path);

// Fills buffer with bytes from the system's secure random source.
bool RandomBytes(void *buffer, size_t count);

bool IsTerminal(int fd);

// Whether what is printed on standard output is read as UTF-8: on Linux
// when the code set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) is UTF-8; on Windows when the console's output code page is.  The
// builder's own locale stays "C".
bool OutputTakesUtf8();

// Whether the names and texts the system hands the program (its command
// line, paths for the file calls) are UTF-8: on Linux they are taken to
// be; on Windows only when the ANSI code page is UTF-8.
bool SystemTextIsUtf8();
// The names in folder (without "." and ".."), as UTF-8 the way the file
// system holds them: on Windows read through the wide calls, so that no
// name comes back through a best-fit conversion to the ANSI code page (a
// lone surrogate comes back as bytes that are not UTF-8).  False with
// errno set when the folder cannot be read.
bool ReadFolderNames(const std::string &folder, std::vector<std::string> *names);

// Threads, for compressing on every core.  The Windows build's C++ library
// has no std::thread or std::mutex, so these wrap the system's own.

// The processors this process may run on (its affinity), at least 1.
unsigned ProcessorCount();

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  void Lock();
  void Unlock();

 private:
  friend class Condition;
  struct Impl;
  Impl *impl_;
};

// Holds a mutex locked for its own lifetime.
class Locked {
 public:
  explicit Locked(Mutex &mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~Locked() { mutex_.Unlock(); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  Mutex &mutex_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition &) = delete;
  Condition &operator=(const Condition &) = delete;
  // With mutex locked: unlocks it, sleeps until woken (or spuriously) and
  // locks it again.
  void Wait(Mutex &mutex);
  void WakeAll();

 private:
  struct Impl;
  Impl *impl_;
};

// Runs body(argument) on a new thread; Join waits for it to return.  Fails
// (kExitSystem) when the system starts no thread.
class Thread {
 public:
  Thread(void (*body)(void *), void *argument);
  ~Thread();  // joins
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;
  void Join();

 private:
  struct Impl;
  Impl *impl_;
};

}  // namespace mksfx
