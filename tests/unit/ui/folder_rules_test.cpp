#include "ui/folder_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/catalogue.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "platform/host/host_backend.h"
#include "startup/load_catalogue.h"
#include "tests/unit/test_support.h"

namespace {

// A Shift-JIS character whose second byte is a backslash, and one without.
const char kSjisWithBackslash[] = "\x95\x5C";
const char kSjisPlain[] = "\x82\xA0";

class FolderRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
  }
  void TearDown() override { ReleaseCatalogue(); }

  std::string Win(const std::string &linuxPath) { return ProgramPathFor(linuxPath); }

  // GetDefaultUnzipFolder into a buffer that starts as "unchanged".
  std::string DefaultFolder(bool *found) {
    char dest[kPathSize] = "unchanged";
    *found = GetDefaultUnzipFolder(dest);
    return dest;
  }

  TempDir dir;
};

TEST(HasDbcsSeparator, RefusesOnlyDoubleByteCharactersWithASeparatorByte) {
  struct Case {
    UINT codePage;
    std::string path;
    bool refused;
  } cases[] = {
      {932, std::string("C:\\") + kSjisWithBackslash + "\\x", true},
      {1252, std::string("C:\\") + kSjisWithBackslash + "\\x", false},  // single-byte: never
      {932, std::string("C:\\") + kSjisPlain + "\\x", false},
      {932, "C:\\\x81/", true},     // a slash as the second byte
      {936, "D:\\\x81\x5C", true},  // the other double-byte code pages too
      {932, "C:\\x\\\x95", false},  // a lone lead byte at the end
      {932, "C:\\plain\\path\\", false},
      {932, "", false},
  };
  for (const Case &c : cases) {
    ResetHost();
    Host.codePage = c.codePage;
    EXPECT_EQ(c.refused, HasDbcsSeparator(c.path.c_str())) << c.codePage << " " << c.path;
  }
  EXPECT_FALSE(HasDbcsSeparator(nullptr));
}

TEST(StripTrailingBackslash, KeepsRootsAndDoubledBackslashes) {
  struct Case {
    const char *path, *result;
  } cases[] = {
      {"C:\\DIR\\", "C:\\DIR"},       {"C:\\", "C:\\"}, {"\\\\", "\\\\"},
      {"C:\\DIR\\\\", "C:\\DIR\\\\"}, {"ab\\", "ab"},   {"a\\", "a\\"},
      {"C:\\DIR", "C:\\DIR"},         {"", ""},
  };
  for (const Case &c : cases) {
    char path[kPathSize];
    CopyText(path, c.path, sizeof path);
    StripTrailingBackslash(path);
    EXPECT_STREQ(c.result, path) << c.path;
  }
}

TEST_F(FolderRules, DefaultIsTheFirstUsableOfTmpTempAndTheWindowsFolder) {
  std::string longest(260, 'x'), tooLong(261, 'x');
  std::string sjisTmp = std::string("C:\\") + kSjisWithBackslash + "x";
  struct Case {
    const char *tmp, *temp;  // nullptr: not set
    UINT codePage;
    std::string expected;
  } cases[] = {
      {"C:\\TEMP\\", "D:\\T", 1252, "C:\\TEMP"},
      {"C:\\", nullptr, 1252, "C:\\"},
      {"", "D:\\T\\", 1252, "D:\\T"},  // set but empty: the next source
      {nullptr, "D:\\T", 1252, "D:\\T"},
      {longest.c_str(), "D:\\T", 1252, longest},
      {tooLong.c_str(), "D:\\T", 1252, "D:\\T"},
      {sjisTmp.c_str(), "D:\\T", 932, "D:\\T"},
      {sjisTmp.c_str(), "D:\\T", 1252, sjisTmp},
      {"Z:\\does\\not\\exist", nullptr, 1252, "Z:\\does\\not\\exist"},  // not tested, not made
  };
  for (const Case &c : cases) {
    ResetHost();
    Host.codePage = c.codePage;
    if (c.tmp) Host.environment["TMP"] = c.tmp;
    if (c.temp) Host.environment["TEMP"] = c.temp;
    bool found;
    EXPECT_EQ(c.expected, DefaultFolder(&found)) << (c.tmp ? c.tmp : "(unset)");
    EXPECT_TRUE(found);
  }
  EXPECT_FALSE(FileExists("/does/not/exist"));
}

TEST_F(FolderRules, WindowsFolderTempIsCreatedWhenMissing) {
  mkdir((dir / "win").c_str(), 0755);
  Host.windowsFolder = Win(dir / "win");
  bool found;
  EXPECT_EQ(Win(dir / "win/TEMP"), DefaultFolder(&found));
  EXPECT_TRUE(found);
  EXPECT_TRUE(FileExists(dir / "win/TEMP"));
  EXPECT_EQ(Win(dir / "win/TEMP"), DefaultFolder(&found));  // found the second time
}

TEST_F(FolderRules, WindowsFolderThatCannotGiveATempFolderGivesNoDefault) {
  bool found;
  // A file named TEMP in the way.
  mkdir((dir / "win").c_str(), 0755);
  WriteFileBytes(dir / "win/TEMP", Bytes{1});
  Host.windowsFolder = Win(dir / "win");
  EXPECT_EQ("unchanged", DefaultFolder(&found));
  EXPECT_FALSE(found);

  // A folder that cannot be created (its parent is missing).
  Host.windowsFolder = Win(dir / "missing/win");
  EXPECT_EQ("unchanged", DefaultFolder(&found));
  EXPECT_FALSE(found);

  // A Windows folder too long to leave room for \TEMP.
  Host.windowsFolder = "C:\\" + std::string(247, 'w');
  EXPECT_EQ("unchanged", DefaultFolder(&found));
  EXPECT_FALSE(found);

  // A refused name: the folder is made first, then refused.  (The host, as
  // the system, reads the trail byte 0x5C as part of its character, which
  // reaches the disk as that character in UTF-8.)
  Host.codePage = 932;
  std::string windows = std::string("w") + kSjisWithBackslash;
  std::string onDisk = "w\xE8\xA1\xA8";  // the same name: U+8868
  mkdir((dir / onDisk).c_str(), 0755);
  Host.windowsFolder = Win(dir / windows);
  EXPECT_EQ("unchanged", DefaultFolder(&found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(FileExists(dir / onDisk + "/TEMP"));
}

TEST_F(FolderRules, ChangeToFolderIgnoresATrailingBackslashAndKeepsIt) {
  mkdir((dir / "sub").c_str(), 0755);
  char path[kPathSize];
  CopyText(path, (Win(dir / "sub") + "\\").c_str(), sizeof path);
  EXPECT_EQ(0, ChangeToFolder(path));
  EXPECT_EQ(Win(dir / "sub") + "\\", path);
  char current[kPathSize];
  EXPECT_EQ(Win(dir / "sub"), GetCurrentFolder(current, sizeof current));
  char tooSmall[8];
  EXPECT_STREQ("", GetCurrentFolder(tooSmall, sizeof tooSmall));

  CopyText(path, (Win(dir / "missing") + "\\").c_str(), sizeof path);
  EXPECT_EQ(1, ChangeToFolder(path));
  EXPECT_EQ(Win(dir / "missing") + "\\", path);

  // A root keeps its backslash.
  Host.drives['C'] = dir.path();
  CopyText(path, "C:\\", sizeof path);
  EXPECT_EQ(0, ChangeToFolder(path));
  EXPECT_STREQ("C:\\", path);
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  EXPECT_EQ(dir.path(), cwd);
}

}  // namespace
