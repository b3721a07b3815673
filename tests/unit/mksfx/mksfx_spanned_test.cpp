// Spanned sets made by the builder: volumes cut anywhere inside entry data
// but never inside a record, one labelled folder per disk, a central
// directory whose disk numbers lead to every local header, and a program
// that extracts the whole set while the test swaps the disks in drive A:.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/host_backend.h"
#include "startup/host/host_run.h"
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

Result Mksfx(const std::string &args) {
  TempDir io;
  std::string line = std::string(MKSFX_PATH) + " " + args + " </dev/null >" + Quote(io / "out") +
                     " 2>" + Quote(io / "err");
  int status = system(("setsid -w sh -c " + Quote(line)).c_str());
  return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(io / "out"),
                ReadText(io / "err")};
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  for (uint8_t &x : b) x = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
  return b;
}

uint16_t U16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t U32(const Bytes &b, size_t at) { return U16(b, at) | (uint32_t)U16(b, at + 2) << 16; }

// A set as the builder lays it out for -o BASE.exe.
struct DiskSet {
  std::string base;
  std::string name;
  bool exeNames;

  std::string Folder(unsigned disk) const { return base + "-disk" + std::to_string(disk); }
  std::string Program() const { return Folder(1) + "/" + name + ".EXE"; }
  std::string Volume(unsigned disk) const {
    return Folder(disk) + "/" + name + (exeNames ? ".EXE" : ".ZIP");
  }
  unsigned Count() const {
    unsigned n = 0;
    while (FileExists(Folder(n + 1))) ++n;
    return n;
  }
};

struct Located {
  unsigned disk;  // from 0, as the directory counts
  uint32_t offset;
  uint32_t compressedSize;
};

// Reads the end record from the end of the last volume and the central
// directory from where it says, checks every count in the end record and
// that each header's disk and offset lead to a local header with the same
// name, CRC and sizes; returns where each entry's local header is.
std::map<std::string, Located> ReadDirectory(const DiskSet &set) {
  std::map<std::string, Located> entries;
  unsigned disks = set.Count();
  std::vector<Bytes> volumes;
  for (unsigned d = 1; d <= disks; ++d) volumes.push_back(ReadFileBytes(set.Volume(d)));
  const Bytes &last = volumes.back();
  size_t endAt = last.size() - 22;
  EXPECT_EQ(0x06054B50u, U32(last, endAt));
  EXPECT_EQ(disks - 1, U16(last, endAt + 4));  // this disk
  unsigned disk = U16(last, endAt + 6);
  uint32_t offset = U32(last, endAt + 16);
  uint32_t size = 0;
  unsigned onLastDisk = 0;
  for (unsigned i = 0; i < U16(last, endAt + 10); ++i) {
    if (offset == volumes[disk].size()) ++disk, offset = 0;  // headers are never cut
    const Bytes &v = volumes[disk];
    EXPECT_EQ(0x02014B50u, U32(v, offset));
    uint16_t nameLength = U16(v, offset + 28);
    size_t length = 46u + nameLength + U16(v, offset + 30) + U16(v, offset + 32);
    std::string name((const char *)&v[offset + 46], nameLength);
    Located at = {U16(v, offset + 34), U32(v, offset + 42), U32(v, offset + 20)};
    const Bytes &lv = volumes[at.disk];
    EXPECT_EQ(0x04034B50u, U32(lv, at.offset)) << name;
    EXPECT_EQ(name, std::string((const char *)&lv[at.offset + 30], U16(lv, at.offset + 26)));
    EXPECT_EQ(0, memcmp(&v[offset + 16], &lv[at.offset + 14], 12)) << name;  // CRC, sizes
    entries[name] = at;
    onLastDisk += disk == disks - 1;
    size += (uint32_t)length;
    offset += (uint32_t)length;
  }
  EXPECT_EQ(endAt, offset);
  EXPECT_EQ(disks - 1, disk);
  EXPECT_EQ(onLastDisk, U16(last, endAt + 8));
  EXPECT_EQ(size, U32(last, endAt + 12));
  return entries;
}

class MksfxSpanned : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Mksfx("--version").out.find("bytes") == std::string::npos)
      GTEST_SKIP() << "mksfx was built without sfx.exe";
    setenv("TZ", "UTC", 1);
    tzset();
    // Stored noise that spans three volumes, a text that Deflate shrinks,
    // an empty file and folders.
    Shell("mkdir -p " + Quote(dir / "in/sub/deeper") + " " + Quote(dir / "in/text"));
    WriteFileBytes(dir / "in/big.bin", Noise(100000, 7));
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i * 7919 % 10007) + "\n";
    WriteFileBytes(dir / "in/text/lines.txt", Bytes(lines.begin(), lines.end()));
    WriteFileBytes(dir / "in/sub/empty.txt", Bytes());
    WriteFileBytes(dir / "in/small.txt", Bytes{'h', 'i', '\n'});
  }

  // Runs the program from disk 1 in drive A:; every "insert disk" question
  // is answered by putting that disk in first.
  HostRunResult Extract(const DiskSet &set, const char *password) {
    ResetHost();
    Shell("rm -rf " + Quote(dir / "out"));
    unsigned disks = set.Count();
    Host.drives['A'] = set.Folder(1);
    Host.onMessageBox = [set, disks](const HostMessageBox &box) {
      for (unsigned n = 1; n <= disks; ++n)
        if (box.text == "Please insert disk " + std::to_string(n) + " in drive A:.")
          Host.drives['A'] = set.Folder(n);
    };
    return RunHostExtraction(set.Program(), "Z:" + dir / "out", true, password,
                             "A:\\" + set.name + ".EXE");
  }

  std::map<std::string, std::string> Source() {
    std::map<std::string, std::string> tree = ReadTree(dir / "in");
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.compare(0, 6, "setup-") == 0 ? tree.erase(it) : std::next(it);
    return tree;
  }

  TempDir dir;
};

// Where each local header of a one-volume set stands, by name.
std::map<std::string, uint32_t> LocalHeaders(const Bytes &volume) {
  std::map<std::string, uint32_t> at;
  for (uint32_t p = 4; U32(volume, p) == 0x04034B50u;) {
    uint16_t nameLength = U16(volume, p + 26);
    at[std::string((const char *)&volume[p + 30], nameLength)] = p;
    p += 30 + nameLength + U16(volume, p + 28) + U32(volume, p + 18);
  }
  return at;
}

TEST_F(MksfxSpanned, VolumesExtractWholeFromDiskToDisk) {
  WriteFileBytes(dir / "pw", Bytes{'p', 'w', '\n'});
  // The program's size: the stub and its texts, alone on a one-disk set.
  DiskSet probe = {dir / "probe", "probe", false};
  ASSERT_EQ(
      0,
      Mksfx("-q --volume-size 10m -o " + Quote(dir / "probe.exe") + " " + Quote(dir / "in")).code);
  uint32_t program = (uint32_t)ReadFileBytes(probe.Program()).size();
  Shell("rm -rf " + Quote(probe.Folder(1)));
  // Where the first volume ends: a whole number of the program's 2 KiB
  // reads past the program, which big.bin's data fills beyond disk 2; or
  // right inside the record that follows big.bin, which must then move
  // whole to the next volume.
  uint32_t wholeReads = (program / 2048 + 8) * 2048;
  WriteFileBytes(dir / "in/big.bin", Noise(3 * wholeReads, 7));
  // What follows the cut inside small.txt's header fills more than the
  // volume that size makes (the program, big.bin and less than a read), so
  // that the set has a third disk whatever the stub's size.
  WriteFileBytes(dir / "in/tail.bin", Noise(4 * wholeReads, 8));
  enum Cut { kWholeReads, kInLocalHeader, kInCipherHeader, kInAesSalt };
  struct Case {
    const char *what;
    std::string options;
    bool exeNames;
    Cut cut;
    const char *password;
  } cases[] = {
      {".EXE volumes", "--exe-volumes", true, kWholeReads, nullptr},
      {".ZIP volumes", "", false, kWholeReads, nullptr},
      {".ZIP volumes, a header at the cut", "", false, kInLocalHeader, nullptr},
      {"encrypted, its cipher header at the cut",
       "--encrypt --encryption zipcrypto --password-file " + Quote(dir / "pw"), false,
       kInCipherHeader, "pw"},
      {"AES, its salt at the cut", "--encrypt --password-file " + Quote(dir / "pw"), false,
       kInAesSalt, "pw"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DiskSet set = {dir / "set", "set", c.exeNames};
    std::string options = c.options + " -o " + Quote(dir / "set.exe") + " " + Quote(dir / "in");
    uint32_t size = wholeReads;
    if (c.cut != kWholeReads) {
      // The same archive on one volume shows where the records fall.
      Shell("rm -rf " + Quote(dir.path()) + "/set-disk*");
      ASSERT_EQ(0, Mksfx("-q --volume-size 10m " + options).code);
      Bytes volume = ReadFileBytes(set.Volume(1));
      uint32_t header = LocalHeaders(volume)["small.txt"];
      // Into the header, the traditional cipher's header after it, or the
      // AES salt after the header's record.
      uint32_t into = c.cut == kInLocalHeader    ? 10
                      : c.cut == kInCipherHeader ? 30 + 9 + 5
                                                 : 30 + 9 + 11 + 5;
      size = program + header + into;
    }
    Shell("rm -rf " + Quote(dir.path()) + "/set-disk*");
    Result r = Mksfx("--volume-size " + std::to_string(size) + " " + options);
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_FALSE(FileExists(dir / "set.exe"));
    unsigned disks = set.Count();
    ASSERT_GE(disks, 3u) << r.out;

    // Every disk within its size (disk 1 with the program beside .ZIP
    // volumes), labelled with its number.
    for (unsigned d = 1; d <= disks; ++d) {
      uint64_t used = ReadFileBytes(set.Volume(d)).size() + (d == 1 && !c.exeNames ? program : 0);
      EXPECT_LE(used, size) << d;
      std::string number = "00" + std::to_string(d);
      EXPECT_EQ("PKBACK# " + number.substr(number.size() - 3),
                ReadText(set.Folder(d) + "/.windows-label"));
    }
    // The set starts with the spanning marker: with .EXE names at the
    // program's Zip offset (the record's field at 12), else at the start.
    Bytes first = ReadFileBytes(set.Volume(1));
    size_t zipAt = 0;
    if (c.exeNames) {
      static const uint8_t marker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};
      for (size_t i = 0; i + 60 <= first.size() && !zipAt; ++i)
        if (memcmp(&first[i], marker, 8) == 0) zipAt = U32(first, i + 12);
      ASSERT_NE(0u, zipAt);
    }
    EXPECT_EQ(0x08074B50u, U32(first, zipAt));

    std::map<std::string, Located> entries = ReadDirectory(set);
    ASSERT_EQ(8u, entries.size());
    EXPECT_EQ(0u, entries["big.bin"].disk);
    if (c.cut == kWholeReads) {
      // big.bin goes on past disk 2, all of whose bytes are its data: the
      // program's reads there end exactly at the volume's end.
      EXPECT_GE(entries["small.txt"].disk, 2u);
    } else {
      EXPECT_EQ(1u, entries["small.txt"].disk);
      EXPECT_EQ(0u, entries["small.txt"].offset);
    }

    HostRunResult run = Extract(set, c.password);
    EXPECT_TRUE(run.prepared);
    EXPECT_EQ(0, run.abortCode);
    EXPECT_EQ(5u, run.filesUnzipped);
    EXPECT_EQ(Source(), ReadTree(dir / "out"));
    unsigned asked = 0;
    for (const HostMessageBox &box : Host.messageBoxes)
      if (box.text.find("Please insert disk ") == 0) ++asked;
    EXPECT_EQ(disks - 1, asked);

    // The builder reads the set back the same way, from the program on
    // disk 1, and finds a damaged volume.
    std::string password = c.password ? "--password-file " + Quote(dir / "pw") + " " : "";
    Result test = Mksfx("--test " + password + Quote(set.Program()));
    EXPECT_EQ(0, test.code) << test.err;
    EXPECT_NE(std::string::npos,
              test.out.find("5 files tested on " + std::to_string(disks) + " disks"))
        << test.out;
    Result list = Mksfx("--list " + Quote(set.Program()));
    EXPECT_EQ(0, list.code) << list.err;
    EXPECT_NE(std::string::npos, list.out.find("text/lines.txt")) << list.out;
    Bytes second = ReadFileBytes(set.Volume(2));
    second[second.size() / 2] ^= 1;
    WriteFileBytes(set.Volume(2), second);
    test = Mksfx("--test " + password + Quote(set.Program()));
    EXPECT_EQ(1, test.code);
    const char *found = c.cut == kInAesSalt ? "authentication code does not match" : "CRC mismatch";
    EXPECT_NE(std::string::npos, test.err.find(found)) << test.err;
  }
}

TEST_F(MksfxSpanned, OneVolumeAndRebuildsInsideTheInput) {
  // The set is written into the folder it is made from, twice: the second
  // build leaves the first one's disks out.  When everything fits on one
  // disk the marker says so.
  DiskSet set = {dir / "in/setup", "setup", false};
  for (int build = 0; build < 2; ++build) {
    Result r =
        Mksfx("-q --volume-size 10m -o " + Quote(dir / "in/setup.exe") + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ("", r.out + r.err);
  }
  ASSERT_EQ(1u, set.Count());
  Bytes volume = ReadFileBytes(set.Volume(1));
  EXPECT_EQ(0x30304B50u, U32(volume, 0));
  EXPECT_EQ(7u, ReadDirectory(set).size());  // the earlier set left out
  HostRunResult run = Extract(set, nullptr);
  EXPECT_EQ(0, run.abortCode);
  EXPECT_EQ(Source(), ReadTree(dir / "out"));

  // A larger set, then a smaller one under the same name: the note names
  // the disk left over.
  Shell("mkdir " + Quote(dir / "x"));
  ASSERT_EQ(
      0, Mksfx("-q --volume-size 40k -o " + Quote(dir / "x/s.exe") + " " + Quote(dir / "in")).code);
  Result r = Mksfx("--volume-size 1m -o " + Quote(dir / "x/s.exe") + " " + Quote(dir / "in"));
  EXPECT_EQ(0, r.code);
  EXPECT_NE(std::string::npos, r.err.find("s-disk2 is left from an earlier build")) << r.err;
  // The summary names the one disk once.
  EXPECT_EQ(0u, r.out.find("mksfx: wrote 1 disk, " + dir / "x/s-disk1" + ": ")) << r.out;
}

TEST_F(MksfxSpanned, RefusedSizesLeaveNothingBehind) {
  // The program's own size, from the message for a size far too small.
  Shell("mkdir -p " + Quote(dir / "out"));
  std::string build = " -o " + Quote(dir / "out/s.exe") + " " + Quote(dir / "in");
  Result tiny = Mksfx("--volume-size 1k" + build);
  size_t at = tiny.err.find("the program alone takes ");
  ASSERT_NE(std::string::npos, at) << tiny.err;
  unsigned program = (unsigned)atoi(tiny.err.c_str() + at + 24);
  ASSERT_GT(program, 1024u);
  // 999 volumes a little larger than the program do not hold 1000 times
  // that size of noise.
  unsigned roomy = program + 1024;
  Shell("head -c " + std::to_string(1000 * roomy) + " /dev/urandom >" + Quote(dir / "in/big.bin"));
  struct Case {
    std::string size;
    int code;
    const char *message;
  } cases[] = {
      {"0", 2, "above 0"},
      {"12x", 2, "not a valid value"},
      {"3000m", 2, "not a valid value"},
      {"1k", 3, "the program alone takes"},
      {std::to_string(program + 3), 3, "the program alone takes"},  // no room for the marker
      {std::to_string(roomy), 3, "more than 999 disks"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Result r = Mksfx("--volume-size " + c.size + build);
    EXPECT_EQ(c.code, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    Shell("ls -A " + Quote(dir / "out") + " >" + Quote(dir / "listing"));
    EXPECT_EQ("", ReadText(dir / "listing"));
  }
}

}  // namespace
