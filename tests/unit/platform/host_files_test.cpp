// The host backend's file calls take names as Windows does where a test
// of the program's safety depends on it: trailing dots and spaces dropped
// from the last part, MAX_PATH, the long form "\\?\", patterns and case in
// searches, and moving, replacing and deleting files with their streams
// and attributes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "tests/unit/test_support.h"

namespace {

typedef std::map<std::string, std::string> Tree;

std::u16string W(const std::string &utf8) {
  std::u16string out;
  for (char c : utf8) out += (char16_t)(unsigned char)c;
  return out;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    root = ProgramPathFor(dir.path());
  }

  // Creates a file through CreateFileW with the given text; true on success.
  bool Create(const std::string &path, const std::string &text = "x") {
    HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    _lwrite((HFILE)(intptr_t)file, text.data(), (UINT)text.size());
    _lclose((HFILE)(intptr_t)file);
    return true;
  }

  // The name FindFirstFileW finds for path, or "-" for none.
  std::string Find(const std::string &path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(W(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return "-";
    FindClose(search);
    std::string name;
    for (const WCHAR *c = found.cFileName; *c; ++c) name += (char)*c;
    return name;
  }

  Tree Files() { return ReadTree(dir.path()); }

  // Removes the folder path names (as the backend maps it), if any.
  bool RemoveDirectoryForTest(const std::string &path) {
    return rmdir(HostPath(W(path).c_str()).c_str()) == 0;
  }

  TempDir dir;
  std::string root;  // dir as the program names it
};

TEST_F(HostFiles, CreatedNamesLoseTrailingDotsAndSpacesUnlessInTheLongForm) {
  struct Case {
    const char *what;
    std::string name;  // under root
    bool folder;
    Tree tree;
  } cases[] = {
      {"a file's trailing dot", "evil.exe.", false, {{"evil.exe", "x"}}},
      {"dots and spaces", "evil.exe . .", false, {{"evil.exe", "x"}}},
      {"a folder's", "sub. ", true, {{"sub/", ""}}},
      {"a dot inside stays", "a.b", false, {{"a.b", "x"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Shell("rm -rf '" + dir.path() + "'/*");
    std::string path = root + "\\" + c.name;
    EXPECT_TRUE(c.folder ? CreateDirectoryW(W(path).c_str(), nullptr) != 0 : Create(path));
    EXPECT_EQ(c.tree, Files());
  }
  // A folder part loses one trailing dot.
  Shell("rm -rf '" + dir.path() + "'/*");
  EXPECT_TRUE(CreateDirectoryW(W(root + "\\d.").c_str(), nullptr));
  EXPECT_TRUE(Create(root + "\\d.\\f.txt"));
  EXPECT_EQ((Tree{{"d/", ""}, {"d/f.txt", "x"}}), Files());
  // The long form takes the name as it stands.
  EXPECT_TRUE(Create("\\\\?\\" + root + "\\long."));
  EXPECT_TRUE(CreateDirectoryW(W("\\\\?\\" + root + "\\folder ").c_str(), nullptr));
  EXPECT_EQ(1u, Files().count("long."));
  EXPECT_EQ(1u, Files().count("folder /"));
}

TEST_F(HostFiles, PathsFromMaxPathOnFailUnlessInTheLongForm) {
  // A folder whose path leaves room for names of known lengths.
  std::string folder = root + "\\" + std::string(200 - root.size(), 'f');
  ASSERT_TRUE(CreateDirectoryW(W(folder).c_str(), nullptr));
  std::string fits = folder + "\\" + std::string(MAX_PATH - 1 - folder.size() - 1, 'n');
  std::string over = fits + "n";
  ASSERT_EQ((size_t)MAX_PATH - 1, fits.size());
  struct Case {
    const char *what;
    std::string path;
    bool works;
    bool folderToo;  // a folder may have the name too (a stream's is no folder's)
  } cases[] = {
      {"259 units", fits, true, true},
      {"260 units", over, false, false},
      {"260 units, long form", "\\\\?\\" + over, true, true},
      {"a stream past the limit", fits + ":Zone.Identifier", false, false},
      {"the same stream, long form", "\\\\?\\" + fits + ":Zone.Identifier", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.works, Create(c.path));
    EXPECT_EQ(c.works, Find(c.path) != "-");
    EXPECT_EQ(c.works, DeleteFileW(W(c.path).c_str()) != 0);
    EXPECT_EQ(c.folderToo, CreateDirectoryW(W(c.path).c_str(), nullptr) != 0);
    EXPECT_EQ(c.folderToo, RemoveDirectoryForTest(c.path));
  }
}

TEST_F(HostFiles, SearchesTakePatternsAndIgnoreCase) {
  ASSERT_TRUE(Create(root + "\\a.txt"));
  ASSERT_TRUE(Create(root + "\\Readme.md"));
  ASSERT_TRUE(CreateDirectoryW(W(root + "\\Sub").c_str(), nullptr));
  struct Case {
    std::string path;  // under root
    std::string found;
  } cases[] = {
      {"A.TXT", "a.txt"},  {"README.MD", "Readme.md"},
      {"*.TXT", "a.txt"},  {"?.txt", "a.txt"},
      {"r*", "Readme.md"}, {"*.exe", "-"},
      {"sub", "Sub"},      {"SUB\\*", "."},
      {"a.txt.", "a.txt"}, {"??.txt", "-"},
      {"x*\\a.txt", "-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.found, Find(root + "\\" + c.path));
  }
  // A name made since a search is found too, whoever made it.
  WriteFileBytes(dir / "Other.TXT", Bytes{'o'});
  EXPECT_EQ("Other.TXT", Find(root + "\\other.txt"));
  ASSERT_EQ(0, unlink((dir / "Other.TXT").c_str()));
  EXPECT_EQ("-", Find(root + "\\other.txt"));
  // A name a file system without case has already is that file.
  ASSERT_TRUE(Create(root + "\\A.TXT", "new"));
  ASSERT_TRUE(Create(root + "\\SUB\\b.txt", "b"));
  EXPECT_EQ((Tree{{"a.txt", "new"}, {"Readme.md", "x"}, {"Sub/", ""}, {"Sub/b.txt", "b"}}),
            Files());
  // No file or folder is created under a pattern.
  EXPECT_FALSE(Create(root + "\\*"));
  EXPECT_FALSE(CreateDirectoryW(W(root + "\\a?").c_str(), nullptr));
}

TEST_F(HostFiles, MovesAndDeletesTakeTheStreamsAlong) {
  const std::string kStream = ":Zone.Identifier";
  struct Case {
    const char *what;
    bool targetExists;
    DWORD flags;
    bool failMove;
    bool works;
  } cases[] = {
      {"to a new name", false, 0, false, true},
      {"over a file, replacing", true, MOVEFILE_REPLACE_EXISTING, false, true},
      {"over a file, written through", true, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
       false, true},
      {"over a file, not replacing", true, MOVEFILE_WRITE_THROUGH, false, false},
      {"failing", false, MOVEFILE_REPLACE_EXISTING, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Shell("rm -rf '" + dir.path() + "'/*");
    ResetHost();
    Host.failMove = c.failMove;
    ASSERT_TRUE(Create(root + "\\a.tmp", "new"));
    ASSERT_TRUE(Create(root + "\\a.tmp" + kStream, "zone"));
    Tree before = Files();
    if (c.targetExists) {
      ASSERT_TRUE(Create(root + "\\b.txt", "old"));
      ASSERT_TRUE(Create(root + "\\b.txt:Other", "old stream"));
      before = Files();
    }
    // Over a file, the target named in another case is that file.
    std::string target = root + (c.targetExists ? "\\B.TXT" : "\\b.txt");
    EXPECT_EQ(c.works, MoveFileExW(W(root + "\\a.tmp").c_str(), W(target).c_str(), c.flags) != 0);
    EXPECT_EQ(c.works ? (Tree{{"b.txt", "new"}, {"b.txt" + kStream, "zone"}}) : before, Files());
  }
  // Deleting a file deletes its streams; a folder or nothing is no file.
  ASSERT_TRUE(CreateDirectoryW(W(root + "\\d").c_str(), nullptr));
  EXPECT_TRUE(DeleteFileW(W(root + "\\A.tmp").c_str()));
  EXPECT_FALSE(DeleteFileW(W(root + "\\a.tmp").c_str()));
  EXPECT_FALSE(DeleteFileW(W(root + "\\d").c_str()));
  EXPECT_EQ((Tree{{"d/", ""}}), Files());
  Host.failDelete = true;
  ASSERT_TRUE(Create(root + "\\e.txt"));
  EXPECT_FALSE(DeleteFileW(W(root + "\\e.txt").c_str()));
  EXPECT_EQ(1u, Files().count("e.txt"));
}

// ReplaceFileW keeps of the file replaced its hidden and system attributes,
// its permissions and the streams the replacement lacks; it refuses what
// it cannot replace, and so does a move over a read-only file.
TEST_F(HostFiles, ReplacingKeepsWhatTheOldFileHad) {
  const std::string kStream = ":Zone.Identifier";
  ASSERT_TRUE(Create(root + "\\new.tmp", "new"));
  ASSERT_TRUE(Create(root + "\\new.tmp" + kStream, "new zone"));
  ASSERT_TRUE(Create(root + "\\old.txt", "old"));
  ASSERT_TRUE(Create(root + "\\old.txt" + kStream, "old zone"));
  ASSERT_TRUE(Create(root + "\\old.txt:Other", "old stream"));
  ASSERT_TRUE(HostSetAttributes(dir / "old.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_TRUE(ReplaceFileW(W(root + "\\OLD.TXT").c_str(), W(root + "\\new.tmp").c_str(), nullptr,
                           REPLACEFILE_WRITE_THROUGH, nullptr, nullptr));
  EXPECT_EQ(
      (Tree{
          {"old.txt", "new"}, {"old.txt" + kStream, "new zone"}, {"old.txt:Other", "old stream"}}),
      Files());
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(W(root + "\\old.txt").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  FindClose(search);
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
            found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  ASSERT_TRUE(Create(root + "\\new.tmp", "new"));
  ASSERT_TRUE(CreateDirectoryW(W(root + "\\d").c_str(), nullptr));
  ASSERT_TRUE(HostSetAttributes(dir / "old.txt", FILE_ATTRIBUTE_READONLY));
  Tree before = Files();
  for (const char *target : {"\\old.txt", "\\d", "\\none.txt"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(ReplaceFileW(W(root + target).c_str(), W(root + "\\new.tmp").c_str(), nullptr, 0,
                              nullptr, nullptr));
    EXPECT_EQ(before, Files());
  }
  EXPECT_FALSE(MoveFileExW(W(root + "\\new.tmp").c_str(), W(root + "\\old.txt").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(before, Files());
}

}  // namespace
