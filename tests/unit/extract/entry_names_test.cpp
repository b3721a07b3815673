#include "extract/progress.h"
#include "tests/unit/extract/extract_test_support.h"

namespace {

TEST_F(Extract, UnsafeNamesAreRefused) {
  const char *names[] = {
      "../evil",
      "a/../../evil",
      "a\\..\\..\\evil",
      "..",
      ".../x",
      "C:evil",
      "c:\\evil",
      "a:stream",
      "//server/x",
      "\\\\s\\x",
      "a/CON",
      "nul.txt",
      "COM1.log",
      "lpt9",
      "aux .txt",
      "d/prn/",
      "../escape/",
      // COM and LPT with a superscript digit (Western code page) are devices too.
      "COM\xB9",
      "lpt\xB2.txt",
      "d/Com\xB3",
      // The rest of Windows' devices, and names Windows would make under
      // another name (a part's trailing dots and spaces dropped) or take
      // as a pattern: the file made would not be the one checked.
      "CONIN$",
      "conout$.txt",
      "COM0",
      "lpt0.log",
      "evil.exe.",
      "evil.exe ",
      "d./x",
      "./x",
      "a*b",
      "a?b",
      "a\"b",
      "a<b",
      "a>b",
      "a|b",
      "a\x01"
      "b",
      "a\x1f"
      "b",
  };
  for (const char *name : names) {
    ResetHost();
    ZipEntry e;
    e.name = name;
    e.data = B("x");
    HostRunResult r = Run({e});
    EXPECT_EQ(2, r.abortCode) << name;
    EXPECT_EQ(kExitDamaged, r.exitCode) << name;
    EXPECT_EQ(Texts{std::string("Unsafe file name in the Zip file: ") + name +
                    " - unzip operation cancelled."},
              Boxes());
    EXPECT_FALSE(FileExists(dir / "evil")) << name;
    EXPECT_FALSE(FileExists(dir / "escape")) << name;
  }
  // Names that only look odd are fine.
  for (const char *name :
       {"a..b", "..a", "COM10", "CONSOLE.txt", "x/.hidden", "LPT", "CONIN", "a.b c", "a\x7f"}) {
    ResetHost();
    ZipEntry e;
    e.name = name;
    e.data = B("x");
    EXPECT_EQ(0, Run({e}).abortCode) << name;
    EXPECT_EQ(B("x"), ReadFileBytes(OutFile(name))) << name;
  }
}

// A NUL among a name's stored bytes would make the program judge a shorter
// name than the one stored (a folder entry by its last stored byte, then
// created from the text before the NUL, outside the destination).
TEST_F(Extract, NulInsideAStoredNameIsDamage) {
  using std::string;
  struct Case {
    string local, central;
  } cases[] = {
      {string("a/b/x\0/", 7), ""},
      {string("/a/b/x\0/", 8), ""},
      {string("x\0../../evil", 13), ""},
      {string("\0/", 2), ""},
      {string("f.txt\0", 6), ""},
      {"f.txt", string("f.txt\0x", 7)},  // in the central directory too
  };
  for (const Case &c : cases) {
    ResetHost();
    ZipEntry e;
    e.name = c.local;
    e.centralName = c.central;
    e.data = B("x");
    HostRunResult r = Run({e});
    EXPECT_EQ(2, r.abortCode) << c.local;
    EXPECT_EQ(Texts{kBadHeader}, Boxes()) << c.local;
    if (c.central.empty()) {
      EXPECT_TRUE(Host.createdFolders.empty()) << c.local;
    }
    std::map<string, string> around = ReadTree(dir.path());
    for (const auto &item : around)
      EXPECT_TRUE(item.first == "a.exe" || item.first.compare(0, 4, "out/") == 0) << item.first;
  }
}

// Every skip is sized by the archive: one that would go backwards (2 GiB or
// more as a signed offset) could bring the walk back to a record it has
// read and loop for ever; one past the end of the file is damage too.
TEST_F(Extract, SkipsThatCannotMoveForwardAreDamage) {
  ZipEntry folder;
  folder.name = "d/";
  folder.data = B("folder data");
  ZipEntry file;
  file.name = "f";
  file.data = B("file data");
  ZipEntry secret = file;
  secret.password = "pw";
  const uint32_t kBack = 0x100000000ull - 30;  // lands on the same header
  struct Case {
    const char *what;
    ZipEntry entry;
    size_t field;  // offset in the local header
    uint32_t value;
    bool exists;  // the output file exists and the overwrite is declined
  } cases[] = {
      {"folder data backwards", folder, 18, kBack, false},
      {"folder data of 2 GiB", folder, 18, 0x80000000u, false},
      {"folder data past the end", folder, 18, 100000, false},
      {"declined entry backwards", file, 18, kBack, true},
      {"declined entry past the end", file, 18, 0x7FFFFFFF, true},
      {"declined encrypted entry backwards", secret, 18, 0x80000001u, true},
      {"extra field past the end", file, 28, 0xFFFF, false},
  };
  for (const Case &c : cases) {
    ResetHost();
    keepOut = false;
    Bytes zip = MakeZip({c.entry});
    if (c.field == 28)
      PutU16(zip, c.field, (uint16_t)c.value);  // the extra field's length
    else
      PutU32(zip, c.field, c.value);
    if (c.exists) {
      Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
      WriteFileBytes(OutFile("f"), B("old"));
      keepOut = true;
      Host.answers = {IDNO};
    }
    HostRunResult r = Run(zip, c.entry.password ? (uint32_t)FlagEncrypted : 0u);
    EXPECT_EQ(2, r.abortCode) << c.what;
    ASSERT_FALSE(Boxes().empty()) << c.what;
    EXPECT_EQ(kBadHeader, Boxes().back()) << c.what;
    EXPECT_EQ(c.exists ? 2u : 1u, Boxes().size()) << c.what;
  }
  keepOut = false;
}

// In the double-byte code pages 0x5C can be the trail byte of a character
// (code page 932: 83 5C is a katakana letter); it separates nothing.  A
// name without the UTF-8 flag is taken in the ANSI code page, as the
// system's byte calls take it, and reaches the file system as the same
// characters.
TEST_F(Extract, DoubleByteNamesKeepTheirTrailBytes) {
  const std::string kSo = "\x83\x5C";                  // one katakana letter
  const std::string kSoft = kSo + "\x83\x74\x83\x67";  // three
  const std::string kSoUtf8 = "\xE3\x82\xBD", kSoftUtf8 = kSoUtf8 + "\xE3\x83\x95\xE3\x83\x88";
  std::vector<ZipEntry> entries(3);
  entries[0].name = kSoft + "/";
  entries[1].name = kSoft + "/read" + kSo + ".txt";
  entries[1].data = B("in the folder");
  entries[2].name = kSo;  // a file: its last byte is a trail byte, not a separator
  entries[2].data = B("a file");
  Host.codePage = 932;
  HostRunResult r = Run(entries);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(0, r.abortCode);
  std::map<std::string, std::string> expected = {
      {kSoftUtf8 + "/", ""},
      {kSoftUtf8 + "/read" + kSoUtf8 + ".txt", "in the folder"},
      {kSoUtf8, "a file"},
  };
  EXPECT_EQ(expected, ReadTree(Out()));
  // No folder named after a lone lead byte.
  EXPECT_EQ((Texts{WinOut(), WinOut() + "\\" + kSoftUtf8}), Host.createdFolders);
  // The program's own paths are still walked by characters.
  EXPECT_STREQ("x.txt", BaseName(("C:\\" + kSoft + "\\x.txt").c_str()));
  EXPECT_STREQ(kSo.c_str(), BaseName(("C:\\" + kSo).c_str()));
  EXPECT_FALSE(EndsInSeparator(kSo.c_str()));
  Host.codePage = 1252;
  EXPECT_TRUE(EndsInSeparator(kSo.c_str()));
}

// A name flagged UTF-8 (bit 11) reaches the file system as the characters
// it encodes, never through the ANSI code page: a full-width dot stays a
// full-width dot and a full-width backslash or a yen sign (which the
// Japanese code page maps to 0x5C) stays a letter of the name.  On the
// host the UTF-16 calls give Linux the name as UTF-8, so the names on disk
// are compared byte for byte with the stored ones.
TEST_F(Extract, Utf8NamesReachTheFileSystemAsTheirCharacters) {
  std::vector<NamedCase> cases = NamesBeyondAscii();  // a file, its folder made on the way
  cases.insert(cases.end(), {
                                {"emoji beyond the BMP", "\xF0\x9F\x98\x80/\xF0\x9F\x98\x80.txt"},
                                {"yen sign and other slashes",
                                 "c\xC2\xA5"
                                 "d\xE2\x88\x95"
                                 "e\xE2\x81\x84"
                                 "f.txt"},
                                {"superscript digit after a longer word", "COMA\xC2\xB9.txt"},
                            });
  for (UINT codePage : {1252u, 932u}) {
    for (const NamedCase &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " in code page " + std::to_string(codePage));
      ResetHost();
      Host.codePage = codePage;
      ZipEntry e;
      e.name = c.name;
      e.data = B("data");
      e.flags = kUtf8NameFlag;
      HostRunResult r = Run({e});
      EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
      EXPECT_EQ(0, r.abortCode);
      std::map<std::string, std::string> expected = {{c.name, "data"}};
      size_t slash = c.name.find('/');
      if (slash != std::string::npos) expected[c.name.substr(0, slash + 1)] = "";
      EXPECT_EQ(expected, ReadTree(Out()));
      std::map<std::string, std::string> around = ReadTree(dir.path());
      for (const auto &item : around)
        EXPECT_TRUE(item.first == "a.exe" || item.first.compare(0, 4, "out/") == 0) << item.first;
    }
  }
}

// What the UTF-8 flag promises and the bytes do not keep is damage: no
// conversion guesses what an overlong form or a stray byte meant (an
// overlong "." or "/" is how such guesses were turned into "..").  Names
// that are valid UTF-8 but unsafe get the unsafe-name message, shown in
// the ANSI code page.
TEST_F(Extract, FlaggedNamesThatAreNotUtf8AreDamage) {
  struct Case {
    const char *what;
    std::string local, central;
    std::string box;
  } cases[] = {
      {"a Latin-1 byte",
       "Gr\xFC"
       "sse.txt",
       "", kBadHeader},
      {"a stray continuation byte", "a\x80", "", kBadHeader},
      {"a cut sequence", "ab\xE3\x82", "", kBadHeader},
      {"overlong dots", "\xC0\xAE\xC0\xAE/evil", "", kBadHeader},
      {"an overlong slash",
       "..\xC0\xAF"
       "evil",
       "", kBadHeader},
      {"an overlong three-byte dot", "\xE0\x80\xAE\xE0\x80\xAE/evil", "", kBadHeader},
      {"an overlong NUL",
       "x\xC0\x80"
       "y",
       "", kBadHeader},
      {"a surrogate", "s\xED\xA0\x80", "", kBadHeader},
      {"past U+10FFFF", "p\xF4\x90\x80\x80", "", kBadHeader},
      {"in the central directory", "f.txt", "f\xFF.txt", kBadHeader},
      {"a device with a superscript one", "COM\xC2\xB9.txt", "",
       "Unsafe file name in the Zip file: COM\xB9.txt - unzip operation cancelled."},
      {"a parent folder", "\xC3\xA9/../../evil", "",
       "Unsafe file name in the Zip file: \xE9/../../evil - unzip operation cancelled."},
      {"a stream", "x\xE2\x88\x95:evil", "",
       "Unsafe file name in the Zip file: x?:evil - unzip operation cancelled."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    ZipEntry e;
    e.name = c.local;
    e.centralName = c.central;
    e.data = B("x");
    e.flags = kUtf8NameFlag;
    HostRunResult r = Run({e});
    EXPECT_EQ(2, r.abortCode);
    EXPECT_EQ(Texts{c.box}, Boxes());
    if (c.central.empty()) {
      EXPECT_TRUE(Host.createdFolders.empty());
    }
    EXPECT_FALSE(FileExists(dir / "evil"));
  }
  // The same bytes without the flag are a name in the ANSI code page, as
  // stored: code page 1252 reads the UTF-8 of "Grüße" as "GrÃ¼ÃŸe".
  ResetHost();
  ZipEntry e;
  e.name =
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt";
  e.data = B("x");
  EXPECT_EQ(0, Run({e}).abortCode);
  EXPECT_TRUE(
      FileExists(OutFile("Gr\xC3\x83\xC2\xBC\xC3\x83\xC5\xB8"
                         "e.txt")));
}

// The path's limit counts UTF-16 units, not bytes, and a message naming
// an entry shows it in the ANSI code page with "?" for what the code page
// lacks, never a look-alike.
TEST_F(Extract, Utf8NamesInLimitsAndMessages) {
  std::string kana;  // 66 letters: 198 bytes, 66 units
  for (int i = 0; i < 66; ++i) kana += "\xE3\x82\xBD";
  ZipEntry e;
  e.name = kana;
  e.data = B("x");
  e.flags = kUtf8NameFlag;
  FakeSfx sfx;
  sfx.zip = MakeZip({e});
  WriteFileBytes(dir / "a.exe", sfx.Build());
  // The folder and the name fit in 263 units, not in 263 bytes.
  std::string folder = dir / std::string(120, 'f');
  HostRunResult r = RunHostExtraction(dir / "a.exe", folder, false, nullptr);
  EXPECT_EQ(0, r.abortCode);
  EXPECT_TRUE(FileExists(folder + "/" + kana));
  ResetHost();
  folder = dir / std::string(196 - dir.path().size(), 'g');  // 197 + 1 + 66 units
  r = RunHostExtraction(dir / "a.exe", folder, false, nullptr);
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"File name too long for the folder: " + std::string(66, '?') +
                  " - unzip operation cancelled."},
            Boxes());

  // The overwrite question, with the full-width backslash shown as "?".
  ResetHost();
  e.name =
      "a\xEF\xBC\xBC"
      "b.txt";
  e.data = B("new");
  Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
  WriteFileBytes(OutFile(e.name), B("old"));
  keepOut = true;
  Host.answers = {IDYES};
  r = Run({e});
  keepOut = false;
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(Texts{"File " + WinOut() + "\\a?b.txt already exists.  Overwrite file?"}, Boxes());
  EXPECT_EQ(B("new"), ReadFileBytes(OutFile(e.name)));

  // Encrypted, with its time set.
  ResetHost();
  e.name = "\xD0\x9A/\xF0\x9F\x98\x80";
  e.data = B("secret");
  e.password = "pw";
  e.time = 0x7A2F;  // 15:17:30
  e.date = 0x4E6C;  // 2019-03-12
  EXPECT_EQ(0, Run(MakeZip({e}), FlagEncrypted, "pw").abortCode);
  EXPECT_EQ(B("secret"), ReadFileBytes(OutFile(e.name)));
  EXPECT_EQ(1552403850, ModificationTime(OutFile(e.name)));
}

TEST_F(Extract, OutputPathThatDoesNotFitIsRefused) {
  ZipEntry e;
  e.name = std::string(200, 'n');
  e.data = B("x");
  FakeSfx sfx;
  sfx.zip = MakeZip({e});
  WriteFileBytes(dir / "a.exe", sfx.Build());
  std::string folder = dir / std::string(80, 'f');  // with the name: over 263
  HostRunResult r = RunHostExtraction(dir / "a.exe", folder, false, nullptr);
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"File name too long for the folder: " + e.name + " - unzip operation cancelled."},
            Boxes());
}

TEST_F(Extract, OverwriteQuestion) {
  ZipEntry a, b;
  a.name = "a";
  a.data = B("new a");
  b.name = "b";
  b.data = B("new b");
  struct Case {
    int answer;
    int abortCode, exitCode;
    const char *a;
    bool bWritten;
  } cases[] = {
      {IDYES, 0, kExitOk, "new a", true},
      {IDNO, 0, kExitOk, "old", true},
      {IDCANCEL, 1, kExitCancelled, "old", false},
  };
  keepOut = true;
  for (const Case &c : cases) {
    ResetHost();
    Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
    WriteFileBytes(OutFile("a"), B("old"));
    Host.answers = {c.answer};
    HostRunResult r = Run({a, b});
    EXPECT_EQ(c.abortCode, r.abortCode) << c.answer;
    EXPECT_EQ(c.exitCode, r.exitCode) << c.answer;
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ("File " + WinOut() + "\\a already exists.  Overwrite file?", Boxes()[0]);
    EXPECT_EQ((UINT)MB_YESNOCANCEL, Host.messageBoxes[0].style);
    EXPECT_EQ(B(c.a), ReadFileBytes(OutFile("a"))) << c.answer;
    EXPECT_EQ(c.bWritten, FileExists(OutFile("b"))) << c.answer;
  }

  // Overwriting silently asks nothing.
  ResetHost();
  FakeSfx sfx;
  sfx.zip = MakeZip({a});
  WriteFileBytes(dir / "a.exe", sfx.Build());
  EXPECT_EQ(0, RunHostExtraction(dir / "a.exe", WinOut(), true, nullptr).abortCode);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(B("new a"), ReadFileBytes(OutFile("a")));
}

TEST(OutputPaths, BaseNameAndAppendBackslash) {
  EXPECT_STREQ("c.txt", BaseName("a\\b/c.txt"));
  EXPECT_STREQ("", BaseName("a\\b\\"));
  EXPECT_STREQ("\\x", BaseName("\\x"));  // the first character is never a separator
  EXPECT_STREQ("name", BaseName("name"));
  struct Case {
    const char *in, *out;
  } cases[] = {{"C:\\DIR", "C:\\DIR\\"}, {"C:\\DIR\\", "C:\\DIR\\"}, {"a/", "a/"}, {"", "\\"}};
  for (const Case &c : cases) {
    char path[16];
    CopyText(path, c.in, sizeof path);
    AppendBackslash(path, sizeof path);
    EXPECT_STREQ(c.out, path);
  }
}

TEST(OutputPaths, ProgressPercentWithoutOverflow) {
  // The share is computed in 32 bits; the 64-bit quotient is the control.
  uint32_t savedTotal = SfxConfig.TotalSize;
  struct Case {
    uint32_t total, done;
  } cases[] = {
      {600u << 20, 300u << 20},  // 50: the product is past 32 bits
      {0, 0},                    // nothing to unzip: done
      {10, 20},                  // more done than announced: done
      {1, 0},
      {3, 1},  // 33, rounded down
      {3, 2},
      {100, 99},
      {42949672, 42949671},  // the product just fits in 32 bits
      {42949673, 42949672},  // and just does not
      {0x80000000u, 0x7FFFFFFFu},
      {0xFFFFFFFFu, 1},
      {0xFFFFFFFFu, 42949673},     // just reaches 1%
      {0xFFFFFFFFu, 0xFFFFFFFEu},  // 99, the largest remainders
      {0xFFFFFFFFu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0x80000000u},
      {1000000007u, 999999999u},
  };
  for (const Case &c : cases) {
    *(volatile uint32_t *)&SfxConfig.TotalSize = c.total;
    BytesDone = c.done;
    unsigned expected =
        c.total == 0 || c.done >= c.total ? 100 : (unsigned)((uint64_t)c.done * 100 / c.total);
    EXPECT_EQ(expected, ProgressPercent()) << c.done << " of " << c.total;
  }
  // Every share of a few awkward totals.
  for (uint32_t total : {7u, 999u, 0xFFFFFFFBu}) {
    *(volatile uint32_t *)&SfxConfig.TotalSize = total;
    for (unsigned p = 0; p <= 100; ++p) {
      BytesDone = (uint32_t)((uint64_t)total * p / 100);
      uint32_t neighbours[] = {BytesDone - 1, BytesDone, BytesDone + 1};
      for (uint32_t done : neighbours) {
        if (done >= total) continue;
        BytesDone = done;
        EXPECT_EQ((unsigned)((uint64_t)done * 100 / total), ProgressPercent())
            << done << " of " << total;
      }
    }
  }
  *(volatile uint32_t *)&SfxConfig.TotalSize = savedTotal;
  BytesDone = 0;
}

}  // namespace
