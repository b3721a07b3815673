#include "extract/spanned.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "base/text.h"
#include "platform/host/host_backend.h"
#include "startup/host/host_run.h"
#include "tests/unit/test_support.h"

namespace {

typedef std::vector<std::string> Texts;

void Label(const std::string &folder, const std::string &label) {
  WriteFileBytes(folder + "/.windows-label", Bytes(label.begin(), label.end()));
}

TEST(ReadDiskNumber, Labels) {
  TempDir dir;
  struct Case {
    const char *label;
    unsigned number;
  } cases[] = {
      {"PKBACK# 001", 1},
      {"PKBACK# 012", 12},
      {"PKBACK#.7", 7},
      {"PKBACK# 65535", 0xFFFF},
      {"PKBACK# 65537", 1},           // truncated to 16 bits
      {"PKBACK#001", kNoDiskNumber},  // no separator
      {"PKBACK#", kNoDiskNumber},
      {"PKBACK", kNoDiskNumber},
      {"pkback# 001", kNoDiskNumber},
      {"PKBACK# ", kNoDiskNumber},  // no digit
      {"PKBACK# disk 3", 3},
      {"", kNoDiskNumber},
  };
  for (const Case &c : cases) {
    ResetHost();
    Host.drives['A'] = dir.path();
    Label(dir.path(), c.label);
    EXPECT_EQ(c.number, ReadDiskNumber("A:")) << c.label;
  }
  ResetHost();
  EXPECT_EQ(kNoDiskNumber, ReadDiskNumber("Q:"));  // no such drive
}

TEST(VolumeName, ReplacesOrAddsTheExtension) {
  struct Case {
    const char *path;
    int exe;
    const char *name;
  } cases[] = {
      {"A:\\setup.exe", 1, "A:\\setup.EXE"},
      {"A:\\setup.exe", 0, "A:\\setup.ZIP"},
      {"A:\\my.files\\setup.v2.exe", 0, "A:\\my.files\\setup.v2.ZIP"},
      {"A:\\my.dir\\setup", 1, "A:\\my.dir\\setup.EXE"},  // no extension: added
      {"A:\\setup", 0, "A:\\setup.ZIP"},
  };
  for (const Case &c : cases) {
    char name[kPathSize];
    ASSERT_TRUE(VolumeName(name, sizeof name, c.path, c.exe));
    EXPECT_STREQ(c.name, name);
  }
  char small[8];
  EXPECT_FALSE(VolumeName(small, sizeof small, "A:\\setup.exe", 1));
  // Code page 932: the 0x5C of a double-byte character is no separator.
  ResetHost();
  Host.codePage = 932;
  char name[kPathSize];
  ASSERT_TRUE(VolumeName(name, sizeof name, "A:\\set.\x83\x5Cup", 0));
  EXPECT_STREQ("A:\\set.ZIP", name);
  ResetHost();
}

// A set of disks (folders) in drive A:, each with its volume, and a test
// that swaps the disk in the drive when the program asks for one.
class Spanned : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    ResetHost();
  }

  std::string Disk(unsigned n) const { return dir / ("disk" + std::to_string(n)); }

  // Cuts the archive into volumes after the given sizes (the first volume
  // is the program itself with .EXE names) and labels the disks.
  void MakeSet(const Bytes &zip, const std::vector<size_t> &cuts, bool exeNamed) {
    // Names match without regard to case on Windows, not here: the
    // program's own name is spelt as start-up reopens it.
    programName = "setup.EXE";
    FakeSfx sfx;
    sfx.flags = FlagSpanned | (exeNamed ? (uint32_t)FlagExeVolumes : 0);
    std::vector<Bytes> volumes;
    size_t at = 0;
    for (size_t cut : cuts) {
      volumes.push_back(Bytes(zip.begin() + (long)at, zip.begin() + (long)(at + cut)));
      at += cut;
    }
    volumes.push_back(Bytes(zip.begin() + (long)at, zip.end()));
    sfx.zip = exeNamed ? volumes[0] : Bytes{'P', 'K', 0, 0};
    Bytes program = sfx.Build();
    for (unsigned n = 1; n <= volumes.size(); ++n) {
      Shell("mkdir -p '" + Disk(n) + "'");
      Label(Disk(n), "PKBACK# " + std::to_string(1000 + n).substr(1));
      if (n == 1) WriteFileBytes(Disk(1) + "/" + programName, program);
      if (n > 1 || !exeNamed)
        WriteFileBytes(Disk(n) + (exeNamed ? "/setup.EXE" : "/setup.ZIP"), volumes[n - 1]);
    }
    diskCount = (unsigned)volumes.size();
  }

  // Runs with disk 1 in drive A:; each "insert disk" question is answered
  // by putting the next disk in first.
  HostRunResult Run(bool overwrite = true, const char *password = nullptr) {
    Host.drives['A'] = Disk(1);
    Host.onMessageBox = [this](const HostMessageBox &box) {
      for (unsigned n = 1; n <= diskCount; ++n)
        if (box.text == "Please insert disk " + std::to_string(n) + " in drive A:.")
          Host.drives['A'] = Disk(n);
    };
    return RunHostExtraction(Disk(1) + "/" + programName, "Z:" + Out(), overwrite, password,
                             "A:\\" + programName);
  }

  std::string Out() const { return dir / "out"; }
  Texts Boxes() const {
    Texts texts;
    for (const HostMessageBox &box : Host.messageBoxes) texts.push_back(box.text);
    return texts;
  }

  TempDir dir;
  unsigned diskCount = 0;
  std::string programName;
};

std::vector<ZipEntry> SampleEntries() {
  std::vector<ZipEntry> entries(3);
  entries[0].name = "one.bin";
  entries[0].data = Pattern(3000, 1);
  entries[1].name = "two/";
  entries[2].name = "two/three.bin";
  entries[2].data = Pattern(5000, 2);
  return entries;
}

Bytes SpannedZip(const std::vector<ZipEntry> &entries) {
  ZipOptions options;
  options.prefix = {'P', 'K', 7, 8};
  return MakeZip(entries, options);
}

TEST_F(Spanned, WholeSetAcrossThreeDisks) {
  for (bool exeNamed : {true, false}) {
    ResetHost();
    Shell("rm -rf '" + dir.path() + "'/*");
    Bytes zip = SpannedZip(SampleEntries());
    // Records are never cut; data is: inside the first entry's data, and
    // right at the end of it.
    MakeSet(zip, {4 + 30 + 7 + 1000, 2000}, exeNamed);
    HostRunResult r = Run();
    EXPECT_EQ(0, r.abortCode) << exeNamed;
    EXPECT_EQ(2u, r.filesUnzipped) << exeNamed;
    EXPECT_EQ(Pattern(3000, 1), ReadFileBytes(Out() + "/one.bin")) << exeNamed;
    EXPECT_EQ(Pattern(5000, 2), ReadFileBytes(Out() + "/two/three.bin")) << exeNamed;
    for (const std::string &text : Boxes()) EXPECT_EQ(0u, text.find("Please insert disk ")) << text;
  }
}

// An AES entry's extra field, salt, data and code may each be cut by a
// volume's end.
TEST_F(Spanned, AesEntryCutAnywhere) {
  std::vector<ZipEntry> entries = SampleEntries();
  entries[0].password = "pw";
  entries[0].aesStrength = 3;
  const size_t data = 4 + 30 + 7 + 11 + 18;  // the encrypted data's start
  for (size_t cut : {data - 18 - 5, data - 10, data + 1000, data + 3000 + 4}) {
    SCOPED_TRACE(cut);
    ResetHost();
    Shell("rm -rf '" + dir.path() + "'/*");
    MakeSet(SpannedZip(entries), {cut}, true);
    HostRunResult r = Run(true, "pw");
    EXPECT_EQ(0, r.exitCode) << testing::PrintToString(Boxes());
    EXPECT_EQ(Pattern(3000, 1), ReadFileBytes(Out() + "/one.bin"));
    EXPECT_EQ(Pattern(5000, 2), ReadFileBytes(Out() + "/two/three.bin"));
  }
}

TEST_F(Spanned, DataEndingExactlyAtAVolumeEnd) {
  std::vector<ZipEntry> entries(1);
  entries[0].name = "f";
  entries[0].data = Pattern(2048 * 2, 3);
  Bytes zip = SpannedZip(entries);
  MakeSet(zip, {4 + 30 + 1 + 2048}, true);  // the first piece ends the volume
  HostRunResult r = Run();
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(Pattern(4096, 3), ReadFileBytes(Out() + "/f"));
}

// A file the user keeps (No at the overwrite question) whose data runs on
// over one or two disks: its data is passed over on each, and the walk
// goes on at the record after it.
TEST_F(Spanned, DeclinedDataIsPassedOverAcrossDisks) {
  for (std::vector<size_t> cuts :
       {std::vector<size_t>{4 + 30 + 7 + 1000}, std::vector<size_t>{4 + 30 + 7 + 1000, 1000},
        std::vector<size_t>{4 + 30 + 7 + 3000}}) {
    SCOPED_TRACE(cuts.size() == 1 ? std::to_string(cuts[0]) : "three disks");
    ResetHost();
    Shell("rm -rf '" + dir.path() + "'/*");
    MakeSet(SpannedZip(SampleEntries()), cuts, true);
    Shell("mkdir -p '" + Out() + "'");
    WriteFileBytes(Out() + "/one.bin", {'o', 'l', 'd'});
    Host.answers = {IDNO};
    HostRunResult r = Run(false);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(1u, r.filesUnzipped);
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadFileBytes(Out() + "/one.bin"));
    EXPECT_EQ(Pattern(5000, 2), ReadFileBytes(Out() + "/two/three.bin"));
  }
}

TEST_F(Spanned, DiskQuestions) {
  Bytes zip = SpannedZip(SampleEntries());
  MakeSet(zip, {4 + 30 + 7 + 100}, true);
  // An unlabelled disk 2: Ignore takes it as disk 2.
  Label(Disk(2), "");
  Host.answers = {IDOK, IDRETRY, IDIGNORE};
  HostRunResult r = Run();
  Texts boxes = Boxes();
  ASSERT_EQ(3u, boxes.size());
  EXPECT_EQ("Please insert disk 2 in drive A:.", boxes[0]);
  EXPECT_EQ(
      "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk "
      "number 2.",
      boxes[1]);
  EXPECT_EQ(boxes[1], boxes[2]);  // Retry: still no label
  EXPECT_EQ((UINT)(MB_ABORTRETRYIGNORE | MB_ICONQUESTION), Host.messageBoxes[1].style);
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(Pattern(5000, 2), ReadFileBytes(Out() + "/two/three.bin"));
}

TEST_F(Spanned, GivingUpEndsTheRun) {
  Bytes zip = SpannedZip(SampleEntries());
  MakeSet(zip, {4 + 30 + 7 + 100}, true);
  struct Case {
    std::vector<int> answers;
    bool unlabel;
  } cases[] = {
      {{IDCANCEL}, false},      // at "insert disk 2"
      {{IDOK, IDABORT}, true},  // the new disk has no label
  };
  for (const Case &c : cases) {
    ResetHost();
    Label(Disk(2), c.unlabel ? "" : "PKBACK# 002");
    Host.answers.assign(c.answers.begin(), c.answers.end());
    HostRunResult r = Run();
    EXPECT_EQ(2, r.abortCode);
    EXPECT_EQ(c.answers.size(), Boxes().size());
  }
}

TEST_F(Spanned, MissingVolumeIsHeaderCorrupt) {
  Bytes zip = SpannedZip(SampleEntries());
  MakeSet(zip, {4 + 30 + 7 + 100}, true);
  remove((Disk(2) + "/setup.EXE").c_str());
  HostRunResult r = Run();
  EXPECT_EQ(2, r.abortCode);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(
      "Quarvo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error",
      Boxes().back());
}

}  // namespace
