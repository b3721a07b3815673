#include "ui/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/host/host_backend.h"
#include "startup/load_catalogue.h"
#include "tests/unit/test_support.h"

namespace {

// A self-relative security descriptor in the system's text form (SDDL),
// as far as the folder's needs: "D:", "P" when the DACL is protected, then
// each entry; "bad" where a size does not match what it holds.
std::string DescriptorText(const std::vector<uint8_t> &d) {
  auto word = [&](size_t at) {
    return at + 2 <= d.size() ? (unsigned)(d[at] | d[at + 1] << 8) : 0u;
  };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  auto sid = [&](size_t at) {
    if (at + 8 > d.size() || d[at] != 1) return std::string("bad");
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = authority << 8 | d[at + i];
    std::string text = "S-1-" + std::to_string(authority);
    for (unsigned i = 0; i < d[at + 1]; ++i) text += "-" + std::to_string(dword(at + 8 + 4 * i));
    return text;
  };
  unsigned control = word(2), dacl = dword(16);
  if (d.size() < 20 || d[0] != 1 || !(control & 0x8000) || !(control & 4) || !dacl) return "bad";
  std::string text = std::string("D:") + (control & 0x1000 ? "P" : "");
  size_t at = dacl + 8, end = dacl + word(dacl + 2);
  if (at > d.size() || d[dacl] != 2 || end != d.size()) return "bad";
  for (unsigned i = 0, count = word(dacl + 4); i < count; ++i) {
    if (at + 16 > end) return "bad";
    unsigned size = word(at + 2), flags = d[at + 1], mask = dword(at + 4);
    if (size != 16u + 4u * d[at + 9] || at + size > end) return "bad";
    text += std::string("(") + (d[at] == 0 ? "A" : "?") + ";" + (flags == 3 ? "OICI" : "?") + ";" +
            (mask == 0x1F01FF ? "FA" : "?") + ";;;" + sid(at + 8) + ")";
    at += size;
  }
  return at == end ? text : "bad";
}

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

// The folder is the run's own even in a temporary folder others share:
// made with a descriptor of its own, protected from what the folder
// around it would pass on, that lets SYSTEM, the Administrators and the
// user the program runs as (a user, or SYSTEM itself) in, and nobody else.
// Without the user, nothing is made.
TEST_F(TempFolderTest, MadePrivate) {
  struct Case {
    const char *user;
    std::vector<uint8_t> sid;
  } cases[] = {
      {"S-1-5-21-1-2-3-1001",
       {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0}},
      {"S-1-5-18", {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    ResetHost();
    Host.tempPath = ProgramPathFor(Temp()) + "\\";
    Host.userSid = c.sid;
    Random((uint8_t)(0x50 + c.sid.size()));
    ASSERT_EQ(0, Make());
    ASSERT_EQ(1u, Host.folderSecurity.size());
    EXPECT_EQ(std::string(UnzipFolder), Host.folderSecurity.begin()->first);
    EXPECT_EQ(std::string("D:P(A;OICI;FA;;;S-1-5-18)(A;OICI;FA;;;S-1-5-32-544)(A;OICI;FA;;;") +
                  c.user + ")",
              DescriptorText(Host.folderSecurity.begin()->second));
  }
  ResetHost();
  Host.tempPath = ProgramPathFor(Temp()) + "\\";
  Host.tokenFails = true;
  EXPECT_EQ(kExitCannotWrite, Make());
  EXPECT_TRUE(Host.createdFolders.empty());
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
  EXPECT_TRUE(Host.itemHandles.empty());
  // Nothing made, nothing removed.
  RemoveTempFolder();
}

// Where a handle opened on a link reaches what it points to (as wine's
// do), the search still tells a link to a folder, and it is not entered
// either: the other folder's files stay.
TEST_F(TempFolderTest, ALinkIsNotEnteredWhereHandlesFollowLinks) {
  Host.handlesFollowLinks = true;
  Random(0x60);
  ASSERT_EQ(0, Make());
  std::string made = Temp() + "/" + NameFor(0x60);
  WriteFileBytes(Outside() + "/keep.txt", {'k'});
  Shell("ln -s '" + Outside() + "' '" + made + "/link'");
  RemoveTempFolder();
  EXPECT_EQ((std::map<std::string, std::string>{{"keep.txt", "k"}}), ReadTree(Outside()));
  EXPECT_TRUE(Host.itemHandles.empty());
}

// A folder swapped for a link to another folder after the removal found
// it, before it went in: the link goes as a link, and the other folder's
// files stay.  The folder moved aside goes on the next pass.
TEST_F(TempFolderTest, AFolderSwappedForALinkIsNotEntered) {
  Random(0x40);
  ASSERT_EQ(0, Make());
  std::string made = Temp() + "/" + NameFor(0x40);
  WriteFileBytes(Outside() + "/keep.txt", {'k'});
  Shell("mkdir -p '" + made + "/a' && echo x > '" + made + "/a/x.txt'");
  bool swapped = false;
  Host.onFound = [&](const std::string &path) {
    if (swapped || path != made + "/a") return;
    swapped = true;
    Shell("mv '" + made + "/a' '" + made + "/moved' && ln -s '" + Outside() + "' '" + made + "/a'");
  };
  RemoveTempFolder();
  EXPECT_TRUE(swapped);
  EXPECT_EQ((std::map<std::string, std::string>{{"keep.txt", "k"}}), ReadTree(Outside()));
  struct stat st;
  EXPECT_NE(0, lstat(made.c_str(), &st));
  EXPECT_TRUE(Host.itemHandles.empty());
}

}  // namespace
