// Host backend of KERNEL32: real POSIX files and memory, the rest answered
// from HostState.
#include "platform/kernel32.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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

namespace {

// The path without its long-form prefix: "\\?\C:\x" is "C:\x" and
// "\\?\UNC\server\share" is "\\server\share".  True when it had one.
bool StripLongForm(std::string &p) {
  if (p.compare(0, 4, "\\\\?\\") != 0) return false;
  p.erase(0, 4);
  if (p.size() >= 4 && strncasecmp(p.c_str(), "UNC\\", 4) == 0) p.replace(0, 4, "\\\\");
  return true;
}

std::string MapGiven(std::string p, bool utf8) {
  StripLongForm(p);
  return MapPath(p, utf8);
}

}  // namespace

std::string HostPath(const char *path) { return MapGiven(path ? path : "", false); }

std::string HostPath(const WCHAR *path) { return MapGiven(Utf8Of(path), true); }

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
bool StreamRefused(std::string given) {
  StripLongForm(given);
  const char *path = given.c_str();
  if (!path[0] || path[1] != ':' || !strchr(path + 2, ':')) return false;
  return Host.drivesWithoutStreams.find((char)(path[0] & ~0x20)) != std::string::npos;
}

// Counts one _lread or _llseek against the run's bound.
void CountFileCall() {
  if (Host.fileCallLimit && Host.readCalls + Host.seekCalls > Host.fileCallLimit) {
    fprintf(stderr, "host backend: more than %u reads and seeks in one run\n", Host.fileCallLimit);
    abort();
  }
}

// A UTF-16 unit as the file system compares names: without case (ASCII,
// Latin-1, Greek and Cyrillic letters are enough for the tests' names).
char16_t FoldUnit(char16_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
      (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    return (char16_t)(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return (char16_t)(c - 0x50);
  return c;
}

std::u16string Folded(const std::string &utf8) {
  std::u16string units;
  DecodeUtf8((const unsigned char *)utf8.data(), utf8.size(), false, units);
  for (char16_t &c : units) c = FoldUnit(c);
  return units;
}

// True when name matches pattern, both folded: "*" stands for any run of
// characters, "?" for any one.  On a mismatch the last "*" takes one
// character more.
bool Matches(const char16_t *pattern, const char16_t *name) {
  const char16_t *star = nullptr, *resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
      ++pattern, ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return !*pattern;
}

// The names in folder (a Linux path, "" for the current one) that match
// pattern (UTF-8, with "*" and "?") without case, in byte order.
std::vector<std::string> NamesLike(const std::string &folder, const std::string &pattern) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  std::u16string want = Folded(pattern);
  while (struct dirent *entry = readdir(dir))
    if (Matches(want.c_str(), Folded(entry->d_name).c_str())) names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The names of folders already looked through without case, each kept
// while the folder is unchanged (its inode and time of change the same)
// or changed by the backend itself: a folder of many files is not read
// again for each file made in it.
struct FolderNames {
  ino_t inode = 0;
  struct timespec changed = {0, 0};
  std::map<std::u16string, std::string> byFolded;  // the first name in byte order
};

std::map<std::string, FolderNames> &Folders() {
  static auto &folders = *new std::map<std::string, FolderNames>;  // kept for the process
  return folders;
}

void Note(FolderNames &f, const std::string &name) {
  std::u16string key = Folded(name);
  auto at = f.byFolded.find(key);
  if (at == f.byFolded.end() || name < at->second) f.byFolded[key] = name;
}

// The name in folder (a Linux path ending in "/", "" for the current one)
// that is part but for case, or "".
std::string SameNameIn(const std::string &folder, const std::string &part) {
  struct stat st;
  if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::string();
  FolderNames &f = Folders()[folder];
  if (f.inode != st.st_ino || f.changed.tv_sec != st.st_mtim.tv_sec ||
      f.changed.tv_nsec != st.st_mtim.tv_nsec) {
    f.byFolded.clear();
    if (DIR *dir = opendir(folder.empty() ? "." : folder.c_str())) {
      while (struct dirent *entry = readdir(dir)) Note(f, entry->d_name);
      closedir(dir);
    }
    f.inode = st.st_ino;
    f.changed = st.st_mtim;
  }
  auto at = f.byFolded.find(Folded(part));
  return at == f.byFolded.end() ? std::string() : at->second;
}

// Keeps the names of p's folder known after the backend made p (or, when
// it is gone, forgets them).
void Changed(const std::string &p) {
  size_t slash = p.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  auto at = Folders().find(folder);
  if (at == Folders().end()) return;
  struct stat st, file;
  if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || lstat(p.c_str(), &file) != 0) {
    Folders().erase(at);
    return;
  }
  Note(at->second, p.substr(folder.size()));
  at->second.inode = st.st_ino;
  at->second.changed = st.st_mtim;
}

// The path with every part that does not exist as given replaced by the
// one in its folder that has the same name but for case, as a file system
// without case finds it.  A stream ("file:name", kept as a side file) not
// there yet goes on its file's name found so.
std::string FindCase(const std::string &p) {
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) == 0) return p;
  std::string out = p[0] == '/' ? "/" : "";
  size_t at = p[0] == '/' ? 1 : 0;
  bool found = true;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(at, end - at);
    if (found && !part.empty() && part != "." && part != ".." &&
        lstat((out + part).c_str(), &st) != 0) {
      std::string same = SameNameIn(out, part);
      size_t colon = part.find(':');
      if (!same.empty()) {
        part = same;
      } else if (colon != std::string::npos && colon > 0) {
        same = SameNameIn(out, part.substr(0, colon));
        if (!same.empty()) part = same + part.substr(colon);
        found = false;
      } else {
        found = false;
      }
    }
    out += part;
    if (end < p.size()) out += '/';
    at = end + 1;
  }
  return out;
}

// How the system takes a path given to a file call (UTF-8 from the UTF-16
// calls, else in the ANSI code page): the Linux path it stands for, or
// empty when the call fails.  A path in the long form ("\\?\") is taken
// as it stands; any other is refused from MAX_PATH units on (the
// terminator counted) and its last part loses its trailing dots and
// spaces, any other part one trailing dot.  A part found under another case is taken as it is.
// creatable is set to whether the path is one a file or folder may be created under (no
// "*", "?", quote, "<", ">" or "|").
std::string SystemPath(std::string given, bool utf8, bool *creatable = nullptr) {
  bool longForm = StripLongForm(given);
  if (!longForm) {
    int units = utf8 ? (int)Folded(given).size()
                     : MultiByteToWideChar(CP_ACP, 0, given.c_str(), (int)given.size(), nullptr, 0);
    if (units + 1 > MAX_PATH) return std::string();
    size_t last = given.find_last_of("\\/") + 1;  // 0 when there is no separator
    if (given.find_first_not_of('.', last) != std::string::npos)
      while (given.size() > last && (given.back() == '.' || given.back() == ' ')) given.pop_back();
    // A part before it loses one trailing dot ("a.\\b" is "a\\b"); parts of
    // dots alone ("..") stay.
    for (size_t end = given.find_first_of("\\/", 2); end != std::string::npos && end < last;
         end = given.find_first_of("\\/", end + 1)) {
      size_t start = given.find_last_of("\\/", end - 1) + 1;
      if (end > start && given[end - 1] == '.' && given.find_first_not_of('.', start) < end) {
        given.erase(end - 1, 1);
        --end, --last;
      }
    }
  }
  if (creatable) *creatable = given.find_first_of("*?\"<>|") == std::string::npos;
  std::string p = MapPath(given, utf8);
  return p.empty() ? p : FindCase(p);
}

// The streams of the file at p, each as the ":name" its side file adds.
std::vector<std::string> StreamsOf(const std::string &p) {
  size_t slash = p.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string prefix = p.substr(folder.size()) + ":";
  std::vector<std::string> streams;
  if (DIR *dir = opendir(folder.empty() ? "." : folder.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        streams.push_back(entry->d_name + prefix.size() - 1);
    closedir(dir);
  }
  return streams;
}

// Removes the side files that stand for the streams of the file at p.
void RemoveStreams(const std::string &p) {
  for (const std::string &s : StreamsOf(p)) {
    unlink((p + s).c_str());
    Changed(p + s);
  }
}

// Moves the file at source to p, which is not there or is replaced, its
// streams with it; the streams of a file replaced go.
bool MoveWithStreams(const std::string &source, const std::string &p) {
  struct stat old;
  if (source != p && lstat(p.c_str(), &old) == 0) RemoveStreams(p);
  if (rename(source.c_str(), p.c_str()) != 0) return false;
  Changed(source);
  Changed(p);
  for (const std::string &s : StreamsOf(source)) {
    rename((source + s).c_str(), (p + s).c_str());
    Changed(source + s);
    Changed(p + s);
  }
  return true;
}

// Hidden and system are kept where wine keeps them: in an extended
// attribute, as a number ("0x6").
const char kDosAttributes[] = "user.DOSATTRIB";
const DWORD kKeptAside = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD AttributesAside(const std::string &p) {
  char value[32];
  ssize_t n = lgetxattr(p.c_str(), kDosAttributes, value, sizeof value - 1);
  if (n <= 0) return 0;
  value[n] = 0;
  return (DWORD)strtoul(value, nullptr, 0) & kKeptAside;
}

// What the system reports of the file at p (lstat gave st): a symbolic
// link is a reparse point, a folder one if it points to a folder; a file
// or folder without the owner's write permission is read-only; hidden and
// system are kept aside.
DWORD AttributesOf(const std::string &p, const struct stat &st) {
  struct stat target;
  bool link = S_ISLNK(st.st_mode);
  bool isFolder =
      link ? stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(st.st_mode);
  return (isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL) |
         (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0) |
         (!link && !(st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_READONLY : 0) |
         (link ? 0 : AttributesAside(p));
}

// The bytes of a SECURITY_ATTRIBUTES' descriptor in the self-relative form,
// through the end of its farthest part (owner, group, SACL, DACL).
std::vector<uint8_t> SelfRelativeBytes(LPVOID security) {
  const uint8_t *d = (const uint8_t *)((SECURITY_ATTRIBUTES *)security)->lpSecurityDescriptor;
  if (!d) return {};
  auto word = [&](size_t at) { return (size_t)(d[at] | d[at + 1] << 8); };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  size_t end = 20;
  for (size_t field = 4; field < 20; field += 4) {
    size_t at = dword(field);
    if (!at) continue;
    bool list = field >= 12;  // an ACL gives its size, a SID its count of parts
    size_t last = at + (list ? word(at + 2) : 8 + 4 * d[at + 1]);
    if (last > end) end = last;
  }
  return std::vector<uint8_t>(d, d + end);
}

// True when the handle (of CreateFileW) is open on the file st describes.
bool SameItem(HANDLE handle, const struct stat &st) {
  struct stat own;
  return fstat((int)(intptr_t)handle, &own) == 0 && own.st_dev == st.st_dev &&
         own.st_ino == st.st_ino;
}

// File times: 100 ns units since 1601-01-01.
const uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

}  // namespace

std::string HostHandlePath(HANDLE handle) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", (int)(intptr_t)handle);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return std::string();
  return std::string(target, (size_t)n);
}

// Read-only is the owner's missing write permission; a link has none.
bool HostSetAttributes(const std::string &p, DWORD attributes) {
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  char value[16];
  snprintf(value, sizeof value, "0x%x", (unsigned)(attributes & kKeptAside));
  if (attributes & kKeptAside ? lsetxattr(p.c_str(), kDosAttributes, value, strlen(value), 0) != 0
                              : lremovexattr(p.c_str(), kDosAttributes) != 0 && errno != ENODATA)
    return false;
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~0222) : (st.st_mode | 0200);
  return chmod(p.c_str(), mode) == 0;
}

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

// The UTF-8 code page, the ANSI one too where a system is set so, takes
// no flag but WC_ERR_INVALID_CHARS (a lone surrogate is then refused
// rather than written as U+FFFD), and neither a default character nor a
// pointer to be told one was used.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                               int size, LPCSTR defaultChar, BOOL *usedDefault) {
  size_t n = 0;
  if (length >= 0)
    n = (size_t)length;
  else
    while (wide[n++]) {
    }
  if (codePage == CP_ACP) codePage = Host.codePage;
  std::string out;
  if (codePage == CP_UTF8) {
    if ((flags & ~WC_ERR_INVALID_CHARS) || defaultChar || usedDefault) return 0;
    if (flags)
      for (size_t i = 0; i < n; ++i) {
        bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF,
             low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
        if (low || (high && (i + 1 == n || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF))) return 0;
        if (high) ++i;
      }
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

HMODULE WINAPI LoadLibraryA(LPCSTR path) {
  static int library;
  Host.loadedLibraries.push_back(path);
  std::string name = path;
  size_t slash = name.find_last_of('\\');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  for (char &c : name) c = (char)tolower((unsigned char)c);
  if (name == "bcrypt.dll") {
    if (Host.bcryptMissing) return nullptr;
    ++Host.bcryptReferences;
    return (HMODULE)&HostBcryptModule;
  }
  return (HMODULE)&library;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == (HMODULE)&HostBcryptModule && Host.bcryptFunctionMissing != name)
    return HostBcryptFunction(name);
  return nullptr;
}
BOOL WINAPI FreeLibrary(HMODULE module) {
  if (module == (HMODULE)&HostBcryptModule) --Host.bcryptReferences;
  return 1;
}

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
HGLOBAL WINAPI GlobalAlloc(UINT, size_t bytes) {
  ++Host.globalAllocCalls;
  if (Host.failGlobalAllocCall && Host.globalAllocCalls == Host.failGlobalAllocCall) return nullptr;
  return calloc(1, bytes ? bytes : 1);
}
LPVOID WINAPI GlobalLock(HGLOBAL memory) { return memory; }
BOOL WINAPI GlobalUnlock(HGLOBAL) { return 1; }
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (memory) Host.freedGlobalBlocks.emplace_back((const char *)memory, malloc_usable_size(memory));
  free(memory);
  return nullptr;
}

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (Host.onCreate && (mode & 3) != OF_READ) Host.onCreate(path, false);
  std::string p = SystemPath(path ? path : "", false);
  if (p.empty() || StreamRefused(path ? path : "")) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  struct stat st;
  if (stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return HFILE_ERROR;
  int fd = open(p.c_str(), flags);
  return fd < 0 ? HFILE_ERROR : fd;
}

// CREATE_ALWAYS makes or empties the file, CREATE_NEW makes one that is
// not there, OPEN_EXISTING opens one that is; with GENERIC_WRITE for
// writing.  A folder is opened only with FILE_FLAG_BACKUP_SEMANTICS, and
// then only what the path names is opened, for its attributes and
// deletion: with FILE_FLAG_OPEN_REPARSE_POINT a symbolic link itself, not
// what it points to.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPVOID, DWORD disposition,
                          DWORD options, HANDLE) {
  std::string given = Utf8Of(path);
  bool writes = disposition != OPEN_EXISTING || (access & GENERIC_WRITE);
  if (Host.onCreate && writes) Host.onCreate(given.c_str(), false);
  bool creatable;
  std::string p = SystemPath(given, true, &creatable);
  if (p.empty() || !creatable || StreamRefused(given)) return INVALID_HANDLE_VALUE;
  if (options & FILE_FLAG_BACKUP_SEMANTICS) {
    if (writes) return INVALID_HANDLE_VALUE;
    bool itself = (options & FILE_FLAG_OPEN_REPARSE_POINT) && !Host.handlesFollowLinks;
    int item = open(p.c_str(), O_PATH | (itself ? O_NOFOLLOW : 0));
    if (item < 0) return INVALID_HANDLE_VALUE;
    // Deleting waits for every other handle to allow it, and each handle
    // that may delete keeps out those that do not.
    struct stat st;
    fstat(item, &st);
    for (const auto &other : Host.itemHandles)
      if (SameItem(other.first, st) &&
          (((access & DELETE) && !(other.second.share & FILE_SHARE_DELETE)) ||
           ((other.second.access & DELETE) && !(share & FILE_SHARE_DELETE)))) {
        close(item);
        return INVALID_HANDLE_VALUE;
      }
    Host.itemHandles[(HANDLE)(intptr_t)item] = {access, share};
    return (HANDLE)(intptr_t)item;
  }
  int flags = writes ? O_RDWR : O_RDONLY;
  if (disposition == CREATE_ALWAYS)
    flags |= O_CREAT | O_TRUNC;
  else if (disposition == CREATE_NEW)
    flags |= O_CREAT | O_EXCL;
  else if (disposition != OPEN_EXISTING)
    return INVALID_HANDLE_VALUE;
  struct stat st;
  if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return INVALID_HANDLE_VALUE;
  int fd = open(p.c_str(), flags, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (flags & O_CREAT) Changed(p);
  return (HANDLE)(intptr_t)fd;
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

// A search: the names still to report, in their folder.
struct HostSearch {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

// Fills data for the name in folder, as Windows reports it: a symbolic
// link is a reparse point, a folder one if it points to a folder.  False
// when it is gone.
bool Report(const std::string &folder, const std::string &name, WIN32_FIND_DATAW *data) {
  std::string p = folder + name;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return false;
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(p, st);
  data->nFileSizeLow = (DWORD)st.st_size;
  int units = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, data->cFileName, MAX_PATH);
  if (units <= 0) data->cFileName[0] = 0;
  return true;
}

// Reports the search's next name that is still there; false at its end.
bool ReportNext(HostSearch *search, WIN32_FIND_DATAW *data) {
  while (search->next < search->names.size()) {
    const std::string &name = search->names[search->next++];
    if (!Report(search->folder, name, data)) continue;
    if (Host.onFound) Host.onFound(search->folder + name);
    return true;
  }
  return false;
}

}  // namespace

// "*" and "?" in the last part are patterns: the names in that folder
// matching it, without case, are found in turn ("." and ".." too).
HANDLE WINAPI FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW *data) {
  ++Host.findCalls;
  std::string given = Utf8Of(path);
  size_t last = given.find_last_of("\\/") + 1;
  bool wild = given.find_first_of("*?", last) != std::string::npos;
  std::string p = SystemPath(given, true);
  if (wild && !p.empty()) {
    // The folder as the system takes it ("." keeps its last part whole).
    std::string folder = SystemPath(given.substr(0, last) + ".", true);
    if (folder.empty()) return INVALID_HANDLE_VALUE;
    // The search opens the folder without letting others delete it (as
    // wine's does): a handle that may delete it keeps the search out.
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
      for (const auto &other : Host.itemHandles)
        if ((other.second.access & DELETE) && SameItem(other.first, st))
          return INVALID_HANDLE_VALUE;
    folder.pop_back();
    auto *search = new HostSearch{folder, NamesLike(folder, given.substr(last))};
    if (ReportNext(search, data)) return (HANDLE)search;
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  std::string base;
  if (!FindPath(given, p, &st, &base)) return INVALID_HANDLE_VALUE;
  auto *search = new HostSearch{p.substr(0, p.size() - base.size()), {base}};
  if (ReportNext(search, data)) return (HANDLE)search;
  delete search;
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW *data) {
  return ReportNext((HostSearch *)search, data);
}

BOOL WINAPI FindClose(HANDLE search) {
  delete (HostSearch *)search;
  return 1;
}

// A folder goes when empty; a symbolic link to one goes as a link.
BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
  std::string p = SystemPath(Utf8Of(path), true);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(p.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return 0;
    if (unlink(p.c_str()) != 0) return 0;
  } else if (!S_ISDIR(st.st_mode) || rmdir(p.c_str()) != 0) {
    return 0;
  }
  Changed(p);
  return 1;
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string wide;
  DecodeUtf8((const unsigned char *)Host.tempPath.data(), Host.tempPath.size(), false, wide);
  if (wide.size() + 1 > size) return (DWORD)wide.size() + 1;
  memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return (DWORD)wide.size();
}

DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR shortPath, DWORD size) {
  std::string given = Utf8Of(path);
  auto at = Host.shortPaths.find(given);
  if (at == Host.shortPaths.end()) return 0;
  std::u16string wide;
  DecodeUtf8((const unsigned char *)at->second.data(), at->second.size(), false, wide);
  if (wide.size() + 1 > size) return (DWORD)wide.size() + 1;
  memcpy(shortPath, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return (DWORD)wide.size();
}

// Programs and jobs: the command the shell started is Host's, scripted.
HANDLE WINAPI GetCurrentProcess(void) { return (HANDLE)(intptr_t)-1; }

BOOL WINAPI GetExitCodeProcess(HANDLE, DWORD *code) {
  *code = Host.commandExitCode;
  return 1;
}

// A handle to what a path named (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS)
// marked for deletion deletes it now: the very file, folder or link it was
// opened on, wherever that now is, never whatever its old name leads to.
BOOL WINAPI CloseHandle(HANDLE handle) {
  if (handle == kHostCommandProcess) ++Host.closedProcesses;
  if (!Host.itemHandles.erase(handle)) return 1;
  int item = (int)(intptr_t)handle;
  std::string p = HostHandlePath(handle);
  struct stat st, now;
  if (Host.deleteOnClose.erase(handle) && !p.empty() && fstat(item, &st) == 0 &&
      lstat(p.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
      (S_ISDIR(st.st_mode) ? rmdir(p.c_str()) : unlink(p.c_str())) == 0) {
    Changed(p);
    if (!S_ISDIR(st.st_mode)) RemoveStreams(p);
  }
  close(item);
  return 1;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *info) {
  std::string p = HostHandlePath(file);
  struct stat st;
  if (p.empty() || fstat((int)(intptr_t)file, &st) != 0) return 0;
  memset(info, 0, sizeof *info);
  info->dwFileAttributes = AttributesOf(p, st);
  info->nFileSizeLow = (DWORD)st.st_size;
  info->nFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  info->nNumberOfLinks = (DWORD)st.st_nlink;
  info->nFileIndexLow = (DWORD)st.st_ino;
  info->nFileIndexHigh = (DWORD)((uint64_t)st.st_ino >> 32);
  return 1;
}

HANDLE WINAPI CreateJobObjectW(LPVOID, LPCWSTR) {
  static int job;
  return Host.jobsFail ? nullptr : (HANDLE)&job;
}

BOOL WINAPI AssignProcessToJobObject(HANDLE, HANDLE process) {
  bool self = process == GetCurrentProcess();
  if (self && Host.selfJoinFails) return 0;
  (self ? Host.selfInJob : Host.commandInJob) = true;
  return 1;
}

BOOL WINAPI SetInformationJobObject(HANDLE, int infoClass, LPVOID info, DWORD) {
  if (infoClass == JobObjectBasicLimitInformation)
    Host.jobLimitFlags = ((JOBOBJECT_BASIC_LIMIT_INFORMATION *)info)->LimitFlags;
  return 1;
}

// The job's processes: those the test scripted for each look, then the
// program itself alone (or none when it is not in the job).
BOOL WINAPI QueryInformationJobObject(HANDLE, int infoClass, LPVOID info, DWORD, DWORD *) {
  if (infoClass != JobObjectBasicAccountingInformation) return 0;
  auto *accounting = (JOBOBJECT_BASIC_ACCOUNTING_INFORMATION *)info;
  memset(accounting, 0, sizeof *accounting);
  ++Host.jobLooks;
  DWORD others = 0;
  if (!Host.jobOtherProcesses.empty()) {
    others = Host.jobOtherProcesses.front();
    Host.jobOtherProcesses.pop_front();
  }
  accounting->ActiveProcesses = others + (Host.selfInJob ? 1 : 0);
  return 1;
}

void WINAPI Sleep(DWORD milliseconds) {
  Host.sleptMilliseconds += milliseconds;
  Host.tickCount += milliseconds;
}
DWORD WINAPI GetTickCount(void) { return Host.tickCount; }

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPVOID security) {
  std::string given = Utf8Of(path);
  if (given.empty() || given.back() == '\\' || given.back() == '/') return 0;
  Host.createdFolders.push_back(given);
  if (security) Host.folderSecurity[given] = SelfRelativeBytes(security);
  if (Host.onCreate) Host.onCreate(given.c_str(), true);
  bool creatable;
  std::string p = SystemPath(given, true, &creatable);
  // A stream is no folder.
  std::string bare = given;
  StripLongForm(bare);
  if (bare.find(':', 2) != std::string::npos) return 0;
  if (p.empty() || !creatable || mkdir(p.c_str(), 0755) != 0) return 0;
  Changed(p);
  return 1;
}

// A file moves with its streams; one it replaces goes with its own.
BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  ++Host.moveCalls;
  std::string target = Utf8Of(to);
  if (Host.onCreate) Host.onCreate(target.c_str(), false);
  bool creatable;
  std::string source = SystemPath(Utf8Of(from), true), p = SystemPath(target, true, &creatable);
  struct stat st, old;
  if (Host.failMove || source.empty() || p.empty() || !creatable || lstat(source.c_str(), &st) != 0)
    return 0;
  bool exists = lstat(p.c_str(), &old) == 0;
  // A read-only file is not replaced (wine replaces it, Windows does not).
  if (exists && (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(old.st_mode) ||
                 S_ISDIR(st.st_mode) || (S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR))))
    return 0;
  return MoveWithStreams(source, p);
}

// The replacement takes the replaced file's place and keeps of it what the
// system keeps: its hidden and system attributes, its security (here its
// permission bits) and each of its streams the replacement has none of;
// the replacement's own streams stay.  Refused where the replaced file is
// missing, read-only or a folder, or where failReplace says so (a file
// system without it).  A backup is not modelled.
BOOL WINAPI ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, LPVOID,
                         LPVOID) {
  ++Host.replaceCalls;
  std::string target = Utf8Of(replaced);
  if (Host.onCreate) Host.onCreate(target.c_str(), false);
  std::string p = SystemPath(target, true), source = SystemPath(Utf8Of(replacement), true);
  struct stat st, old;
  if (Host.failReplace || backup || source.empty() || p.empty() || source == p ||
      lstat(source.c_str(), &st) != 0 || lstat(p.c_str(), &old) != 0 || !S_ISREG(st.st_mode) ||
      !S_ISREG(old.st_mode) || !(old.st_mode & S_IWUSR))
    return 0;
  for (const std::string &stream : StreamsOf(p)) {
    struct stat own;
    if (lstat((source + stream).c_str(), &own) == 0) continue;
    rename((p + stream).c_str(), (source + stream).c_str());
    Changed(p + stream);
    Changed(source + stream);
  }
  if (!HostSetAttributes(source, AttributesAside(p)) || chmod(source.c_str(), old.st_mode & 07777))
    return 0;
  return MoveWithStreams(source, p);
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
  ++Host.deleteCalls;
  std::string p = SystemPath(Utf8Of(path), true);
  struct stat st;
  if (Host.failDelete || p.empty() || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (unlink(p.c_str()) != 0) return 0;
  Changed(p);
  if (p.find(':', p.find_last_of('/') + 1) == std::string::npos) RemoveStreams(p);
  return 1;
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

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  if (Host.currentFolderFails) return 0;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  std::string path = std::string("Z:") + cwd;
  for (char &c : path)
    if (c == '/') c = '\\';
  std::u16string wide;
  DecodeUtf8((const unsigned char *)path.data(), path.size(), false, wide);
  if (wide.size() + 1 > size) return (DWORD)wide.size() + 1;
  memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return (DWORD)wide.size();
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

// Names match without case, as on Windows.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto value = Host.environment.begin();
  while (value != Host.environment.end() && strcasecmp(value->first.c_str(), name) != 0) ++value;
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
