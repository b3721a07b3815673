#include "ui/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include "base/catalogue.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/host/host_backend.h"
#include "startup/load_catalogue.h"
#include "tests/unit/test_support.h"

namespace {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
    Shell("mkdir -p '" + Temp() + "' '" + Outside() + "'");
    Host.tempPath = ProgramPathFor(Temp()) + "\\";
    TempFolder[0] = 0;
  }
  void TearDown() override {
    ReleaseCatalogue();
    TempFolder[0] = 0;
  }
  std::string Temp() const { return dir / "temp"; }
  std::string Outside() const { return dir / "outside"; }
  // Eight random bytes, as the generator gives them, and the name they make.
  void Random(uint8_t first) {
    for (int i = 0; i < 8; ++i) Host.randomBytes.push_back((uint8_t)(first + i));
  }
  // Makes the folder: 0, or the exit code of the failure that ended it
  // (its message in Host.messageBoxes).
  int Make() {
    ExitCode = 0;
    if (ArmUnwindPoint() == 0) MakeTempFolder();
    return ExitCode;
  }
  static std::string NameFor(uint8_t first) {
    std::string name = "sfx";
    for (int i = 0; i < 8; ++i) {
      char hex[3];
      snprintf(hex, sizeof hex, "%02x", (unsigned)(uint8_t)(first + i));
      name += hex;
    }
    return name;
  }

  TempDir dir;
};

// A folder already there is never used, whoever made it: a planted file
// there stays as it was, and the next random name is taken.
TEST_F(TempFolderTest, MadeFreshUnderTheTemporaryFolder) {
  Shell("mkdir -p '" + Temp() + "/" + NameFor(0x10) + "'");
  WriteFileBytes(Temp() + "/" + NameFor(0x10) + "/version.dll", {'x'});
  Random(0x10);
  Random(0xA0);
  MakeTempFolder();
  std::string made = Temp() + "/" + NameFor(0xA0);
  EXPECT_EQ(ProgramPathFor(made), UnzipFolder);
  struct stat st;
  EXPECT_EQ(0, stat(made.c_str(), &st));
  EXPECT_EQ((std::map<std::string, std::string>{{NameFor(0x10) + "/", ""},
                                                {NameFor(0x10) + "/version.dll", "x"},
                                                {NameFor(0xA0) + "/", ""}}),
            ReadTree(Temp()));
}

// Where the ANSI code page is UTF-8 (a Windows 10 and 11 option) the
// folder converts there too, a name beyond ASCII as well: that code page
// refuses the flags and the pointer an exact conversion asks for elsewhere.
TEST_F(TempFolderTest, MadeUnderTheUtf8CodePage) {
  Host.codePage = CP_UTF8;
  Shell("mkdir -p '" + Temp() + "/T\xC3\xABmp'");
  Host.tempPath = ProgramPathFor(Temp()) + "\\T\xC3\xABmp\\";
  Random(0x30);
  ASSERT_EQ(0, Make());
  EXPECT_EQ(ProgramPathFor(Temp()) + "\\T\xC3\xABmp\\" + NameFor(0x30), UnzipFolder);
  EXPECT_TRUE(Host.messageBoxes.empty());
}

// A folder that cannot be made ends the run with 50, naming the folder the
// system gave: where it gave none, the variable.
TEST_F(TempFolderTest, FailureNamesTheTemporaryFolder) {
  struct Case {
    const char *what;
    std::function<void()> setUp;
    std::string shown;
  } cases[] = {
      {"no such folder", [&] { Host.tempPath = ProgramPathFor(Temp()) + "\\gone\\"; },
       ProgramPathFor(Temp()) + "\\gone\\"},
      {"no random bytes", [] { Host.randomFails = true; }, ProgramPathFor(Temp()) + "\\"},
      {"no path", [] { Host.tempPath = ""; }, "%TEMP%"},
      {"a path too long", [] { Host.tempPath = "Z:\\" + std::string(300, 'x') + "\\"; }, "%TEMP%"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    Host.tempPath = ProgramPathFor(Temp()) + "\\";
    c.setUp();
    EXPECT_EQ(kExitCannotWrite, Make());
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ("Could not create \"" + c.shown + "\" - unzip operation cancelled.",
              Host.messageBoxes[0].text);
    EXPECT_EQ("", std::string(UnzipFolder));
    EXPECT_EQ(0u, TextLength(TempFolder));
  }
}

// Everything inside goes, read-only files too; a symbolic link goes as a
// link, and what it points to stays.
TEST_F(TempFolderTest, RemovedWithoutFollowingLinks) {
  Random(0x20);
  MakeTempFolder();
  std::string made = Temp() + "/" + NameFor(0x20);
  WriteFileBytes(Outside() + "/keep.txt", {'k'});
  Shell("mkdir -p '" + made + "/a/b' && echo x > '" + made + "/a/b/c.txt' && echo y > '" + made +
        "/ro.txt' && chmod a-w '" + made + "/ro.txt' && ln -s '" + Outside() + "' '" + made +
        "/a/link' && ln -s '" + Outside() + "/keep.txt' '" + made + "/file-link'");
  RemoveTempFolder();
  struct stat st;
  EXPECT_NE(0, lstat(made.c_str(), &st));
  EXPECT_EQ(0u, TextLength(TempFolder));
  EXPECT_EQ((std::map<std::string, std::string>{{"keep.txt", "k"}}), ReadTree(Outside()));
  // Nothing made, nothing removed.
  RemoveTempFolder();
}

}  // namespace
