// The builder, run as users run it: folders and Zip files from other tools
// become self-extractors that the Zip tools on the machine and the
// program's own start-up accept; what the self-extractor cannot extract is
// refused without leaving a file behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/host/host_backend.h"
#include "platform/host/host_run.h"
#include "platform/kernel32.h"
#include "startup/catalogue.h"
#include "startup/sfx_config.h"
#include "startup/startup.h"
#include "tests/unit/test_support.h"

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadText(const std::string &path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// Runs a shell command with no terminal and no standard input unless given.
Result Shell(const std::string &command, const std::string &input = "") {
  TempDir io;
  WriteFileBytes(io / "in", Bytes(input.begin(), input.end()));
  std::string line = "(" + command + ") <" + Quote(io / "in") + " >" + Quote(io / "out") + " 2>" +
                     Quote(io / "err");
  int status = system(("setsid -w sh -c " + Quote(line)).c_str());
  return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(io / "out"),
                ReadText(io / "err")};
}

Result Mksfx(const std::string &args, const std::string &input = "") {
  return Shell(std::string(MKSFX_PATH) + " " + args, input);
}

bool HasWarning(const std::string &text) {
  std::string lower = text;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  return lower.find("warning") != std::string::npos ||
         lower.find("extra bytes") != std::string::npos;
}

void WriteText(const std::string &path, const std::string &text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// What a folder's files add up to.
const char *const kSampleFiles[] = {"a.txt", "empty.txt", "sub/deeper/lines.txt", "sub/noise.bin"};

// Nested folders, an empty folder, an empty file, a file that compresses
// and one that does not.
void MakeSampleFolder(const std::string &root) {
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
void MakeLargeFolder(const std::string &root) {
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

uint64_t SampleTotal(const std::string &root) {
  uint64_t total = 0;
  for (const char *f : kSampleFiles) total += ReadFileBytes(root + "/" + f).size();
  return total;
}

uint32_t U32(const Bytes &b, size_t at);
uint16_t U16(const Bytes &b, size_t at);

// The configuration record's fields as the file holds them.
struct Record {
  uint32_t SelfCrc, ZipOffset, TextOffset, EndRecordOffset, TotalSize, Flags;
  uint16_t Complete;
  uint32_t Reserved44, EntryPoint;
};

Record RecordOf(const Bytes &file, size_t *at = nullptr) {
  static const uint8_t marker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};
  for (size_t i = 0; i + 60 <= file.size(); ++i)
    if (memcmp(&file[i], marker, 8) == 0) {
      if (at) *at = i;
      return Record{U32(file, i + 8),  U32(file, i + 12), U32(file, i + 16),
                    U32(file, i + 20), U32(file, i + 24), U32(file, i + 28),
                    U16(file, i + 42), U32(file, i + 44), U32(file, i + 54)};
    }
  return Record{};
}

uint32_t U32(const Bytes &b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
         (uint32_t)b[at + 3] << 24;
}
uint16_t U16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// The self-check CRC, computed here from the file as the stub defines it.
uint32_t ExpectedSelfCrc(Bytes file, size_t recordAt, const Record &r) {
  PutU32(file, recordAt + 8, 0);
  size_t start = (r.Flags & FlagCrcSkipHeaders) ? U32(file, 60) + 248 : 0;
  return Crc32(&file[start], r.ZipOffset - start);
}

// Start-up of the program on the file: with -info it shows the info text
// once the self-check, the text block, the end record and the entry point
// have passed.
// Start-up makes the program's folder current; the test's stays.  What
// the process would give back at its exit is given back here.
void Start(const std::string &path, const std::string &tail) {
  char *cwd = getcwd(nullptr, 0);
  RunStartup(path, tail);
  if (cwd && chdir(cwd) != 0) perror(cwd);
  free(cwd);
  ReleaseArchive();
  ReleaseCatalogue();
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = nullptr;
}

std::vector<HostMessageBox> StartWithInfo(const std::string &path) {
  ResetHost();
  Start(path, " -info");
  return Host.messageBoxes;
}

std::set<std::string> FilesIn(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

bool HaveBuiltInStub() { return Mksfx("--version").out.find("bytes") != std::string::npos; }

class Mksfx_ : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveBuiltInStub()) GTEST_SKIP() << "mksfx was built without sfx.exe";
    MakeSampleFolder(dir / "in");
  }
  TempDir dir;
};

TEST_F(Mksfx_, FolderBecomesASelfExtractorThatZipToolsAndStartupAccept) {
  Result r = Mksfx("-q --info 'About this' --title T -o " + Quote(dir / "out.exe") + " " +
                   Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("", r.out + r.err);

  Result unzip = Shell("unzip -t " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, unzip.code) << unzip.out;
  EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out << unzip.err;
  // 7-Zip sees the program first (the archive is its last section); as a
  // Zip file it tests every entry.
  for (const char *type : {"", "-tzip "}) {
    Result sz = Shell(std::string("7zz t ") + type + Quote(dir / "out.exe"));
    EXPECT_EQ(0, sz.code) << sz.out;
    EXPECT_FALSE(HasWarning(sz.out + sz.err)) << sz.out << sz.err;
  }
  Result sz = Shell("7zz t -tzip " + Quote(dir / "out.exe"));
  EXPECT_NE(std::string::npos, sz.out.find("Files: 4")) << sz.out;
  EXPECT_NE(std::string::npos, sz.out.find("Folders: 3")) << sz.out;

  // Entries: folders with their slash, in name order, Deflate where it
  // pays, stored where it does not.
  Result py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():"
      " print(i.filename, i.compress_type)\" " +
      Quote(dir / "out.exe"));
  EXPECT_EQ(
      "a.txt 0\nempty.txt 0\nempty/ 0\nsub/ 0\nsub/deeper/ 0\nsub/deeper/lines.txt 8\n"
      "sub/noise.bin 0\n",
      py.out)
      << py.err;

  Bytes file = ReadFileBytes(dir / "out.exe");
  size_t recordAt = 0;
  Record rec = RecordOf(file, &recordAt);
  uint32_t pe = U32(file, 60);
  EXPECT_EQ(U32(file, pe + 24 + 16), rec.EntryPoint);
  EXPECT_EQ(0xFFFF, rec.Complete);
  EXPECT_EQ(8u, rec.Reserved44);
  EXPECT_EQ(0x28u | FlagCrcSkipHeaders | FlagTitle, rec.Flags);
  EXPECT_EQ(SampleTotal(dir / "in"), rec.TotalSize);
  std::string text("\0\0\0T\0About this\0", 16);
  ASSERT_EQ(text.size(), rec.ZipOffset - rec.TextOffset);
  EXPECT_EQ(0, memcmp(text.data(), &file[rec.TextOffset], text.size()));
  EXPECT_EQ(0x04034B50u, U32(file, rec.ZipOffset));
  EXPECT_EQ(0x06054B50u, U32(file, rec.EndRecordOffset));
  // The archive ends the file; its comment is the zeros that end it on a
  // file alignment boundary (512 bytes).
  uint16_t commentLength = U16(file, rec.EndRecordOffset + 20);
  EXPECT_EQ(file.size(), rec.EndRecordOffset + 22u + commentLength);
  EXPECT_LT(commentLength, 512);
  EXPECT_EQ(0u, file.size() % 512);
  EXPECT_EQ(Bytes(commentLength, 0), Bytes(file.end() - commentLength, file.end()));
  EXPECT_EQ(ExpectedSelfCrc(file, recordAt, rec), rec.SelfCrc);

  // The archive section: last, from the text block to the end of the file,
  // small in memory.
  uint16_t sections = U16(file, pe + 6);
  size_t last = pe + 24 + U16(file, pe + 20) + 40 * (sections - 1);
  EXPECT_EQ(0, memcmp(&file[last], "_quarvo_", 8));
  EXPECT_EQ(0x1000u, U32(file, last + 8));
  EXPECT_EQ(rec.TextOffset, U32(file, last + 20));
  EXPECT_EQ(0u, rec.TextOffset % U32(file, pe + 24 + 36));
  EXPECT_EQ(file.size() - rec.TextOffset, U32(file, last + 16));
  EXPECT_EQ(U32(file, last + 12) + 0x1000, U32(file, pe + 24 + 56));  // SizeOfImage

  std::vector<HostMessageBox> boxes = StartWithInfo(dir / "out.exe");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("About this", boxes[0].text);

  Result test = Mksfx("--test " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, test.code) << test.err;
  Result list = Mksfx("--list " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, list.code) << list.err;
  for (const char *shown : {"sub/deeper/lines.txt", "\"About this\"", "skip-headers", "title"})
    EXPECT_NE(std::string::npos, list.out.find(shown)) << shown << "\n" << list.out;
}

TEST_F(Mksfx_, SelfCheckModesAndTextBlockChoices) {
  struct Case {
    const char *options;
    bool crc;
    bool skipHeaders;
    bool text;
  } cases[] = {
      {"", true, true, true},
      {"--self-check full", true, false, true},
      {"--self-check off", false, false, true},
      {"--self-check skip-headers --no-text", true, true, false},
      {"--self-check full --no-text", true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string out = dir / "out.exe";
    Result r =
        Mksfx(std::string("-q ") + c.options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    Bytes file = ReadFileBytes(out);
    size_t at = 0;
    Record rec = RecordOf(file, &at);
    EXPECT_EQ(c.skipHeaders, (rec.Flags & FlagCrcSkipHeaders) != 0);
    EXPECT_EQ(c.crc ? ExpectedSelfCrc(file, at, rec) : 0u, rec.SelfCrc);
    EXPECT_EQ(c.text, rec.TextOffset != 0);
    if (!c.text) {
      EXPECT_EQ(0u, rec.ZipOffset % 512);
    }
    std::vector<HostMessageBox> boxes = StartWithInfo(out);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("", boxes[0].text);  // the (empty) info text: start-up passed
  }
}

TEST_F(Mksfx_, EveryFlagOptionSetsItsBit) {
  // listed: how --list says it, on a line of its own under the flags.
  struct Case {
    const char *options;
    uint32_t bits;
    const char *listed;
  } cases[] = {
      {"--overwrite", FlagOverwrite, "overwrites files without asking (--overwrite)"},
      {"--title X", FlagTitle, "reads the title from the texts (--title)"},
      {"--title ''", FlagTitle, "reads the title from the texts (--title)"},
      {"--unattended", FlagUnattended, "unzips at once, unattended (--unattended)"},
      {"--exe-volumes", FlagExeVolumes, "volumes named .EXE (--exe-volumes)"},
      {"--install-verb", FlagInstallVerb,
       "starts its command with the verb Install (--install-verb)"},
      {"--setup-title", FlagSetupTitle, "dialog titled with the title (--setup-title)"},
      {"--start-buttons ok", 0, "set by every build, read by nothing (0x28)"},
      {"--start-buttons yes-no", FlagStartButtons,
       "start message with Yes and No (--start-buttons yes-no)"},
      {"--start-buttons ok-cancel", FlagStartButtons | FlagStartOkCancel,
       "start message with OK and Cancel (--start-buttons ok-cancel)"},
      {"--flags 100000", FlagStartOkCancel,
       "bit for OK and Cancel without the one for two buttons: OK only"},
      {"--no-mark-of-the-web", FlagNoMarkOfTheWeb,
       "files get no Mark of the Web (--no-mark-of-the-web)"},
      {"--flags 0x1000001", 0x1000001, "bits the program ignores: 0x01000001"},
      {"--flags 40", 0x40, "bits the program ignores: 0x00000040"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Result r = Mksfx(std::string("-q --self-check off ") + c.options + " -o " +
                     Quote(dir / "out.exe") + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    Record rec = RecordOf(ReadFileBytes(dir / "out.exe"));
    EXPECT_EQ(0x28u | c.bits, rec.Flags);
    EXPECT_EQ(0xFFFF, rec.Complete);
    Result list = Mksfx("--list " + Quote(dir / "out.exe"));
    EXPECT_NE(std::string::npos, list.out.find(std::string(18, ' ') + c.listed + "\n")) << list.out;
    EXPECT_NE(std::string::npos, list.out.find("read by nothing (0x28)\n")) << list.out;
  }
  Result r = Mksfx("-q --incomplete -o " + Quote(dir / "out.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ(0, RecordOf(ReadFileBytes(dir / "out.exe")).Complete);
  Result test = Mksfx("--test " + Quote(dir / "out.exe"));
  EXPECT_EQ(1, test.code);
  EXPECT_NE(std::string::npos, test.err.find("incomplete"));
}

TEST_F(Mksfx_, TextsReachTheProgram) {
  std::string out = dir / "out.exe";
  Result r = Mksfx(
      "-q --default-folder 'C:\\Dest' --notice 'n' --start-message 'Go on?' "
      "--title 'My Setup' --start-buttons ok-cancel --info i -o " +
      Quote(out) + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  ResetHost();
  Host.answers.push_back(IDCANCEL);
  Start(out, "");
  ASSERT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ("Go on?", Host.messageBoxes[0].text);
  EXPECT_EQ("My Setup", Host.messageBoxes[0].caption);
  EXPECT_EQ((UINT)(MB_OKCANCEL | MB_TASKMODAL), Host.messageBoxes[0].style);
  EXPECT_STREQ("C:\\Dest", UnzipFolder);
}

TEST_F(Mksfx_, ZipFilesFromOtherToolsAreCopiedEntryByEntry) {
  std::string in = Quote(dir / "in");
  ASSERT_EQ(0, Shell("cd " + in + " && zip -qr ../info.zip .").code);
  ASSERT_EQ(0, Shell("cd " + in + " && 7zz a -bso0 -bd ../7z.zip .").code);
  // Python, to a file and to a stream (data descriptors with signature).
  ASSERT_EQ(0, Shell("cd " + Quote(dir.path()) +
                     " && python3 -c \"import zipfile,io,os\n"
                     "class S(io.RawIOBase):\n"
                     "  def __init__(s,f): s.f=f\n"
                     "  def writable(s): return True\n"
                     "  def write(s,b): return s.f.write(b)\n"
                     "for name,stream in (('py.zip',0),('pystream.zip',1)):\n"
                     "  f=open(name,'wb')\n"
                     "  z=zipfile.ZipFile(S(f) if stream else f,'w',zipfile.ZIP_DEFLATED)\n"
                     "  for root,ds,fs in sorted(os.walk('in')):\n"
                     "    for n in sorted(fs):\n"
                     "      p=os.path.join(root,n); z.write(p,os.path.relpath(p,'in'))\n"
                     "  z.comment=b'made by python'; z.close(); f.close()\"")
                   .code);
  const char *const inputs[] = {"info.zip", "7z.zip", "py.zip", "pystream.zip"};
  for (const char *name : inputs) {
    SCOPED_TRACE(name);
    std::string out = dir / (std::string(name) + ".exe");
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(dir / name));
    ASSERT_EQ(0, r.code) << r.err;
    Result unzip = Shell("unzip -t " + Quote(out));
    EXPECT_EQ(0, unzip.code) << unzip.out;
    EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out;
    Result sz = Shell("7zz t -tzip " + Quote(out));
    EXPECT_EQ(0, sz.code) << sz.out;
    EXPECT_FALSE(HasWarning(sz.out + sz.err)) << sz.out;
    EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
    // The same entries with the same data, CRCs and sizes; the comment kept
    // (zeros after it end the file on a 512-byte boundary).
    std::string describe =
        "python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1]); print(z.comment.rstrip(b'\\\\0'))\n"
        "for i in z.infolist(): print(i.filename,i.CRC,i.compress_size,i.file_size,"
        "i.compress_type,i.date_time,z.read(i)==open(sys.argv[2]+'/'+i.filename,'rb').read()"
        " if not i.is_dir() else '')\" ";
    Result before = Shell(describe + Quote(dir / name) + " " + in);
    Result after = Shell(describe + Quote(out) + " " + in);
    EXPECT_EQ(before.out, after.out) << after.err;
    EXPECT_EQ(std::string::npos, after.out.find("False"));
    EXPECT_EQ(0u, ReadFileBytes(out).size() % 512);
    Record rec = RecordOf(ReadFileBytes(out));
    EXPECT_EQ(SampleTotal(dir / "in"), rec.TotalSize);
    EXPECT_EQ(1u, StartWithInfo(out).size());
  }
}

// A small Zip file written byte by byte, for records other tools do not
// write.
struct RawEntry {
  std::string name;
  std::string data = "abc";
  uint16_t method = 0;
  uint16_t flags = 0;
  bool descriptorSignature = true;
  int64_t size = -1;  // the uncompressed size the records claim; -1: the data's
};

Bytes RawZip(const std::vector<RawEntry> &entries) {
  Bytes z, central;
  for (const RawEntry &e : entries) {
    uint32_t at = (uint32_t)z.size();
    uint32_t crc = Crc32((const uint8_t *)e.data.data(), e.data.size());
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
    AppendU16(z, 0);
    z.insert(z.end(), e.name.begin(), e.name.end());
    z.insert(z.end(), e.data.begin(), e.data.end());
    if (descriptor) {
      if (e.descriptorSignature) AppendU32(z, 0x08074B50);
      AppendU32(z, crc);
      AppendU32(z, (uint32_t)e.data.size());
      AppendU32(z, size);
    }
    AppendU32(central, 0x02014B50);
    AppendU16(central, 20);
    AppendU16(central, 20);
    AppendU16(central, e.flags);
    AppendU16(central, e.method);
    AppendU32(central, 0x5A210000);
    AppendU32(central, crc);
    AppendU32(central, (uint32_t)e.data.size());
    AppendU32(central, size);
    AppendU16(central, (uint16_t)e.name.size());
    for (int i = 0; i < 4; ++i) AppendU16(central, 0);
    AppendU32(central, 0);
    AppendU32(central, at);
    central.insert(central.end(), e.name.begin(), e.name.end());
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
Bytes SyntheticStub(bool room) {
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

TEST_F(Mksfx_, RefusesWhatTheSelfExtractorCannotExtractAndLeavesNoFile) {
  struct Case {
    const char *what;
    Bytes zip;  // the input when not empty, else the sample folder
    std::string options;
    int code;
    const char *message;
  };
  std::string longName(201, 'n');
  WriteFileBytes(dir / "roomless.exe", SyntheticStub(false));
  std::vector<Case> cases = {
      {"method 12", RawZip({{"a.txt", "abc", 12}}), "", 3, "compression method 12"},
      {"long name", RawZip({{longName}}), "", 3, "longer than 200 bytes"},
      {"name of 200 bytes is fine, ':' is not", RawZip({{std::string(199, 'n') + ":"}}), "", 3,
       "':'"},
      {"descriptor without signature", RawZip({{"d.txt", "abc", 0, 8, false}}), "", 3,
       "without its signature"},
      {"AES", RawZip({{"a.txt", "abcdefghijklmnop", 99, 1}}), "", 3, "AES"},
      {"strong encryption", RawZip({{"a.txt", "abcdefghijklmnop", 0, 0x41}}), "", 3,
       "strong encryption"},
      {"parent folder", RawZip({{"../evil.txt"}}), "", 3, "'..'"},
      {"not a Zip file", Bytes(100, 'x'), "", 3, "not a Zip file"},
      {"texts over 1256 bytes", {}, "--notice " + std::string(1300, 'x'), 3, "1256"},
      {"title over 64", {}, "--title " + std::string(65, 't'), 3, "--title"},
      {"stub without room", {}, "--stub " + Quote(dir / "roomless.exe"), 4, "no room"},
      {"stub missing", {}, "--stub " + Quote(dir / "nothing.exe"), 4, "nothing.exe"},
      {"texts with --no-text", {}, "--no-text --info x", 2, "--no-text"},
      {"unknown option", {}, "--bogus", 2, "--bogus"},
      {"password without --encrypt", {}, "--password-stdin", 2, "--encrypt"},
      {"no terminal for the password", {}, "--encrypt", 2, "no terminal"},
  };
  // Zip64: Python marks the local header so.
  ASSERT_EQ(0, Shell("cd " + Quote(dir.path()) +
                     " && python3 -c \"import zipfile\n"
                     "with zipfile.ZipFile('z64.zip','w') as z:\n"
                     "  with z.open('a.txt','w',force_zip64=True) as f: f.write(b'abc')\"")
                   .code);
  cases.push_back({"Zip64", ReadFileBytes(dir / "z64.zip"), "", 3, "Zip64"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir outDir;
    std::string input = dir / "in";
    if (!c.zip.empty()) {
      input = dir / "input.zip";
      WriteFileBytes(input, c.zip);
    }
    Result r = Mksfx(c.options + " -o " + Quote(outDir / "out.exe") + " " + Quote(input));
    EXPECT_EQ(c.code, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_TRUE(FilesIn(outDir.path()).empty());
  }
  // A name in a folder that Windows would refuse.
  WriteText(dir / "in/sub/a:b", "x");
  TempDir outDir;
  Result r = Mksfx("-o " + Quote(outDir / "out.exe") + " " + Quote(dir / "in"));
  EXPECT_EQ(3, r.code);
  EXPECT_TRUE(FilesIn(outDir.path()).empty());
}

// Makes each path under root with its folders; a path ending in '/' is a
// folder, any other a small file.
void MakeTree(const std::string &root, const std::vector<std::string> &paths) {
  mkdir(root.c_str(), 0755);
  for (const std::string &path : paths) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
    if (path.back() != '/') WriteText(root + "/" + path, "x");
  }
}

// The summary of a build, --list and --test count in the right number.
TEST_F(Mksfx_, CountsAreWordedInTheRightNumber) {
  struct Case {
    std::vector<std::string> files;  // each holds one byte
    const char *built;
    const char *listed;
    const char *tested;
  } cases[] = {
      {{"one.txt"}, ": 1 entry, ", "  1 entry\n", "OK, 1 file tested"},
      {{"one.txt", "two.txt"}, ": 2 entries, ", "  2 entries\n", "OK, 2 files tested"},
  };
  const char *uncompressed[] = {"", "; 1 byte uncompressed)", "; 2 bytes uncompressed)"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.built);
    std::string input = dir / ("input" + std::to_string(c.files.size()));
    MakeTree(input, c.files);
    Result built = Mksfx("-o " + Quote(dir / "out.exe") + " " + Quote(input));
    ASSERT_EQ(0, built.code) << built.err;
    EXPECT_NE(std::string::npos, built.out.find(c.built)) << built.out;
    EXPECT_NE(std::string::npos, built.out.find(uncompressed[c.files.size()])) << built.out;
    EXPECT_NE(std::string::npos, Mksfx("--list " + Quote(dir / "out.exe")).out.find(c.listed));
    EXPECT_NE(std::string::npos, Mksfx("--test " + Quote(dir / "out.exe")).out.find(c.tested));
  }
}

// A build killed where it cannot clean up leaves its unfinished output
// under a name that says what it is.  The file size limit's signal kills
// it here at a known point: mksfx leaves that signal at its default, which
// ends the process as SIGKILL would.
TEST_F(Mksfx_, KilledBuildLeavesOnlyAFileNamedPartial) {
  TempDir outDir;
  Result r = Shell("ulimit -f 8; exec " + std::string(MKSFX_PATH) + " -q -o " +
                   Quote(outDir / "setup.exe") + " " + Quote(dir / "in"));
  EXPECT_NE(0, r.code);
  std::set<std::string> left = FilesIn(outDir.path());
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(0u, left.begin()->find(".mksfx-partial-setup.exe.")) << *left.begin();
}

// Names as Windows sees them once extracted: the case of letters ignored,
// a dot or space at the end of a part dropped, a backslash a separator.
// Only a file that would replace another, or a file where a folder must
// be, collides; folders whose names differ in case merge into one, as do
// names that differ in bytes above 0x7F (their letters depend on the code
// page the program runs under).
TEST_F(Mksfx_, RefusesNamesWindowsWouldMergeOrChangeNamingTheEntries) {
  struct Case {
    const char *what;
    std::vector<std::string> folder;  // the input, made by MakeTree, when zip is empty
    std::vector<RawEntry> zip;
    std::vector<std::string> messages;  // each in the error; none: the build succeeds
  } cases[] = {
      {"folder: files differ in case",
       {"README.txt", "sub/readme.TXT", "sub/README.txt"},
       {},
       {"\"sub/README.txt\" and \"sub/readme.TXT\"", "overwrite"}},
      {"folder: a file where a folder differing in case is",
       {"Docs/x.txt", "docs"},
       {},
       {"\"Docs/\"", "\"docs\"", "needs a folder"}},
      {"folder: folders differing in case merge", {"A/x.txt", "a/y.txt", "E/", "e/"}, {}, {}},
      {"folder: a file name ending in a dot", {"notes."}, {}, {"notes.", "ends in a dot"}},
      {"folder: a folder name ending in a space", {"sub /x.txt"}, {}, {"sub ", "a space"}},
      {"folder: a backslash in a file name", {"a\\b.txt"}, {}, {"a\\\\b.txt", "backslash"}},
      {"Zip: files differ in case",
       {},
       {{"Read.Me"}, {"READ.ME"}},
       {"\"Read.Me\" and \"READ.ME\"", "overwrite"}},
      {"Zip: the same file twice", {}, {{"a.txt"}, {"a.txt"}}, {"\"a.txt\"", "twice"}},
      {"Zip: a leading separator names the same file",
       {},
       {{"/a.txt"}, {"a.txt"}},
       {"\"/a.txt\" and \"a.txt\""}},
      {"Zip: a file where a folder is, separators differing",
       {},
       {{"docs"}, {"DOCS\\x.txt"}},
       {"\"docs\"", "\"DOCS\\\\x.txt\"", "needs a folder"}},
      {"Zip: a folder entry and a file of one name",
       {},
       {{"Data/", ""}, {"data"}},
       {"\"Data/\"", "\"data\""}},
      {"Zip: folders differing in case merge",
       {},
       {{"Dir/", ""}, {"dir/f.txt"}, {"DIR\\g.txt"}},
       {}},
      {"Zip: bytes above 0x7F are compared as they are", {}, {{"\xC9.txt"}, {"\xE9.txt"}}, {}},
      {"Zip: a part ending in a dot", {}, {{"a/b./c.txt"}}, {"a/b./c.txt", "ends in a dot"}},
      {"Zip: COM with a superscript digit is a device",
       {},
       {{"COM\xC2\xB9.txt", "abc", 0, 0x800}},
       {"COM\\xC2\\xB9.txt", "device"}},
      {"folder: LPT with a superscript digit is a device", {"LPT\xC2\xB3/x"}, {}, {"device"}},
      {"folder: full-width dots at a part's end are kept by Windows",
       {"a\xEF\xBC\x8E/b", "\xEF\xBC\x8E\xEF\xBC\x8E"},
       {},
       {}},
      {"Zip: a part ending in a space before a backslash",
       {},
       {{"dir \\f.txt"}},
       {"dir \\\\f.txt", "a space"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::string input = work / "input";
    if (c.zip.empty())
      MakeTree(input, c.folder);
    else
      WriteFileBytes(input = work / "input.zip", RawZip(c.zip));
    std::string out = work / "out.exe";
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(input));
    if (c.messages.empty()) {
      EXPECT_EQ(0, r.code) << r.err;
      EXPECT_TRUE(FileExists(out));
      continue;
    }
    EXPECT_EQ(3, r.code) << r.err;
    for (const std::string &m : c.messages) EXPECT_NE(std::string::npos, r.err.find(m)) << r.err;
    EXPECT_FALSE(FileExists(out));
  }
}

// Each entry's name and general purpose flags as the central directory and
// the entry's local header give them.
struct StoredName {
  std::string central, local;
  uint16_t centralFlags, localFlags;
};

std::vector<StoredName> StoredNames(const Bytes &file) {
  std::vector<StoredName> names;
  size_t end = file.size() >= 22 ? file.size() - 22 : 0;
  while (end > 0 && U32(file, end) != 0x06054B50) --end;
  if (end == 0) return names;
  size_t at = U32(file, end + 16);
  for (unsigned n = U16(file, end + 10); n > 0 && at + 46 <= end; --n) {
    size_t nameLength = U16(file, at + 28);
    size_t local = U32(file, at + 42);
    if (at + 46 + nameLength > end || local + 30 > file.size()) break;
    size_t localLength = U16(file, local + 26);
    if (local + 30 + localLength > file.size()) break;
    names.push_back(
        StoredName{std::string(file.begin() + at + 46, file.begin() + at + 46 + nameLength),
                   std::string(file.begin() + local + 30, file.begin() + local + 30 + localLength),
                   U16(file, at + 8), U16(file, local + 6)});
    at += 46 + nameLength + U16(file, at + 30) + U16(file, at + 32);
  }
  return names;
}

// Every file and folder under root, as paths relative to it.
void PathsUnder(const std::string &root, const std::string &prefix, std::set<std::string> &out) {
  for (const std::string &name : FilesIn(root + "/" + prefix)) {
    std::string path = prefix + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.insert(path + "/");
      PathsUnder(root, path + "/", out);
    } else {
      out.insert(path);
    }
  }
}

const uint16_t kGpUtf8 = 0x800;

// Whether text reads as UTF-8, by Python's strict decoder.
bool ReadsAsUtf8(const std::string &text) {
  std::string hex;
  for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  return Shell("python3 -c \"bytes.fromhex('" + hex + "').decode('utf-8')\"").code == 0;
}

// Names beyond ASCII go into the archive as their UTF-8 bytes with the
// UTF-8 flag in both headers, and the Zip tools on the machine give them
// back byte for byte.  Look-alikes of the dot and of separators are
// ordinary characters of a name, not a dot or a separator.
TEST_F(Mksfx_, NamesBeyondAsciiAreStoredAsFlaggedUtf8) {
  std::vector<NamedCase> cases = NamesBeyondAscii();  // a file; a '/' makes its folder too
  cases.insert(cases.end(), {
                                {"emoji beyond the BMP", "\xF0\x9F\x98\x80.txt"},
                                {"division and fraction slashes, yen sign",
                                 "a\xE2\x88\x95"
                                 "b\xE2\x81\x84"
                                 "c\xC2\xA5"
                                 "d.txt"},
                            });
  for (const NamedCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    MakeTree(work / "in", {c.name, "plain.txt"});
    std::string out = work / "out.exe";
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(work / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    std::set<std::string> expected = {c.name, "plain.txt"};
    size_t slash = c.name.find('/');
    if (slash != std::string::npos) expected.insert(c.name.substr(0, slash + 1));
    std::set<std::string> stored;
    for (const StoredName &n : StoredNames(ReadFileBytes(out))) {
      SCOPED_TRACE(n.central);
      stored.insert(n.central);
      EXPECT_EQ(n.central, n.local);
      uint16_t flag = n.central == "plain.txt" ? 0 : kGpUtf8;
      EXPECT_EQ(flag, n.centralFlags & kGpUtf8);
      EXPECT_EQ(flag, n.localFlags & kGpUtf8);
    }
    EXPECT_EQ(expected, stored);
    // Extracted by Python and by 7-Zip: the same names, byte for byte.
    Result py = Shell("cd " + Quote(work.path()) +
                      " && python3 -c \"import zipfile; zipfile.ZipFile('out.exe').extractall("
                      "'py')\"");
    ASSERT_EQ(0, py.code) << py.err;
    Result sz =
        Shell("cd " + Quote(work.path()) + " && LC_ALL=C.UTF-8 7zz x -tzip -osz -bso0 -bd out.exe");
    ASSERT_EQ(0, sz.code) << sz.out << sz.err;
    for (const char *tool : {"py", "sz"}) {
      std::set<std::string> extracted;
      PathsUnder(work / tool, "", extracted);
      EXPECT_EQ(expected, extracted) << tool;
    }
    EXPECT_EQ(1u, StartWithInfo(out).size());
  }
}

// A file's name that is not UTF-8 cannot be stored under the UTF-8 flag,
// and no one can tell what it would be in another encoding: refused,
// naming the file, and nothing is written.
TEST_F(Mksfx_, FileNamesThatAreNotUtf8AreRefusedNamingTheFile) {
  struct Case {
    const char *what;
    std::string name;
    const char *printed;
  } cases[] = {
      {"a Latin-1 byte",
       "Gr\xFC"
       "sse.txt",
       "Gr\\xFCsse.txt"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a\\x80b"},
      {"a sequence cut short", "ab\xE3\x82", "ab\\xE3\\x82"},
      {"an overlong '/'",
       "x\xC0\xAF"
       "y",
       "x\\xC0\\xAFy"},
      {"an overlong three-byte form", "x\xE0\x80\xAE", "x\\xE0\\x80\\xAE"},
      {"a surrogate in UTF-8", "s\xED\xA0\x80", "s\\xED\\xA0\\x80"},
      {"past U+10FFFF", "p\xF4\x90\x80\x80", "p\\xF4\\x90\\x80\\x80"},
      {"a folder's name", "d\xFF/f.txt", "d\\xFF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    MakeTree(work / "in", {"ok.txt", c.name});
    std::string out = work / "out.exe";
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(work / "in"));
    EXPECT_EQ(3, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.printed)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("not UTF-8")) << r.err;
    EXPECT_FALSE(FileExists(out));
  }
}

// A Zip file's names are kept as stored, flags with them.  A name beyond
// ASCII without the flag is in an unknown older code page: kept, with a
// warning naming it.  A flagged name that is not UTF-8 is damage to the
// self-extractor: refused.
TEST_F(Mksfx_, ZipInputNamesKeepTheirBytesAndFlags) {
  struct Case {
    const char *what;
    RawEntry entry;
    int code;
    const char *warning;  // in the warning; null: no warning
    const char *refusal;  // in the error
  } cases[] = {
      {"flagged UTF-8",
       {"Gr\xC3\xBC\xC3\x9F"
        "e.txt",
        "abc", 0, kGpUtf8},
       0,
       nullptr,
       nullptr},
      {"flagged UTF-8 look-alike of a dot",
       {"x\xEF\xBC\x8E\xEF\xBC\x8E", "abc", 0, kGpUtf8},
       0,
       nullptr,
       nullptr},
      {"unflagged code page 437",
       {"Gr\x81\xE1"
        "e.txt"},
       0,
       "Gr\\x81\\xE1e.txt",
       nullptr},
      {"unflagged UTF-8 bytes", {"\xE3\x82\xBD.txt"}, 0, "\\xE3\\x82\\xBD.txt", nullptr},
      {"flagged but Latin-1",
       {"Gr\xFC"
        "e.txt",
        "abc", 0, kGpUtf8},
       3,
       nullptr,
       "Gr\\xFCe.txt"},
      {"flagged but overlong", {"a\xC0\xAE", "abc", 0, kGpUtf8}, 3, nullptr, "a\\xC0\\xAE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    WriteFileBytes(work / "in.zip", RawZip({RawEntry{"plain.txt"}, c.entry}));
    std::string out = work / "out.exe";
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(work / "in.zip"));
    ASSERT_EQ(c.code, r.code) << r.err;
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, r.err.find(c.refusal)) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("not UTF-8")) << r.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    if (c.warning) {
      EXPECT_NE(std::string::npos, r.err.find("warning")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find(c.warning)) << r.err;
      // Bytes that read as UTF-8 get a hint of how to have them flagged.
      EXPECT_EQ(ReadsAsUtf8(c.entry.name),
                r.err.find("if its names are UTF-8") != std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ("", r.err);
    }
    std::vector<StoredName> names = StoredNames(ReadFileBytes(out));
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(c.entry.name, names[1].central);
    EXPECT_EQ(c.entry.name, names[1].local);
    EXPECT_EQ(c.entry.flags & kGpUtf8, names[1].centralFlags & kGpUtf8);
    EXPECT_EQ(c.entry.flags & kGpUtf8, names[1].localFlags & kGpUtf8);
    EXPECT_EQ(0, names[0].centralFlags & kGpUtf8);
  }
}

// The texts are written in the code page the program shows them in, never
// by best fit: a character the code page lacks is refused, named, even
// where a converter would give a look-alike.
TEST_F(Mksfx_, TextsAreWrittenInTheChosenCodePage) {
  struct Case {
    const char *what;
    std::string options;  // in a settings file when config is set
    bool config;
    int code;
    std::string title;                 // the title's bytes in the text block
    std::vector<std::string> refused;  // in the error
  } cases[] = {
      {"German, 1252 by default",
       "--title 'Gr\xC3\xBC\xC3\x9F"
       "e'",
       false,
       0,
       "Gr\xFC\xDF"
       "e",
       {}},
      {"Japanese in 932",
       "--codepage 932 --title '\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88'",
       false,
       0,
       "\x83\x5C\x83\x74\x83\x67",
       {}},
      {"Cyrillic in 1251 from a settings file",
       "codepage = 1251\ntitle = \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
       true,
       0,
       "\xCF\xF0\xE8\xE2\xE5\xF2",
       {}},
      {"Greek in 1253", "--codepage 1253 --title '\xCE\xB1\xCE\xB2'", false, 0, "\xE1\xE2", {}},
      {"a snowman and an emoji in 1252",
       "--title 'a\xE2\x98\x83"
       "b\xF0\x9F\x98\x80"
       "c\xE2\x98\x83'",
       false,
       3,
       "",
       {"--title", "U+2603, U+1F600", "1252"}},
      {"a full-width dot is not '.'",
       "--default-folder 'C:\\x\xEF\xBC\x8E\xEF\xBC\x8E'",
       false,
       3,
       "",
       {"--default-folder", "U+FF0E"}},
      {"the yen sign is not a backslash in 932",
       "--codepage 932 --start-message 'a\xC2\xA5"
       "b'",
       false,
       3,
       "",
       {"--start-message", "U+00A5", "932"}},
      {"Japanese in 1252", "--info '\xE3\x82\xBD'", false, 3, "", {"--info", "U+30BD"}},
      {"a precomposed letter 1258 holds",
       "--codepage 1258 --title '\xC3\xA9'",
       false,
       0,
       "\xE9",
       {}},
      {"an unknown code page", "--codepage 65001 --title x", false, 2, "", {"--codepage"}},
      {"text that is not UTF-8",
       "--title 'Gr\xFC"
       "e'",
       false,
       2,
       "",
       {"--title", "UTF-8"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "out.exe";
    unlink(out.c_str());
    std::string options = c.options;
    if (c.config) {
      WriteText(dir / "t.conf", c.options);
      options = "--config " + Quote(dir / "t.conf");
    }
    Result r =
        Mksfx("-q --start-message Go " + options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    ASSERT_EQ(c.code, r.code) << r.err;
    if (c.code != 0) {
      for (const std::string &m : c.refused) EXPECT_NE(std::string::npos, r.err.find(m)) << r.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    // The program reads the bytes: the start message box carries the title.
    ResetHost();
    Host.answers.push_back(IDCANCEL);
    Start(out, "");
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ(c.title, Host.messageBoxes[0].caption);
  }
}

// The program counts the entries' total size in 32 bits.  A larger input is
// refused from the sizes alone, before anything is compressed: sparse files
// and a Zip file whose directory claims the sizes stand in for the data.
// The output is to go into a folder that does not exist, so a build that
// got past the sizes stops when it creates the output (exit 4): exit 3
// shows the refusal came first.
TEST_F(Mksfx_, TotalOver4GiBIsRefusedBeforeTheOutputIsMade) {
  struct Case {
    const char *what;
    bool zip;
    std::vector<uint64_t> sizes;
    int code;
    const char *message;
  } cases[] = {
      {"folder, 4 GiB less a byte", false, {0x80000000, 0x7FFFFFFF}, 4, "cannot create"},
      {"folder, 4 GiB", false, {0x80000000, 0x80000000}, 3, "4294967296 bytes, over 4 GiB"},
      {"folder, one file of 5 GiB", false, {5ull << 30}, 3, "entry \"f0\" is over 4 GiB"},
      {"Zip file, 4 GiB less a byte", true, {0x80000000, 0x7FFFFFFF}, 4, "cannot create"},
      {"Zip file, 4 GiB", true, {0x80000000, 0x80000000}, 3, "4294967296 bytes, over 4 GiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::string input = work / "input";
    if (c.zip) {
      std::vector<RawEntry> entries;
      for (uint64_t size : c.sizes)
        entries.push_back({"f" + std::to_string(entries.size()), "abc", 8, 0, true, (int64_t)size});
      WriteFileBytes(input = work / "input.zip", RawZip(entries));
    } else {
      mkdir(input.c_str(), 0755);
      for (size_t i = 0; i < c.sizes.size(); ++i) {
        std::string file = input + "/f" + std::to_string(i);
        WriteText(file, "");
        ASSERT_EQ(0, truncate(file.c_str(), (off_t)c.sizes[i]));
      }
    }
    Result r = Mksfx("-q -o " + Quote(work / "missing/out.exe") + " " + Quote(input));
    EXPECT_EQ(c.code, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(work / "missing"));
  }
}

TEST_F(Mksfx_, SyntheticStubWithRoomWorks) {
  WriteFileBytes(dir / "stub.exe", SyntheticStub(true));
  Result r = Mksfx("-q --stub " + Quote(dir / "stub.exe") + " --info hi -o " +
                   Quote(dir / "out.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  Bytes file = ReadFileBytes(dir / "out.exe");
  EXPECT_EQ(2, U16(file, 0x46));
  EXPECT_EQ(0x400u, RecordOf(file).TextOffset);
  EXPECT_EQ(0x3000u, U32(file, 0x58 + 56));
  std::vector<HostMessageBox> boxes = StartWithInfo(dir / "out.exe");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("hi", boxes[0].text);
}

TEST_F(Mksfx_, EveryLevelOnAnyNumberOfThreadsGivesTheSameFilesBack) {
  MakeLargeFolder(dir / "in/large");
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string l = "-q -l " + std::to_string(level);
    std::string one = dir / "one.exe", three = dir / "three.exe";
    ASSERT_EQ(0, Mksfx(l + " --threads 1 -o " + Quote(one) + " " + Quote(dir / "in")).code);
    ASSERT_EQ(0, Mksfx(l + " --threads 3 -o " + Quote(three) + " " + Quote(dir / "in")).code);
    EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(three));

    Shell("rm -rf " + Quote(dir / "out"));
    Result unzip = Shell("unzip -q " + Quote(one) + " -d " + Quote(dir / "out"));
    EXPECT_EQ(0, unzip.code) << unzip.out << unzip.err;
    Result diff = Shell("diff -r " + Quote(dir / "in") + " " + Quote(dir / "out"));
    EXPECT_EQ(0, diff.code) << diff.out;
    Result methods = Shell(
        "python3 -c \"import zipfile,sys\n"
        "print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in "
        "zipfile.ZipFile(sys.argv[1]).infolist() if 'txt' in i.filename or 'bin' in "
        "i.filename))\" " +
        Quote(one));
    EXPECT_EQ(level == 0 ? "a.txt:0 empty.txt:0 large/lines.txt:0 large/noise.bin:0 "
                           "sub/deeper/lines.txt:0 sub/noise.bin:0\n"
                         : "a.txt:0 empty.txt:0 large/lines.txt:8 large/noise.bin:0 "
                           "sub/deeper/lines.txt:8 sub/noise.bin:0\n",
              methods.out);
  }
}

TEST_F(Mksfx_, SameInputsGiveTheSameBytesWithSourceDateEpoch) {
  std::string in = Quote(dir / "in");
  Result a = Mksfx("-q -o " + Quote(dir / "a.exe") + " " + in);
  ASSERT_EQ(0, a.code) << a.err;
  // Other modification times and another time zone change nothing.
  struct utimbuf t = {1000000000, 1000000000};
  utime((dir / "in/a.txt").c_str(), &t);
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  Result b = Shell(epoch + "TZ=UTC " + MKSFX_PATH + " -q -o " + Quote(dir / "b.exe") + " " + in);
  Result c =
      Shell(epoch + "TZ=Asia/Tokyo " + MKSFX_PATH + " -q -o " + Quote(dir / "c.exe") + " " + in);
  ASSERT_EQ(0, b.code) << b.err;
  ASSERT_EQ(0, c.code) << c.err;
  EXPECT_EQ(ReadFileBytes(dir / "b.exe"), ReadFileBytes(dir / "c.exe"));
  EXPECT_NE(ReadFileBytes(dir / "a.exe"), ReadFileBytes(dir / "b.exe"));
  // 1700000000 is 2023-11-14 22:13:20 UTC.
  Result py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "print(zipfile.ZipFile(sys.argv[1]).getinfo('a.txt').date_time)\" " +
      Quote(dir / "b.exe"));
  EXPECT_EQ("(2023, 11, 14, 22, 13, 20)\n", py.out);
  // Without it, the file's time in local time (1000000000 is 01:46:40 UTC).
  Result d =
      Shell("TZ=UTC " + std::string(MKSFX_PATH) + " -q -o " + Quote(dir / "d.exe") + " " + in);
  ASSERT_EQ(0, d.code);
  py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "print(zipfile.ZipFile(sys.argv[1]).getinfo('a.txt').date_time)\" " +
      Quote(dir / "d.exe"));
  EXPECT_EQ("(2001, 9, 9, 1, 46, 40)\n", py.out);
}

TEST_F(Mksfx_, EncryptedOutputDecryptsWithThePassword) {
  WriteText(dir / "pw", "s3cret pass\n");
  ASSERT_EQ(0, Shell("python3 -c \"import zipfile\n"
                     "z=zipfile.ZipFile('" +
                     dir / "py.zip" +
                     "','w',zipfile.ZIP_DEFLATED)\n"
                     "z.writestr('x/y.txt','words '*500); z.writestr('e.txt','')\"")
                   .code);
  MakeLargeFolder(dir / "large");
  struct Case {
    const char *what;
    std::string options;
    std::string input;
    std::string stdinText;
  } cases[] = {
      {"folder, password file", "--password-file " + Quote(dir / "pw"), dir / "in", ""},
      {"folder, standard input, stored", "-l 0 --password-stdin", dir / "in", "s3cret pass\r\n"},
      {"files of several pieces, one stored after all", "-l 1 --password-file " + Quote(dir / "pw"),
       dir / "large", ""},
      {"Zip file", "--password-file " + Quote(dir / "pw"), dir / "py.zip", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "enc.exe";
    Result r = Mksfx("-q --encrypt " + c.options + " -o " + Quote(out) + " " + Quote(c.input),
                     c.stdinText);
    ASSERT_EQ(0, r.code) << r.err;
    Result good = Shell("unzip -t -P 's3cret pass' " + Quote(out));
    EXPECT_EQ(0, good.code) << good.out;
    EXPECT_FALSE(HasWarning(good.out + good.err)) << good.out;
    EXPECT_NE(0, Shell("unzip -t -P wrong " + Quote(out)).code);
    Result flags = Shell(
        "python3 -c \"import zipfile,sys\n"
        "print(set(i.flag_bits&1 for i in zipfile.ZipFile(sys.argv[1]).infolist()"
        " if not i.is_dir()))\" " +
        Quote(out));
    EXPECT_EQ("{1}\n", flags.out);
    EXPECT_TRUE(RecordOf(ReadFileBytes(out)).Flags & FlagEncrypted);
    EXPECT_EQ(0, Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out)).code);
    EXPECT_EQ(1u, StartWithInfo(out).size());
  }
  // An input that is encrypted already is not encrypted again.
  Result again = Mksfx("-q --encrypt --password-file " + Quote(dir / "pw") + " -o " +
                       Quote(dir / "x.exe") + " " + Quote(dir / "enc.exe"));
  EXPECT_EQ(3, again.code);
  EXPECT_FALSE(FileExists(dir / "x.exe"));
  Result help = Mksfx("--help");
  EXPECT_NE(std::string::npos, help.out.find("weak"));
}

TEST_F(Mksfx_, ConfigFileRepeatsABuild) {
  // The same settings as options and as a file (paths from the file's
  // folder) give the same bytes; options on the command line win.
  Shell("mkdir -p " + Quote(dir / "conf"));
  WriteText(dir / "conf/pw", "pw\n");
  WriteText(dir / "conf/build.conf",
            "# the demo\n"
            "input = ../in\n"
            "output = demo.exe\n"
            "  title   =   Demo Setup  \n"
            "start-message = \"  Go on?\\n\\\"yes\\\" \\\\ \"\n"
            "default-folder = C:\\Demo\n"
            "start-buttons = ok-cancel\n"
            "overwrite = yes\n"
            "unattended = no\n"
            "level = 6\n"
            "self-check = full\n"
            "no-mark-of-the-web = on\n"
            "\n"
            "volume-size = 0\n");
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  std::string conf = Quote(dir / "conf/build.conf");
  Result bad = Shell(epoch + MKSFX_PATH + " --config " + conf);
  EXPECT_EQ(2, bad.code);
  EXPECT_NE(std::string::npos, bad.err.find("build.conf:14: --volume-size")) << bad.err;
  Shell("sed -i '$d' " + conf);
  Result a = Shell(epoch + MKSFX_PATH + " -q --config " + conf);
  ASSERT_EQ(0, a.code) << a.err;
  Result b = Shell(epoch + MKSFX_PATH +
                   " -q --title 'Demo Setup' --start-message '  Go on?\n\"yes\" \\ ' "
                   "--default-folder 'C:\\Demo' --start-buttons ok-cancel --overwrite -l 6 "
                   "--self-check full --no-mark-of-the-web -o " +
                   Quote(dir / "b.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, b.code) << b.err;
  EXPECT_EQ(ReadFileBytes(dir / "b.exe"), ReadFileBytes(dir / "conf/demo.exe"));
  Result c = Shell(epoch + MKSFX_PATH + " -q --config " + conf + " --title Other -o " +
                   Quote(dir / "c.exe") + " " + Quote(dir / "in/sub"));
  ASSERT_EQ(0, c.code) << c.err;
  Result list = Mksfx("--list " + Quote(dir / "c.exe"));
  EXPECT_NE(std::string::npos, list.out.find("\"Other\"")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("noise.bin")) << list.out;
  EXPECT_EQ(std::string::npos, list.out.find("a.txt")) << list.out;

  struct Case {
    const char *line;
    const char *message;
  } cases[] = {
      {"colour = red", "build.conf:1: unknown setting \"colour\""},
      {"password = s3cret", "never kept in the settings"},
      {"overwrite = maybe", "give yes or no"},
      {"title = \"open", "closing \""},
      {"title = \"a\\tb\"", "unknown escape"},
      {"title", "expected key = value"},
      {"title = a\ntitle = b", "build.conf:2: \"title\" is set twice"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.line);
    WriteText(dir / "conf/build.conf", std::string(k.line) + "\n");
    Result r = Mksfx("--config " + conf + " -o " + Quote(dir / "x.exe") + " " + Quote(dir / "in"));
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
}

TEST_F(Mksfx_, ProgressBarOnlyOnATerminal) {
  // 9 MiB build long enough for a bar; script(1) gives the run a terminal.
  WriteFileBytes(dir / "in/zeros.bin", Bytes(9 << 20));
  std::string build =
      std::string(MKSFX_PATH) + " -o " + Quote(dir / "out.exe") + " " + Quote(dir / "in");
  Result tty = Shell("script -q -e -c " + Quote(build) + " /dev/null");
  ASSERT_EQ(0, tty.code) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("\rmksfx: [")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("% ")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("of 9.1 MiB")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("mksfx: wrote")) << tty.out;
  Result quiet = Shell("script -q -e -c " + Quote(build + " -q") + " /dev/null");
  EXPECT_EQ(0, quiet.code);
  EXPECT_EQ("", quiet.out);
  Result piped = Shell(build);
  EXPECT_EQ(0, piped.code);
  EXPECT_EQ("", piped.err);
}

// An .ico file as Windows writes one: the header (reserved 0, type 1, the
// count), a 16-byte directory entry per image (width, height, colours,
// reserved, planes, bits, size, offset), then the images.
Bytes IconFile(const std::vector<Bytes> &images) {
  Bytes f;
  AppendU16(f, 0);
  AppendU16(f, 1);
  AppendU16(f, (uint16_t)images.size());
  uint32_t at = 6 + 16 * (uint32_t)images.size();
  for (const Bytes &image : images) {
    uint8_t side = image.size() > 40 && U32(image, 0) == 40 ? (uint8_t)U32(image, 4) : 1;
    for (uint8_t b : {side, side, (uint8_t)0, (uint8_t)0}) f.push_back(b);
    AppendU16(f, 1);
    AppendU16(f, 32);
    AppendU32(f, (uint32_t)image.size());
    AppendU32(f, at);
    at += (uint32_t)image.size();
  }
  for (const Bytes &image : images) f.insert(f.end(), image.begin(), image.end());
  return f;
}

// A 32-bit bitmap image of side by side pixels: its BITMAPINFOHEADER
// (height counted twice: colours, then the mask), the pixels, the mask.
Bytes BitmapImage(uint32_t side) {
  Bytes b;
  for (uint32_t v : {40u, side, 2 * side}) AppendU32(b, v);
  AppendU16(b, 1);
  AppendU16(b, 32);
  for (int i = 0; i < 6; ++i) AppendU32(b, 0);
  for (uint32_t i = 0; i < side * side; ++i) AppendU32(b, 0xFF2060C0);
  b.resize(b.size() + side * ((side + 31) / 32 * 4), 0);
  return b;
}

// A 1x1 PNG (signature, IHDR, IDAT, IEND), as icons of 256 pixels are kept.
Bytes PngImage() {
  const char hex[] =
      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
      "0000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082";
  Bytes b;
  for (size_t i = 0; hex[i]; i += 2)
    b.push_back((uint8_t)strtoul(std::string(hex + i, 2).c_str(), nullptr, 16));
  return b;
}

// Writes dir/app.ico (three images) and gives every resource option.
std::string EveryResourceOption(const TempDir &dir) {
  WriteFileBytes(dir / "app.ico", IconFile({BitmapImage(16), BitmapImage(32), PngImage()}));
  return "--execution-level requireAdministrator --icon " + Quote(dir / "app.ico") +
         " --product-name 'Demo Product' --product-version 2.1 --file-version 2.1.0.7"
         " --company 'Demo Co' --description 'Demo installer' --copyright '(c) Demo Co'"
         " --original-filename setup.exe ";
}

// The text as the version information stores it: UTF-16.
Bytes Utf16(const std::string &text) {
  Bytes b;
  for (char c : text) AppendU16(b, (uint8_t)c);
  return b;
}

bool Holds(const Bytes &file, const Bytes &what) {
  return std::search(file.begin(), file.end(), what.begin(), what.end()) != file.end();
}

TEST_F(Mksfx_, ResourcesFromOptionsOrASettingsFileReachTheProgram) {
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  std::string out = dir / "app.exe";
  Result r = Shell(epoch + MKSFX_PATH + " -q " + EveryResourceOption(dir) + "-o " + Quote(out) +
                   " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  Bytes file = ReadFileBytes(out);
  std::string manifestLevel = "level=\"requireAdministrator\"";
  EXPECT_TRUE(Holds(file, Bytes(manifestLevel.begin(), manifestLevel.end())));
  for (const char *text : {"Demo Product", "2.1.0.7", "Demo Co", "Demo installer", "setup.exe"})
    EXPECT_TRUE(Holds(file, Utf16(text))) << text;
  EXPECT_TRUE(Holds(file, PngImage()));
  EXPECT_TRUE(Holds(file, BitmapImage(32)));
  EXPECT_EQ(0u, file.size() % 512);

  // The program still checks itself, lists, tests and extracts.
  std::vector<HostMessageBox> boxes = StartWithInfo(out);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("", boxes[0].text);
  EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
  EXPECT_EQ(0, Mksfx("--list " + Quote(out)).code);
  ResetHost();
  HostRunResult run = RunHostExtraction(out, "Z:" + dir / "out", true, nullptr);
  EXPECT_EQ(0, run.abortCode);
  EXPECT_EQ(ReadTree(dir / "in"), ReadTree(dir / "out"));

  // The same build from a settings file, the icon found from its folder.
  Shell("mkdir -p " + Quote(dir / "conf") + " && cp " + Quote(dir / "app.ico") + " " +
        Quote(dir / "conf/app.ico"));
  WriteText(dir / "conf/build.conf",
            "input = ../in\n"
            "output = app.exe\n"
            "execution-level = requireAdministrator\n"
            "icon = app.ico\n"
            "product-name = Demo Product\n"
            "product-version = 2.1\n"
            "file-version = 2.1.0.7\n"
            "company = Demo Co\n"
            "description = Demo installer\n"
            "copyright = (c) Demo Co\n"
            "original-filename = setup.exe\n");
  Result c = Shell(epoch + MKSFX_PATH + " -q --config " + Quote(dir / "conf/build.conf"));
  ASSERT_EQ(0, c.code) << c.err;
  EXPECT_EQ(file, ReadFileBytes(dir / "conf/app.exe"));

  // Each execution level, and the stub's own without the option.
  for (const char *level : {"asInvoker", "highestAvailable", "requireAdministrator", ""}) {
    SCOPED_TRACE(level);
    std::string option = *level ? std::string("--execution-level ") + level + " " : "";
    ASSERT_EQ(0, Mksfx("-q " + option + "-o " + Quote(out) + " " + Quote(dir / "in")).code);
    std::string text = std::string("level=\"") + (*level ? level : "asInvoker") + "\"";
    EXPECT_TRUE(Holds(ReadFileBytes(out), Bytes(text.begin(), text.end())));
  }
}

TEST_F(Mksfx_, MalformedIconsAreRefusedNamingTheFault) {
  Bytes good = IconFile({BitmapImage(16)});  // its image at offset 22
  auto with = [](Bytes b, size_t at, uint32_t value, int width) {
    if (width == 2)
      PutU16(b, at, (uint16_t)value);
    else
      PutU32(b, at, value);
    return b;
  };
  struct Case {
    const char *what;
    Bytes icon;
    std::string message;
  } cases[] = {
      {"an empty file", Bytes(), "too short for the 6-byte header"},
      {"a truncated header", Bytes(good.begin(), good.begin() + 4), "too short"},
      {"a cursor", with(good, 2, 2, 2), "a cursor"},
      {"reserved not 0", with(good, 0, 1, 2), "does not start with 0 and type 1"},
      {"count 0", with(Bytes(good.begin(), good.begin() + 6), 4, 0, 2), "holds no image"},
      {"a directory past the end", with(good, 4, 100, 2), "directory of 100 images runs past"},
      {"an image past the end", with(good, 14, (uint32_t)good.size(), 4),
       "image 1 of 1 (" + std::to_string(good.size()) + " bytes at offset 22) runs past"},
      {"an offset near 4 GiB", with(good, 18, 0xFFFFFFF0, 4), "runs past the end"},
      {"an empty image", with(good, 14, 0, 4), "image 1 of 1 is empty"},
      {"an image over the directory", with(good, 18, 6, 4), "overlaps the directory"},
      {"an image of neither kind", with(good, 22, 12, 4), "neither a PNG nor a bitmap"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir / "bad.ico", c.icon);
    Result r = Mksfx("-q --icon " + Quote(dir / "bad.ico") + " -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"));
    EXPECT_EQ(3, r.code);
    EXPECT_NE(std::string::npos, r.err.find(dir / "bad.ico: not a usable icon file")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
  Result missing = Mksfx("-q --icon " + Quote(dir / "none.ico") + " -o " + Quote(dir / "x.exe") +
                         " " + Quote(dir / "in"));
  EXPECT_EQ(4, missing.code);
  EXPECT_FALSE(FileExists(dir / "x.exe"));
}

TEST_F(Mksfx_, BadResourceValuesAreUsageErrors) {
  struct Case {
    const char *options;
    const char *message;
  } cases[] = {
      {"--execution-level admin", "asInvoker, highestAvailable or requireAdministrator, not admin"},
      {"--file-version 1.2.3.4.5", "--file-version: not a version number"},
      {"--product-version 1.x", "--product-version: not a version number"},
      {"--file-version 65536", "one to four numbers 0-65535"},
      {"--file-version ''", "not a version number"},
      {"--file-version 1..2", "not a version number"},
      {"--company \"$(printf 'Caf\\351')\"", "--company: not UTF-8 text"},
      {"--description \"$(printf '%01001d' 0)\"", "1001 characters; give at most 1000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Result r = Mksfx(std::string("-q ") + c.options + " -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"));
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
  // Text beyond ASCII is taken as UTF-8.
  EXPECT_EQ(0, Mksfx("-q --company 'Caf\xc3\xa9 \xe2\x82\xac' -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"))
                   .code);
  Bytes euro;
  for (uint16_t unit : {0x43, 0x61, 0x66, 0xE9, 0x20, 0x20AC}) AppendU16(euro, unit);
  EXPECT_TRUE(Holds(ReadFileBytes(dir / "x.exe"), euro));
  // A stub with no resource section cannot carry them.
  WriteFileBytes(dir / "stub.exe", SyntheticStub(true));
  Result stub = Mksfx("-q --stub " + Quote(dir / "stub.exe") + " --company X -o " +
                      Quote(dir / "x2.exe") + " " + Quote(dir / "in"));
  EXPECT_EQ(4, stub.code);
  EXPECT_NE(std::string::npos, stub.err.find("no resource section")) << stub.err;
}

TEST_F(Mksfx_, SignedWithAuthenticodeItStillStartsAndExtracts) {
  // Build (with every resource option), then sign: the signature changes
  // the PE headers (checksum, certificate table entry) and appends its
  // table after the archive.
  // The default self-check leaves the headers out, the end record stays
  // where the record says, and Zip readers find the archive before the
  // signature.
  std::string key = dir / "key.pem", cert = dir / "cert.pem";
  ASSERT_EQ(0, Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test -keyout " +
                     Quote(key) + " -out " + Quote(cert))
                   .code);
  for (const char *mode : {"skip-headers", "full"}) {
    SCOPED_TRACE(mode);
    std::string built = dir / "app.exe", signedFile = dir / "signed.exe";
    unlink(signedFile.c_str());
    ASSERT_EQ(0, Mksfx(std::string("-q --info ok --self-check ") + mode + " " +
                       EveryResourceOption(dir) + "-o " + Quote(built) + " " + Quote(dir / "in"))
                     .code);
    Result sign = Shell("osslsigncode sign -certs " + Quote(cert) + " -key " + Quote(key) +
                        " -n Demo -in " + Quote(built) + " -out " + Quote(signedFile));
    ASSERT_EQ(0, sign.code) << sign.out << sign.err;
    ASSERT_GT(ReadFileBytes(signedFile).size(), ReadFileBytes(built).size());
    Result verify = Shell("osslsigncode verify -CAfile " + Quote(cert) + " " + Quote(signedFile));
    EXPECT_EQ(0, verify.code) << verify.out << verify.err;
    Result unzip = Shell("unzip -t " + Quote(signedFile));
    EXPECT_EQ(0, unzip.code) << unzip.out;
    EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out << unzip.err;

    std::vector<HostMessageBox> boxes = StartWithInfo(signedFile);
    ASSERT_EQ(1u, boxes.size());
    Result test = Mksfx("--test " + Quote(signedFile));
    if (std::string(mode) == "full") {
      // A check over the headers cannot survive signing.
      EXPECT_NE(std::string::npos, boxes[0].text.find("header corrupt")) << boxes[0].text;
      EXPECT_EQ(1, test.code);
      continue;
    }
    EXPECT_EQ("ok", boxes[0].text);
    EXPECT_EQ(0, test.code) << test.err;
    ResetHost();
    HostRunResult run = RunHostExtraction(signedFile, "Z:" + dir / "out", true, nullptr);
    EXPECT_EQ(0, run.abortCode);
    EXPECT_EQ(ReadTree(dir / "in"), ReadTree(dir / "out"));
  }
}

TEST_F(Mksfx_, TestFindsDamage) {
  std::string good = dir / "good.exe";
  ASSERT_EQ(0, Mksfx("-q -o " + Quote(good) + " " + Quote(dir / "in")).code);
  Bytes file = ReadFileBytes(good);
  Record rec = RecordOf(file);
  uint32_t lastData = rec.EndRecordOffset - 2000;  // inside noise.bin (stored, last)
  struct Case {
    const char *what;
    size_t at;  // byte to flip; SIZE_MAX: cut the file short instead
    const char *message;
  } cases[] = {
      {"stub code", 0x500, "self-check"},
      {"text block", rec.TextOffset, "self-check"},
      {"entry data", lastData, "CRC"},
      {"truncated", SIZE_MAX, "end record"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = file;
    if (c.at == SIZE_MAX)
      damaged.resize(damaged.size() - 10);
    else
      damaged[c.at] ^= 0x55;
    WriteFileBytes(dir / "bad.exe", damaged);
    Result r = Mksfx("--test " + Quote(dir / "bad.exe"));
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
  Result notSfx = Mksfx("--list " + Quote(dir / "in/a.txt"));
  EXPECT_EQ(1, notSfx.code);
  EXPECT_NE(std::string::npos, notSfx.err.find("not a self-extractor"));
}

}  // namespace
