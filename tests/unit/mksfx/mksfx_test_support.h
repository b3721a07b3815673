// What the builder's tests share: mksfx and the shell run as users run
// them, sample inputs, the configuration record read from a built file,
// the program's start-up on it, and small Zip files and stubs written byte
// by byte.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/sfx_config.h"
#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "startup/host/host_run.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"
#include "tests/unit/test_support.h"

// In a namespace of their own, so that the builder's tests call this Shell,
// not test_support.h's.
namespace mksfx_test {

struct Result {
  int code;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadText(const std::string &path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// Runs a shell command with no terminal and no standard input unless given.
inline Result Shell(const std::string &command, const std::string &input = "") {
  TempDir io;
  WriteFileBytes(io / "in", Bytes(input.begin(), input.end()));
  std::string line = "(" + command + ") <" + Quote(io / "in") + " >" + Quote(io / "out") + " 2>" +
                     Quote(io / "err");
  int status = system(("setsid -w sh -c " + Quote(line)).c_str());
  return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(io / "out"),
                ReadText(io / "err")};
}

inline Result Mksfx(const std::string &args, const std::string &input = "") {
  return Shell(std::string(MKSFX_PATH) + " " + args, input);
}

inline bool HasWarning(const std::string &text) {
  std::string lower = text;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  return lower.find("warning") != std::string::npos ||
         lower.find("extra bytes") != std::string::npos;
}

inline void WriteText(const std::string &path, const std::string &text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// What a folder's files add up to.
const char *const kSampleFiles[] = {"a.txt", "empty.txt", "sub/deeper/lines.txt", "sub/noise.bin"};

// Nested folders, an empty folder, an empty file, a file that compresses
// and one that does not.
inline void MakeSampleFolder(const std::string &root) {
  for (const char *d : {"", "/sub", "/sub/deeper", "/empty"}) mkdir((root + d).c_str(), 0755);
  WriteText(root + "/a.txt", "hello\n");
  WriteText(root + "/empty.txt", "");
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
  WriteText(root + "/sub/deeper/lines.txt", lines);
  Bytes noise(70000);
  uint32_t x = 12345;
  for (uint8_t &b : noise) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
  WriteFileBytes(root + "/sub/noise.bin", noise);
}

// Files that the builder compresses in pieces: text of two pieces, and
// noise of two that Deflate does not shrink (stored after all).
inline void MakeLargeFolder(const std::string &root) {
  mkdir(root.c_str(), 0755);
  std::string lines;
  for (int i = 0; lines.size() < (5u << 20); ++i)
    lines += "line " + std::to_string(i) + " of " + std::to_string(i * 7 % 1000) + "\n";
  WriteText(root + "/lines.txt", lines);
  Bytes noise(4500000);
  uint32_t x = 54321;
  for (uint8_t &b : noise) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
  WriteFileBytes(root + "/noise.bin", noise);
}

inline uint64_t SampleTotal(const std::string &root) {
  uint64_t total = 0;
  for (const char *f : kSampleFiles) total += ReadFileBytes(root + "/" + f).size();
  return total;
}

inline uint32_t U32(const Bytes &b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
         (uint32_t)b[at + 3] << 24;
}
inline uint16_t U16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// The configuration record's fields as the file holds them.
struct Record {
  uint32_t SelfCrc, ZipOffset, TextOffset, EndRecordOffset, TotalSize, Flags;
  uint16_t Complete;
  uint32_t Reserved44, EntryPoint;
  uint32_t WaitSeconds;
};

inline Record RecordOf(const Bytes &file, size_t *at = nullptr) {
  static const uint8_t marker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};
  for (size_t i = 0; i + 60 <= file.size(); ++i)
    if (memcmp(&file[i], marker, 8) == 0) {
      if (at) *at = i;
      return Record{U32(file, i + 8),  U32(file, i + 12), U32(file, i + 16), U32(file, i + 20),
                    U32(file, i + 24), U32(file, i + 28), U16(file, i + 42), U32(file, i + 44),
                    U32(file, i + 54), U32(file, i + 32)};
    }
  return Record{};
}

// The self-check CRC, computed here from the file as the stub defines it.
inline uint32_t ExpectedSelfCrc(Bytes file, size_t recordAt, const Record &r) {
  PutU32(file, recordAt + 8, 0);
  size_t start = (r.Flags & FlagCrcSkipHeaders) ? U32(file, 60) + 248 : 0;
  return Crc32(&file[start], r.ZipOffset - start);
}

// Start-up of the program on the file: with -info it shows the info text
// once the self-check, the text block, the end record and the entry point
// have passed.
// Start-up makes the program's folder current; the test's stays.  What
// the process would give back at its exit is given back here.
inline void Start(const std::string &path, const std::string &tail) {
  char *cwd = getcwd(nullptr, 0);
  RunStartup(path, tail);
  if (cwd && chdir(cwd) != 0) perror(cwd);
  free(cwd);
  ReleaseArchive();
  ReleaseCatalogue();
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = nullptr;
}

inline std::vector<HostMessageBox> StartWithInfo(const std::string &path) {
  ResetHost();
  Start(path, " -info");
  return Host.messageBoxes;
}

inline std::set<std::string> FilesIn(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

inline bool HaveBuiltInStub() { return Mksfx("--version").out.find("bytes") != std::string::npos; }

class Mksfx_ : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveBuiltInStub()) GTEST_SKIP() << "mksfx was built without sfx.exe";
    MakeSampleFolder(dir / "in");
  }
  TempDir dir;
};

// A small Zip file written byte by byte, for records other tools do not
// write.
struct RawEntry {
  std::string name;
  std::string data = "abc";
  uint16_t method = 0;
  uint16_t flags = 0;
  bool descriptorSignature = true;
  int64_t size = -1;  // the uncompressed size the records claim; -1: the data's
  int64_t crc = -1;   // the CRC-32 the records claim; -1: the data's
  uint16_t madeBy = 20;
  std::string extra = "";  // the extra field of both headers
};

// A Deflate stream of one stored block that holds text.
inline std::string StoredBlockDeflate(const std::string &text) {
  uint16_t length = (uint16_t)text.size();
  std::string stream = {1, (char)length, (char)(length >> 8), (char)~length, (char)(~length >> 8)};
  return stream + text;
}

inline Bytes RawZip(const std::vector<RawEntry> &entries) {
  Bytes z, central;
  for (const RawEntry &e : entries) {
    uint32_t at = (uint32_t)z.size();
    uint32_t crc =
        e.crc < 0 ? Crc32((const uint8_t *)e.data.data(), e.data.size()) : (uint32_t)e.crc;
    uint32_t size = e.size < 0 ? (uint32_t)e.data.size() : (uint32_t)e.size;
    bool descriptor = e.flags & 8;
    AppendU32(z, 0x04034B50);
    AppendU16(z, 20);
    AppendU16(z, e.flags);
    AppendU16(z, e.method);
    AppendU32(z, 0x5A210000);  // time, date
    AppendU32(z, descriptor ? 0 : crc);
    AppendU32(z, descriptor ? 0 : (uint32_t)e.data.size());
    AppendU32(z, descriptor ? 0 : size);
    AppendU16(z, (uint16_t)e.name.size());
    AppendU16(z, (uint16_t)e.extra.size());
    z.insert(z.end(), e.name.begin(), e.name.end());
    z.insert(z.end(), e.extra.begin(), e.extra.end());
    z.insert(z.end(), e.data.begin(), e.data.end());
    if (descriptor) {
      if (e.descriptorSignature) AppendU32(z, 0x08074B50);
      AppendU32(z, crc);
      AppendU32(z, (uint32_t)e.data.size());
      AppendU32(z, size);
    }
    AppendU32(central, 0x02014B50);
    AppendU16(central, e.madeBy);
    AppendU16(central, 20);
    AppendU16(central, e.flags);
    AppendU16(central, e.method);
    AppendU32(central, 0x5A210000);
    AppendU32(central, crc);
    AppendU32(central, (uint32_t)e.data.size());
    AppendU32(central, size);
    AppendU16(central, (uint16_t)e.name.size());
    AppendU16(central, (uint16_t)e.extra.size());
    for (int i = 0; i < 3; ++i) AppendU16(central, 0);
    AppendU32(central, 0);
    AppendU32(central, at);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.extra.begin(), e.extra.end());
  }
  uint32_t centralAt = (uint32_t)z.size();
  z.insert(z.end(), central.begin(), central.end());
  AppendU32(z, 0x06054B50);
  AppendU16(z, 0);
  AppendU16(z, 0);
  AppendU16(z, (uint16_t)entries.size());
  AppendU16(z, (uint16_t)entries.size());
  AppendU32(z, (uint32_t)central.size());
  AppendU32(z, centralAt);
  AppendU16(z, 0);
  return z;
}

// A PE32 stub with one data section holding the record; with room or
// without for another section header.
inline Bytes SyntheticStub(bool room) {
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  PutU32(b, 60, 0x40);
  memcpy(&b[0x40], "PE\0\0", 4);
  PutU16(b, 0x44, 0x14C);
  uint16_t sections = room ? 1 : 5;  // five fill the headers to 0x200
  PutU16(b, 0x46, sections);
  PutU16(b, 0x54, 224);
  size_t opt = 0x58;
  PutU16(b, opt, 0x10B);
  PutU32(b, opt + 16, 0x1000);
  PutU32(b, opt + 32, 0x1000);
  PutU32(b, opt + 36, 0x200);
  PutU32(b, opt + 56, 0x1000 + 0x1000 * sections);
  PutU32(b, opt + 60, 0x200);
  for (uint16_t i = 0; i < sections; ++i) {
    size_t s = opt + 224 + 40 * i;
    memcpy(&b[s], ".data\0\0\0", 8);
    PutU32(b, s + 8, 0x200);
    PutU32(b, s + 12, 0x1000 * (i + 1));
    PutU32(b, s + 16, i == 0 ? 0x200 : 0);
    PutU32(b, s + 20, i == 0 ? 0x200 : 0);
  }
  memcpy(&b[0x200], "KVT\1sfx\2", 8);
  return b;
}

// Makes each path under root with its folders; a path ending in '/' is a
// folder, any other a small file.
inline void MakeTree(const std::string &root, const std::vector<std::string> &paths) {
  mkdir(root.c_str(), 0755);
  for (const std::string &path : paths) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
    if (path.back() != '/') WriteText(root + "/" + path, "x");
  }
}

}  // namespace mksfx_test
