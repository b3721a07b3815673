// Entry names as the builder stores them: beyond ASCII as flagged UTF-8, a
// Zip file's names as they were stored, and names that Windows would merge,
// change or refuse turned away, naming the entries.
#include <map>

#include "tests/unit/mksfx/mksfx_test_support.h"

namespace mksfx_test {
namespace {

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
// the entry's local header give them, its "version made by" and both
// extra fields.
struct StoredName {
  std::string central, local;
  uint16_t centralFlags, localFlags;
  uint16_t madeBy;
  std::string centralExtra, localExtra;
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
    size_t extraLength = U16(file, at + 30), localExtraLength = U16(file, local + 28);
    if (at + 46 + nameLength + extraLength > end ||
        local + 30 + localLength + localExtraLength > file.size())
      break;
    auto text = [&](size_t from, size_t length) {
      return std::string(file.begin() + from, file.begin() + from + length);
    };
    names.push_back(StoredName{text(at + 46, nameLength), text(local + 30, localLength),
                               U16(file, at + 8), U16(file, local + 6), U16(file, at + 4),
                               text(at + 46 + nameLength, extraLength),
                               text(local + 30 + localLength, localExtraLength)});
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

// A Zip file's names lose their "." parts, as unzip reads them: a Zip file
// of "." holds "./a.txt" (bsdtar writes such names).  ".." stays refused;
// an entry that names the folder itself ("./") is left out; two names that
// become one are refused, naming both as the input gives them.
TEST_F(Mksfx_, DotPartsOfZipEntryNamesAreDropped) {
  struct Case {
    const char *what;
    std::vector<RawEntry> zip;
    std::vector<std::string> stored;    // the output's names when the build succeeds
    std::vector<std::string> messages;  // each in the error; none: the build succeeds
  } cases[] = {
      {"leading and inner parts, the folder itself",
       {{"./", ""}, {"./a/", ""}, {"./a/./b.txt"}, {"./c.txt"}},
       {"a/", "a/b.txt", "c.txt"},
       {}},
      {"backslashes", {{".\\d\\.\\e.txt"}}, {"d\\e.txt"}, {}},
      {"a last part leaves a folder's name", {{"x/.", ""}}, {"x/"}, {}},
      {"a leading separator stays", {{"/./y.txt"}}, {"/y.txt"}, {}},
      {"flagged UTF-8",
       {{"./Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         "abc", 0, 0x800}},
       {"Gr\xC3\xBC\xC3\x9F"
        "e.txt"},
       {}},
      {"in a code page, slashes", {{"\xE9/./f.txt"}}, {"\xE9/f.txt"}, {}},
      // 0x95 0x5C is one character in code page 932: "\x95\\." is no "." part.
      {"in a code page, a backslash may be half a character",
       {{"\x95\\.\\f.txt"}},
       {},
       {"\\x95\\\\.\\\\f.txt", "ends in a dot"}},
      {"only the folder itself", {{"./", ""}}, {}, {}},
      {"'..' stays refused", {{"./../evil.txt"}}, {}, {"\"./../evil.txt\"", "'..'"}},
      {"two files become one",
       {{"./a.txt"}, {"a.txt"}},
       {},
       {"\"./a.txt\" and \"a.txt\"", "\".\" parts"}},
      {"two files become one in any case",
       {{"a/./B.txt"}, {"a/b.txt"}},
       {},
       {"\"a/./B.txt\" and \"a/b.txt\"", "case"}},
      {"two folders become one: merged",
       {{"./d/", ""}, {"d/", ""}, {"d/./f.txt"}},
       {"d/", "d/", "d/f.txt"},
       {}},
      {"the folder itself holding data", {{"."}}, {}, {"\".\"", "destination folder itself"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    WriteFileBytes(work / "input.zip", RawZip(c.zip));
    std::string out = work / "out.exe";
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(work / "input.zip"));
    if (!c.messages.empty()) {
      EXPECT_EQ(3, r.code) << r.err;
      for (const std::string &m : c.messages) EXPECT_NE(std::string::npos, r.err.find(m)) << r.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    ASSERT_EQ(0, r.code) << r.err;
    std::vector<std::string> centrals, locals;
    for (const StoredName &n : StoredNames(ReadFileBytes(out))) {
      centrals.push_back(n.central);
      locals.push_back(n.local);
    }
    EXPECT_EQ(c.stored, centrals);
    EXPECT_EQ(c.stored, locals);
    EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
  }
}

// The record of an entry's Unicode name (in both extra fields) names the
// entry as stored, with the CRC-32 of that name: it goes with the "."
// parts, and stays where the name does.
TEST_F(Mksfx_, UnicodeNameRecordsGoWithTheDotParts) {
  auto record = [](const std::string &name) {
    Bytes r;
    AppendU16(r, 0x7075);
    AppendU16(r, (uint16_t)(5 + name.size()));
    r.push_back(1);
    AppendU32(r, Crc32((const uint8_t *)name.data(), name.size()));
    r.insert(r.end(), name.begin(), name.end());
    return std::string(r.begin(), r.end());
  };
  RawEntry dotted{"./u.txt"}, plain{"v.txt"};
  dotted.extra = record("./u.txt");
  plain.extra = record("v.txt");
  WriteFileBytes(dir / "input.zip", RawZip({dotted, plain}));
  std::string out = dir / "out.exe";
  ASSERT_EQ(0, Mksfx("-q -o " + Quote(out) + " " + Quote(dir / "input.zip")).code);
  std::vector<StoredName> names = StoredNames(ReadFileBytes(out));
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("u.txt", names[0].central);
  EXPECT_EQ("", names[0].centralExtra);
  EXPECT_EQ("", names[0].localExtra);
  EXPECT_EQ(plain.extra, names[1].centralExtra);
  EXPECT_EQ(plain.extra, names[1].localExtra);
  Result bsdtar = Shell("bsdtar -tf " + Quote(out));
  if (bsdtar.code != 127) {
    EXPECT_EQ("u.txt\nv.txt\n", bsdtar.out);
  }
}

// A Zip file of a folder made from inside it by bsdtar names every entry
// "./...": it is taken, and gives the folder back.
TEST_F(Mksfx_, AZipFileOfDotFromBsdtarIsTaken) {
  if (Shell("command -v bsdtar").code != 0) GTEST_SKIP() << "no bsdtar";
  ASSERT_EQ(0, Shell("cd " + Quote(dir / "in") + " && bsdtar --format zip -cf ../dot.zip .").code);
  std::string out = dir / "out.exe";
  Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(dir / "dot.zip"));
  ASSERT_EQ(0, r.code) << r.err;
  for (const StoredName &n : StoredNames(ReadFileBytes(out)))
    EXPECT_NE(0u, n.central.find("./")) << n.central;
  Result unzip = Shell("unzip -q " + Quote(out) + " -d " + Quote(dir / "out"));
  EXPECT_EQ(0, unzip.code) << unzip.out << unzip.err;
  Result diff = Shell("diff -r " + Quote(dir / "in") + " " + Quote(dir / "out"));
  EXPECT_EQ(0, diff.code) << diff.out;
  EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
}

// Unzip reads a flagged name from an entry made on DOS (host 0) in code
// page 437: an entry flagged UTF-8 is made on NTFS (host 10), whose
// attributes are the same.  An entry of a Zip file made on another system
// keeps its host, and one without the flag stays DOS.  Every Zip tool on
// the machine lists the names as they are.
TEST_F(Mksfx_, FlaggedNamesAreMadeOnNtfsAndEveryZipToolListsThem) {
  const std::string names[] = {
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt",
      "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt",
      "\xF0\x9F\x98\x80.txt"};
  const std::string unixName = "unix-\xC3\xA9.txt";
  MakeTree(dir / "folder", {names[0], names[1], names[2], "plain.txt"});
  std::vector<RawEntry> zip = {{"plain.txt"}};
  for (const std::string &name : names) zip.push_back({name, "abc", 0, kGpUtf8});
  zip.push_back({unixName, "abc", 0, kGpUtf8, true, -1, -1, 3 << 8 | 20});
  WriteFileBytes(dir / "input.zip", RawZip(zip));
  struct Tool {
    const char *program;
    std::string list;
  } tools[] = {
      {"unzip", "unzip -l"},
      {"7zz", "7zz l -tzip -ba"},
      {"bsdtar", "bsdtar -tf"},
      {"python3",
       "python3 -c \"import zipfile,sys\nprint(zipfile.ZipFile(sys.argv[1]).namelist())\""},
  };
  for (const char *input : {"folder", "input.zip"}) {
    SCOPED_TRACE(input);
    std::string out = dir / (std::string(input) + ".exe");
    ASSERT_EQ(0, Mksfx("-q -o " + Quote(out) + " " + Quote(dir / input)).code);
    for (const StoredName &n : StoredNames(ReadFileBytes(out))) {
      SCOPED_TRACE(n.central);
      uint16_t host = n.central == unixName ? 3 : (n.centralFlags & kGpUtf8) ? 10 : 0;
      EXPECT_EQ(host, n.madeBy >> 8);
      EXPECT_EQ(20, n.madeBy & 0xFF);
    }
    for (const Tool &tool : tools) {
      if (Shell("command -v " + std::string(tool.program)).code != 0) continue;
      SCOPED_TRACE(tool.program);
      Result listed = Shell("LC_ALL=C.UTF-8 " + tool.list + " " + Quote(out));
      EXPECT_EQ(0, listed.code) << listed.err;
      for (const std::string &name : names)
        EXPECT_NE(std::string::npos, listed.out.find(name)) << name << "\n" << listed.out;
    }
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

// Info-ZIP's zip on Linux stores names as the file system holds them,
// UTF-8 here, without the flag, in entries made on Unix.  Those that read
// as UTF-8 go into the self-extractor flagged, with one note for the whole
// input; a name that does not (Latin-1 bytes) is kept as stored, with the
// warning of a name in a code page.
TEST_F(Mksfx_, UnflaggedUtf8NamesFromZipOnLinuxAreTakenAsUtf8) {
  if (Shell("command -v zip").code != 0) GTEST_SKIP() << "no zip";
  const std::string german =
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC/";
  const std::string file = japanese + "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt";
  const std::string latin1 =
      "Gr\xFC"
      "sse.txt";
  MakeTree(dir / "folder", {german, file, latin1, "plain.txt"});
  ASSERT_EQ(0,
            Shell("cd " + Quote(dir / "folder") + " && LC_ALL=C.UTF-8 zip -q -r ../in.zip .").code);
  std::string out = dir / "out.exe";
  Result r = Mksfx("-o " + Quote(out) + " " + Quote(dir / "in.zip"));
  ASSERT_EQ(0, r.code) << r.err;
  size_t note = r.err.find("note: ");
  ASSERT_NE(std::string::npos, note) << r.err;
  EXPECT_EQ(note, r.err.rfind("note: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("3 entries named in UTF-8 without the UTF-8 flag"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("warning: ")) << r.err;
  EXPECT_EQ(r.err.find("warning: "), r.err.rfind("warning: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Gr\\xFCsse.txt")) << r.err;
  std::map<std::string, uint16_t> flags;
  for (const StoredName &n : StoredNames(ReadFileBytes(out))) {
    EXPECT_EQ(n.central, n.local);
    EXPECT_EQ(n.centralFlags & kGpUtf8, n.localFlags & kGpUtf8) << n.central;
    EXPECT_EQ(3, n.madeBy >> 8) << n.central;
    flags[n.central] = n.centralFlags & kGpUtf8;
  }
  std::map<std::string, uint16_t> expected = {
      {german, kGpUtf8}, {japanese, kGpUtf8}, {file, kGpUtf8}, {latin1, 0}, {"plain.txt", 0}};
  EXPECT_EQ(expected, flags);
  Result listed = Shell("LC_ALL=C.UTF-8 " + std::string(MKSFX_PATH) + " --list " + Quote(out));
  EXPECT_EQ(0, listed.code) << listed.err;
  for (const std::string &name : {german, file})
    EXPECT_NE(std::string::npos, listed.out.find("  " + name + "\n")) << listed.out;
  EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
}

// A Zip file's names are kept as stored, flags with them.  A name beyond
// ASCII without the flag, from an entry made on DOS, is in an unknown older
// code page: kept, with a warning naming it.  A flagged name that is not UTF-8 is damage to the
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

}  // namespace
}  // namespace mksfx_test
