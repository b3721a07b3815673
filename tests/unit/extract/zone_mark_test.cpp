// The Mark of the Web passed on: the program's own Zone.Identifier stream
// read, every file it writes marked with zone 3 or 4 alone, and nothing
// about the run changed when a mark cannot be written.
#include "extract/zone_mark.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "platform/host/host_backend.h"
#include "startup/host/host_run.h"
#include "tests/unit/test_support.h"

namespace {

typedef std::map<std::string, std::string> Tree;

Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

const char kStream[] = ":Zone.Identifier";

std::string MarkOf(int zone) { return "[ZoneTransfer]\r\nZoneId=" + std::to_string(zone) + "\r\n"; }

// "ü/😀.txt", flagged UTF-8: made through the UTF-16 calls, and so is its mark.
const char kUnicodeFile[] = "\xC3\xBC/\xF0\x9F\x98\x80.txt";

// Two files, an empty one, a folder and a file named beyond ASCII.
std::vector<ZipEntry> Entries() {
  std::vector<ZipEntry> entries(5);
  entries[0].name = "a.txt";
  entries[0].data = B("hello");
  entries[1].name = "sub/";
  entries[2].name = "sub/b.bin";
  entries[2].data = Pattern(5000);
  entries[3].name = "empty.txt";
  entries[4].name = kUnicodeFile;
  entries[4].data = B("u");
  entries[4].flags = 0x800;
  return entries;
}

// The tree Entries() unzips to, with each file's mark when zone is not 0.
Tree Expected(int zone) {
  Bytes pattern = Pattern(5000);
  Tree tree = {{"a.txt", "hello"},
               {"sub/", ""},
               {"sub/b.bin", std::string(pattern.begin(), pattern.end())},
               {"empty.txt", ""},
               {"\xC3\xBC/", ""},
               {kUnicodeFile, "u"}};
  if (zone)
    for (const char *file : {"a.txt", "sub/b.bin", "empty.txt", kUnicodeFile})
      tree[std::string(file) + kStream] = MarkOf(zone);
  return tree;
}

// A stream whose text ends with tail at offset end: a long line first.
std::string EndingAt(const std::string &tail, size_t end) {
  std::string head = "[ZoneTransfer]\r\nX=";
  return head + std::string(end - head.size() - 2 - tail.size(), 'x') + "\r\n" + tail;
}

std::string Utf16(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

class ZoneMark : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    ResetHost();
  }

  // Builds the program (with its stream when stream is not null) and
  // unzips it into dir/out, which the program names destination.
  HostRunResult Run(const std::string *stream, const std::string &destination = "",
                    uint32_t flags = 0, const std::vector<ZipEntry> &entries = Entries()) {
    Shell("rm -rf '" + (dir / "out") + "' '" + (dir / "a.exe") + "'*");
    FakeSfx sfx;
    sfx.zip = MakeZip(entries);
    sfx.flags = flags;
    WriteFileBytes(dir / "a.exe", sfx.Build());
    if (stream) WriteFileBytes(dir / "a.exe" + kStream, B(*stream));
    return RunHostExtraction(dir / "a.exe",
                             destination.empty() ? ProgramPathFor(dir / "out") : destination, false,
                             nullptr);
  }

  Tree Out() { return ReadTree(dir / "out"); }

  TempDir dir;
};

TEST_F(ZoneMark, TheProgramsZoneReachesEveryFileItWrites) {
  std::string url(1 << 20, 'u');
  struct Case {
    const char *what;
    std::string stream;
    int zone;
  } cases[] = {
      {"empty", "", 0},
      {"Internet", "[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"Restricted, with the download's addresses",
       "[ZoneTransfer]\r\nZoneId=4\r\nReferrerUrl=https://example.com/\r\n"
       "HostUrl=https://example.com/setup.exe\r\n",
       4},
      {"after another key",
       "[ZoneTransfer]\r\nLastWriterPackageFamilyName=Example_1a2b\r\nZoneId=3\r\n", 3},
      {"any case, blanks, bare line feeds, no last line end", "[zonetransfer] \n\t zoneID = 3 ", 3},
      {"UTF-16 with its byte-order mark", Utf16("[ZoneTransfer]\r\nZoneId=4\r\n"), 4},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"local machine", "[ZoneTransfer]\r\nZoneId=0\r\n", 0},
      {"intranet", "[ZoneTransfer]\r\nZoneId=1\r\n", 0},
      {"trusted sites", "[ZoneTransfer]\r\nZoneId=2\r\n", 0},
      {"outside the section", "ZoneId=3\r\n[ZoneTransfer]\r\n", 0},
      {"in a later section", "[ZoneTransfer]\r\n[Other]\r\nZoneId=3\r\n", 0},
      {"a longer section name", "[ZoneTransferMore]\r\nZoneId=3\r\n", 0},
      {"a longer key", "[ZoneTransfer]\r\nAppZoneId=4\r\nMyZoneId=3\r\n", 0},
      {"not one digit",
       "[ZoneTransfer]\r\nZoneId=33\r\nZoneId=3x\r\nZoneId=03\r\nZoneId=-3\r\nZoneId="
       "\r\nZoneId\r\n",
       0},
      {"a long line ending like the key", "[ZoneTransfer]\r\n" + url + "ZoneId=3\r\n", 0},
      {"zone after a megabyte of address", "[ZoneTransfer]\r\nHostUrl=" + url + "\r\nZoneId=3\r\n",
       0},
      {"zone before a megabyte of address", "[ZoneTransfer]\r\nZoneId=4\r\nHostUrl=" + url + "\r\n",
       4},
      {"the read ends inside the value", EndingAt("ZoneId=3", kZoneTextSize) + "4\r\n", 0},
      {"the read ends after the value's line end", EndingAt("ZoneId=3\r", kZoneTextSize) + "\n", 3},
      {"the stream ends with the value", EndingAt("ZoneId=3", kZoneTextSize - 1), 3},
      {"not text", std::string("\0\xFF\x01[\x80", 5) + std::string(4000, '\n'), 0},
      // Read as the system reads the key: blanks around the key and the
      // value do not count, blanks inside do, the first such key decides.
      {"a blank inside the key", "[ZoneTransfer]\r\nZone Id=3\r\n", 0},
      {"a blank inside the key, then the key", "[ZoneTransfer]\r\nZone Id=3\r\nZoneId=4\r\n", 4},
      {"the same in UTF-16", Utf16("[ZoneTransfer]\r\nZone Id=3\r\nZoneId=4\r\n"), 4},
      {"a blank inside the value", "[ZoneTransfer]\r\nZoneId=3 4\r\n", 0},
      {"a blank inside the section name", "[Zone Transfer]\r\nZoneId=3\r\n", 0},
      {"blanks around, more than a line's buffer",
       "[ZoneTransfer]\r\n \t ZoneId \t =  \t 4 \t \r\n", 4},
      {"the first key decides", "[ZoneTransfer]\r\nZoneId=2\r\nZoneId=3\r\n", 0},
      {"the first key decides, its value long",
       "[ZoneTransfer]\r\nZoneId=3" + std::string(40, '0') + "\r\nZoneId=3\r\n", 0},
      {"a key of its own before", "[ZoneTransfer]\r\nZoneIdentifier=2\r\nZoneId=3\r\n", 3},
      {"a comment", "[ZoneTransfer]\r\n;ZoneId=3\r\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    HostRunResult r = Run(&c.stream);
    EXPECT_EQ(0, r.abortCode);
    EXPECT_EQ(4u, r.filesUnzipped);
    EXPECT_TRUE(Host.messageBoxes.empty());
    EXPECT_EQ(Expected(c.zone), Out());
    EXPECT_EQ(1735732800, ModificationTime(dir / "out/a.txt"));  // the entry's time
  }
}

TEST_F(ZoneMark, LongPathsKeepTheirMarks) {
  // The program and the file written may lie near MAX_PATH (260 units with
  // the terminator): their streams' paths, 16 units longer, go past it.
  auto folderFor = [&](const char *name, size_t units, const char *file) {
    std::string folder = dir / name;
    size_t base = ProgramPathFor(folder).size() + 1 + strlen(file);
    return folder + std::string(units - base, name[0]);
  };
  std::string longProgram = folderFor("p", 255, "a.exe");
  std::string longOut = folderFor("o", 255, "a.txt");
  struct Case {
    const char *what;
    std::string program, out;  // Linux folders
  } cases[] = {
      {"a long program path", longProgram, dir / "out"},
      {"a long output path", dir.path(), longOut},
      {"both", longProgram, longOut},
  };
  std::vector<ZipEntry> entries(1);
  entries[0].name = "a.txt";
  entries[0].data = B("hello");
  // Replacing a file there, the temporary file beside it has a longer name
  // than the file's ("~sfx0000.tmp"): its path goes past MAX_PATH too.  The
  // old file's mark goes with it.
  for (bool replace : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replace ? ", replacing a file" : ""));
      ResetHost();
      Shell("rm -rf '" + longProgram + "' '" + longOut + "' '" + (dir / "out") + "'");
      Shell("mkdir -p '" + c.program + "' '" + c.out + "'");
      if (replace) {
        WriteFileBytes(c.out + "/a.txt", B("old"));
        WriteFileBytes(c.out + "/a.txt" + kStream, B(MarkOf(3)));
      }
      FakeSfx sfx;
      sfx.zip = MakeZip(entries);
      std::string program = c.program + "/a.exe";
      WriteFileBytes(program, sfx.Build());
      WriteFileBytes(program + kStream, B(MarkOf(4)));
      ASSERT_LT(ProgramPathFor(program).size(), (size_t)MAX_PATH);
      HostRunResult r = RunHostExtraction(program, ProgramPathFor(c.out), true, nullptr);
      EXPECT_EQ(0, r.exitCode);
      EXPECT_EQ((Tree{{"a.txt", "hello"}, {std::string("a.txt") + kStream, MarkOf(4)}}),
                ReadTree(c.out));
    }
  }
}

TEST_F(ZoneMark, NoStreamNoMark) {
  HostRunResult r = Run(nullptr);
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(Expected(0), Out());
}

TEST_F(ZoneMark, TheBuildersFlagPassesNothingOn) {
  std::string mark = MarkOf(3);
  HostRunResult r = Run(&mark, "", FlagNoMarkOfTheWeb);
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(Expected(0), Out());
}

TEST_F(ZoneMark, AMarkThatCannotBeWrittenChangesNothingElse) {
  // What a run without a zone does: the control.
  HostRunResult plain = Run(nullptr);
  Tree plainTree = Out();
  int64_t plainTime = ModificationTime(dir / "out/sub/b.bin");
  ASSERT_EQ(0, plain.abortCode);

  struct Case {
    const char *what;
    void (*fault)();
    bool onDriveF;  // the destination is F:, a folder of its own
  } cases[] = {
      {"a destination without streams", [] { Host.drivesWithoutStreams = "F"; }, true},
      {"the mark's write fails", [] { Host.failWriteCall = 1; }, false},
      {"the mark's write is short", [] { Host.shortWriteCall = 1; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    c.fault();
    std::string destination;
    if (c.onDriveF) {
      Host.drives['F'] = dir.path();
      destination = "F:\\out";
    }
    std::string mark = MarkOf(3);
    HostRunResult r = Run(&mark, destination);
    EXPECT_EQ(plain.abortCode, r.abortCode);
    EXPECT_EQ(plain.filesUnzipped, r.filesUnzipped);
    EXPECT_TRUE(Host.messageBoxes.empty());
    EXPECT_EQ(plainTime, ModificationTime(dir / "out/sub/b.bin"));
    // Every file and folder as without a zone; a mark that was written
    // anyway (all but the failed one) may stay.
    Tree tree = Out();
    for (auto at = tree.begin(); at != tree.end();)
      at = at->first.find(kStream) != std::string::npos ? tree.erase(at) : std::next(at);
    EXPECT_EQ(plainTree, tree);
  }
}

TEST_F(ZoneMark, AnArchiveCannotNameAStream) {
  // The name rules refuse any ":", so the archive cannot write a mark of
  // its own (or clear the one passed on).
  std::vector<ZipEntry> entries(2);
  entries[0].name = "a.txt";
  entries[0].data = B("hello");
  entries[1].name = std::string("a.txt") + kStream;
  entries[1].data = B(MarkOf(0));
  std::string mark = MarkOf(3);
  HostRunResult r = Run(&mark, "", 0, entries);
  EXPECT_EQ(2, r.abortCode);
  ASSERT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ("Unsafe file name in the Zip file: a.txt:Zone.Identifier - unzip operation cancelled.",
            Host.messageBoxes[0].text);
  EXPECT_EQ((Tree{{"a.txt", "hello"}, {std::string("a.txt") + kStream, MarkOf(3)}}), Out());
}

}  // namespace
