#include <sys/stat.h>

#include <functional>
#include <map>

#include "platform/kernel32.h"
#include "tests/unit/extract/extract_test_support.h"
#include "tests/unit/raw_deflate.h"

namespace {

TEST_F(Extract, StoredEntriesWithTheirTimes) {
  std::vector<ZipEntry> entries(4);
  entries[0].name = "a.txt";
  entries[0].data = B("hello");
  entries[1].name = "sub/";
  entries[2].name = "sub/b.bin";
  entries[2].data = Pattern(5000);
  entries[2].time = 0x7A2F;     // 15:17:30
  entries[2].date = 0x4E6C;     // 2019-03-12
  entries[3].name = "/lead/c";  // the leading separator is dropped
  entries[3].data = B("c");
  HostRunResult r = Run(entries);
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(3u, r.filesUnzipped);
  EXPECT_EQ(B("hello"), ReadFileBytes(OutFile("a.txt")));
  EXPECT_EQ(Pattern(5000), ReadFileBytes(OutFile("sub/b.bin")));
  EXPECT_EQ(B("c"), ReadFileBytes(OutFile("lead/c")));
  EXPECT_EQ(1552403850, ModificationTime(OutFile("sub/b.bin")));
  EXPECT_EQ(1735732800, ModificationTime(OutFile("a.txt")));
}

TEST_F(Extract, WalkerRecords) {
  ZipEntry file;
  file.name = "f";
  file.data = B("data");
  struct Case {
    const char *what;
    Bytes prefix;
    std::string comment;
    std::string name, centralName;
    std::string box;  // empty: the run completes
  } cases[] = {
      {"unknown first record", B("XXXX"), "", "f", "", kBadHeader},
      {"PK00 marker first", B("PK00"), "", "f", "", ""},
      {"comment holding a signature", {}, "PK\x03\x04 then more", "f", "", ""},
      {"200-byte name", {}, "", std::string(200, 'n'), "", ""},
      {"201-byte local name", {}, "", std::string(201, 'n'), "", kNameTooLong},
      {"201-byte central name", {}, "", "f", std::string(201, 'n'), kNameTooLong},
      {"empty name", {}, "", "", "", kBadHeader},
  };
  for (const Case &c : cases) {
    ResetHost();
    ZipEntry e = file;
    e.name = c.name;
    e.centralName = c.centralName;
    ZipOptions options;
    options.prefix = c.prefix;
    options.comment = c.comment;
    HostRunResult r = Run(MakeZip({e}, options));
    if (c.box.empty()) {
      EXPECT_TRUE(Boxes().empty()) << c.what;
      EXPECT_EQ(0, r.abortCode) << c.what;
      EXPECT_EQ(B("data"), ReadFileBytes(OutFile(c.name))) << c.what;
    } else {
      EXPECT_EQ(Texts{c.box}, Boxes()) << c.what;
      EXPECT_EQ(2, r.abortCode) << c.what;
    }
  }
}

TEST_F(Extract, FolderEntries) {
  std::vector<ZipEntry> entries(3);
  entries[0].name = "d1/";
  entries[1].name = "d2\\deeper\\";
  entries[2].name = "d3/";
  entries[2].data = B("junk data of a folder");  // passed over
  entries[2].uncompressedSize = 21;
  entries.push_back(ZipEntry());
  entries[3].name = "/lead/";  // the one leading separator is dropped, as for files
  HostRunResult r = Run(entries);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(0u, r.filesUnzipped);
  std::map<std::string, std::string> expected = {
      {"d1/", ""}, {"d2/", ""}, {"d2/deeper/", ""}, {"d3/", ""}, {"lead/", ""}};
  EXPECT_EQ(expected, ReadTree(Out()));
}

TEST_F(Extract, EmptyEntriesAndCrc) {
  ZipEntry empty;
  empty.name = "empty";
  empty.time = 0x0000;
  empty.date = 0x2821;  // 2000-01-01
  HostRunResult r = Run({empty});
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(0, ModificationTime(OutFile("empty")) - 946684800);

  ResetHost();
  empty.crc = 0x4D2;
  r = Run({empty});
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(kExitDamaged, r.exitCode);
  EXPECT_EQ(Texts{"ZIP damaged: file " + WinOut() +
                  "\\empty: Bad CRC 00000000 (should be 000004d2).  "
                  "Possible cause: file transfer error."},
            Boxes());
}

// The decoder's verdict and the entry's size decide, not the CRC alone: a
// stream the decoder refuses, or output of another size than the header
// gives, is damage even where the CRC of what was written matches.
TEST_F(Extract, DamagedDataIsNeverSuccess) {
  Bytes hundred = Pattern(100);
  struct Case {
    const char *what;
    uint16_t method;
    Bytes data;
    int64_t crc, size;
  } cases[] = {
      {"a reserved block type", 8, {0x07}, 0, 0},
      {"a stream shorter than its header says", 8, RawDeflate(hundred, 6),
       Crc32(hundred.data(), 100), 200},
      {"a stream longer than its header says", 8, RawDeflate(hundred, 6),
       Crc32(hundred.data(), 100), 50},
      {"stored data of another size", 0, hundred, Crc32(hundred.data(), 100), 99},
  };
  for (const Case &c : cases) {
    ResetHost();
    ZipEntry e;
    e.name = "f";
    e.method = c.method;
    e.data = c.data;
    e.crc = c.crc;
    e.uncompressedSize = c.size;
    HostRunResult r = Run({e});
    EXPECT_EQ(kExitDamaged, r.exitCode) << c.what;
    EXPECT_EQ(0u, r.filesUnzipped) << c.what;
    EXPECT_EQ(Texts{"ZIP damaged: file " + WinOut() +
                    "\\f: its data is damaged or has been changed.  Possible cause: file "
                    "transfer error."},
              Boxes())
        << c.what;
  }
}

// A stream that ends before its entry's data does leaves the rest unread:
// the walk passes over it to the next record, so a header hidden in the
// tail is never taken for an entry.
TEST_F(Extract, TheWalkGoesOnAfterTheEntrysData) {
  Bytes text = B("what the entry holds");
  ZipEntry first;
  first.name = "first.txt";
  first.method = 8;
  first.data = RawDeflate(text, 6);
  first.data.resize(first.data.size() + 5000, 0);  // the tail spans more pieces
  Bytes hidden = MakeZip({ZipEntry{"hidden.txt", B("not listed")}}, ZipOptions{{}, "", false});
  first.data.insert(first.data.end(), hidden.begin(), hidden.end());
  first.crc = Crc32(text.data(), text.size());
  first.uncompressedSize = (int64_t)text.size();
  ZipEntry second;
  second.name = "second.txt";
  second.data = B("listed");
  HostRunResult r = Run({first, second});
  EXPECT_EQ(kExitOk, r.exitCode);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(text, ReadFileBytes(OutFile("first.txt")));
  EXPECT_EQ(B("listed"), ReadFileBytes(OutFile("second.txt")));
  EXPECT_FALSE(FileExists(OutFile("hidden.txt")));
}

TEST_F(Extract, DataDescriptors) {
  ZipEntry e;
  e.name = "f";
  e.data = B("described");
  e.descriptor = ZipEntry::kDescriptor;
  ZipEntry next;
  next.name = "g";
  next.data = B("next");
  // Streamed (the header's CRC and sizes left 0) where nothing is streamed:
  // a folder, an empty file; their descriptors say so.
  ZipEntry folder;
  folder.name = "d/";
  folder.descriptor = ZipEntry::kDescriptor;
  folder.streamed = true;
  ZipEntry empty = folder;
  empty.name = "d/empty";
  HostRunResult r = Run({e, folder, empty, next});
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(B("described"), ReadFileBytes(OutFile("f")));
  EXPECT_EQ(Bytes{}, ReadFileBytes(OutFile("d/empty")));
  EXPECT_EQ(B("next"), ReadFileBytes(OutFile("g")));

  ResetHost();
  e.descriptor = ZipEntry::kDescriptorNoSignature;  // the walk lands 4 bytes off
  r = Run({e, next});
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{kBadHeader}, Boxes());
}

TEST_F(Extract, UnsupportedMethodLeavesAnEmptyFile) {
  ZipEntry e;
  e.name = "bz";
  e.method = 12;
  e.data = B("BZh91AY&SY");
  HostRunResult r = Run({e});
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"Unsupported compression method"}, Boxes());
  EXPECT_TRUE(FileExists(OutFile("bz")));
  EXPECT_TRUE(ReadFileBytes(OutFile("bz")).empty());
}

TEST_F(Extract, Passwords) {
  ZipEntry secret;
  secret.name = "s";
  secret.data = B("secret data");
  secret.password = "pass";
  ZipEntry described = secret;
  described.name = "d";
  described.descriptor = ZipEntry::kDescriptor;  // check byte from the time
  described.time = 0xAB00;
  ZipEntry empty;
  empty.name = "e";
  empty.password = "pass";  // 12 bytes: the header alone

  struct Case {
    const char *password;
    const char *box;
  } cases[] = {
      {nullptr, "No password specified"},
      {"wrong", "Incorrect password specified"},
      {"pass", nullptr},
  };
  for (const Case &c : cases) {
    ResetHost();
    HostRunResult r = Run(MakeZip({secret, described, empty}), FlagEncrypted, c.password);
    if (c.box) {
      EXPECT_EQ(Texts{c.box}, Boxes());
      EXPECT_EQ(2, r.abortCode);
      EXPECT_EQ(kExitPassword, r.exitCode);
    } else {
      EXPECT_TRUE(Boxes().empty());
      EXPECT_EQ(0, r.abortCode);
      EXPECT_EQ(kExitOk, r.exitCode);
      EXPECT_EQ(B("secret data"), ReadFileBytes(OutFile("s")));
      EXPECT_EQ(B("secret data"), ReadFileBytes(OutFile("d")));
      EXPECT_TRUE(ReadFileBytes(OutFile("e")).empty());
    }
  }
}

TEST_F(Extract, DeclinedEncryptedEntryIsSkippedWithoutAPassword) {
  ZipEntry secret;
  secret.name = "s";
  secret.data = B("secret data");
  secret.password = "pass";
  ZipEntry plain;
  plain.name = "p";
  plain.data = B("plain");
  keepOut = true;
  Shell("mkdir -p '" + Out() + "'");
  WriteFileBytes(OutFile("s"), B("old"));
  Host.answers = {IDNO};
  HostRunResult r = Run(MakeZip({secret, plain}), FlagEncrypted, nullptr);
  EXPECT_EQ(0, r.abortCode);
  EXPECT_EQ(1u, Boxes().size());  // the overwrite question only
  EXPECT_EQ(B("old"), ReadFileBytes(OutFile("s")));
  EXPECT_EQ(B("plain"), ReadFileBytes(OutFile("p")));
}

TEST_F(Extract, EncryptedEntryShorterThanItsHeaderIsDamaged) {
  ZipEntry e;
  e.name = "s";
  e.data = B("x");
  e.password = "pass";
  Bytes zip = MakeZip({e});
  PutU32(zip, 18, 5);  // compressed size below 12
  HostRunResult r = Run(zip, FlagEncrypted, "pass");
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{kBadHeader}, Boxes());
}

TEST_F(Extract, ReadsInPiecesNeverPastTheEntry) {
  ZipEntry big, exact;
  big.name = "big";
  big.data = Pattern(5000);
  exact.name = "exact";
  exact.data = Pattern(2048, 7);
  Host.recordReads = true;
  HostRunResult r = Run({big, exact});
  EXPECT_EQ(0, r.abortCode);
  std::vector<unsigned> reads = Host.readRequests;
  // Signature, fixed header, name, then the data: never past the entry.
  std::vector<unsigned> want = {4, 26, 3, 2048, 2048, 904, 4, 26, 5, 2048, 4};
  EXPECT_NE(reads.end(), std::search(reads.begin(), reads.end(), want.begin(), want.end()));
  EXPECT_EQ(Pattern(2048, 7), ReadFileBytes(OutFile("exact")));
}

TEST_F(Extract, WriteFailures) {
  ZipEntry e;
  e.name = "f";
  e.data = Pattern(3000);
  for (int shortWrite : {0, 1}) {
    ResetHost();
    (shortWrite ? Host.shortWriteCall : Host.failWriteCall) = 2;  // the final piece
    HostRunResult r = Run({e});
    EXPECT_EQ(2, r.abortCode);
    EXPECT_EQ(kExitCannotWrite, r.exitCode);
    EXPECT_EQ(Texts{"Error writing to " + WinOut() + "\\f.  Possible cause: disk full."}, Boxes());
  }
}

// A file that replaces one already there is written beside it and takes
// its place only when whole and verified: a replacement that fails, is
// damaged or is cancelled leaves the old file as it was, and no temporary
// file behind.  A temporary name already taken is passed over.
TEST_F(Extract, AnExistingFileIsNeverLost) {
  HWND dialog = (HWND)(uintptr_t)0x10000;
  MSG key = {};
  key.hwnd = dialog;
  key.message = WM_KEYDOWN;
  Bytes data = Pattern(5000);
  struct Case {
    const char *what;
    std::function<void(ZipEntry &)> setUp;
    int exitCode;
  } cases[] = {
      {"replaced", [](ZipEntry &) {}, 0},
      {"the disk full", [](ZipEntry &) { Host.failWriteCall = 2; }, kExitCannotWrite},
      {"a short write", [](ZipEntry &) { Host.shortWriteCall = 3; }, kExitCannotWrite},
      {"a CRC mismatch", [](ZipEntry &e) { e.crc = 1234; }, kExitDamaged},
      {"a damaged stream",
       [](ZipEntry &e) {
         e.method = 8;
         e.data = {0x07};
       },
       kExitDamaged},
      {"cancelled",
       [&](ZipEntry &) {
         Host.dialogWindow = dialog;
         MainDialogWindow = dialog;
         Host.queuedMessages.push_back(key);
         Host.answers.push_back(IDYES);
       },
       kExitCancelled},
      {"a file system without a replace: moved", [](ZipEntry &) { Host.failReplace = true; }, 0},
      {"neither the replace nor the move",
       [](ZipEntry &) {
         Host.failReplace = true;
         Host.failMove = true;
       },
       kExitCannotWrite},
      // A Deflate stream is never empty: no data is damage, not an empty
      // file, also where the data is only a cipher's header or an AES
      // salt, verifier and code.
      {"a Deflate entry without data",
       [](ZipEntry &e) {
         e.method = 8;
         e.data = {};
       },
       kExitDamaged},
      {"a traditional Deflate entry of its header alone",
       [](ZipEntry &e) {
         e.method = 8;
         e.data = {};
         e.password = "pw";
       },
       kExitDamaged},
      {"an AES Deflate entry of salt, verifier and code alone",
       [](ZipEntry &e) {
         e.method = 8;
         e.data = {};
         e.password = "pw";
         e.aesStrength = 3;
       },
       kExitDamaged},
      // Streamed: the header leaves CRC and sizes to the descriptor, so
      // where the data ends is not known: refused before anything is made.
      {"a streamed Deflate entry",
       [](ZipEntry &e) {
         e.method = 8;
         e.crc = Crc32(e.data.data(), e.data.size());
         e.uncompressedSize = (int64_t)e.data.size();
         e.data = RawDeflate(e.data, 6);
         e.descriptor = ZipEntry::kDescriptor;
         e.streamed = true;
       },
       kExitDamaged},
      {"a streamed stored entry",
       [](ZipEntry &e) {
         e.descriptor = ZipEntry::kDescriptor;
         e.streamed = true;
       },
       kExitDamaged},
  };
  keepOut = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
    WriteFileBytes(OutFile("f"), B("the old file"));
    WriteFileBytes(OutFile("~sfx0000.tmp"), B("someone else's"));
    ZipEntry e;
    e.name = "f";
    e.data = data;
    c.setUp(e);
    HostRunResult r = Run(MakeZip({e}), 0, e.password, true);
    MainDialogWindow = nullptr;
    EXPECT_EQ(c.exitCode, r.exitCode);
    std::map<std::string, std::string> expected = {
        {"f", c.exitCode ? "the old file" : std::string(data.begin(), data.end())},
        {"~sfx0000.tmp", "someone else's"}};
    EXPECT_EQ(expected, ReadTree(Out()));
    if (!c.exitCode) {
      EXPECT_EQ(1735732800, ModificationTime(OutFile("f")));  // the entry's time
    }
  }
}

// A replacement keeps what the old file had beyond its data: its hidden
// and system attributes, its security (on the host its permissions) and
// its streams, but for the Mark of the Web the program gives every file
// it writes, which the replacement carries itself.
TEST_F(Extract, AReplacementKeepsWhatTheOldFileHad) {
  const std::string kZone = ":Zone.Identifier";
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "from a program with the mark" : "from a program without it");
    ResetHost();
    Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
    WriteFileBytes(OutFile("f"), B("the old file"));
    WriteFileBytes(OutFile("f:Extra"), B("the old file's stream"));
    WriteFileBytes(OutFile("f" + kZone), B("[ZoneTransfer]\r\nZoneId=2\r\n"));
    Shell("chmod 640 '" + OutFile("f") + "'");
    ASSERT_TRUE(HostSetAttributes(OutFile("f"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ZipEntry e;
    e.name = "f";
    e.data = B("the new file");
    FakeSfx sfx;
    sfx.zip = MakeZip({e});
    WriteFileBytes(dir / "a.exe", sfx.Build());
    Shell("rm -f '" + (dir / "a.exe") + kZone + "'");
    if (marked) WriteFileBytes(dir / "a.exe" + kZone, B("[ZoneTransfer]\r\nZoneId=3\r\n"));
    HostRunResult r = RunHostExtraction(dir / "a.exe", WinOut(), true, nullptr);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(
        (std::map<std::string, std::string>{{"f", "the new file"},
                                            {"f:Extra", "the old file's stream"},
                                            {"f" + kZone, std::string("[ZoneTransfer]\r\nZoneId=") +
                                                              (marked ? "3" : "2") + "\r\n"}}),
        ReadTree(Out()));
    WIN32_FIND_DATAW found;
    std::string path = WinOut() + "\\f";
    HANDLE search = FindFirstFileW(std::u16string(path.begin(), path.end()).c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
              found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    struct stat st;
    ASSERT_EQ(0, stat(OutFile("f").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(1735732800, ModificationTime(OutFile("f")));  // the entry's time
  }
}

// What cannot be replaced, a read-only file or a folder, is refused before
// a byte of the entry is written and with nothing made beside it: the run
// ends as a replacement refused at the end did.
TEST_F(Extract, WhatCannotBeReplacedIsRefusedBeforeWriting) {
  struct Case {
    const char *what;
    const char *name;
    int aesStrength;
  } cases[] = {
      {"a read-only file", "f", 0},
      {"a read-only file, from an AES entry", "f", 3},
      {"a folder", "d", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "/d'");
    WriteFileBytes(OutFile("f"), B("the old file"));
    Shell("chmod a-w '" + OutFile("f") + "'");
    ZipEntry e;
    e.name = c.name;
    e.data = Pattern(5000);
    if (c.aesStrength) {
      e.password = "pw";
      e.aesStrength = c.aesStrength;
      e.crc = 0;
    }
    std::vector<std::string> made;
    Host.onCreate = [&](const char *path, bool) { made.push_back(path); };
    keepOut = true;
    HostRunResult r = Run(MakeZip({e}), c.aesStrength ? (uint32_t)FlagEncrypted : 0u, "pw", true);
    keepOut = false;
    EXPECT_EQ(kExitCannotWrite, r.exitCode);
    EXPECT_EQ(Texts{"Can't create output file: " + WinOut() + "\\" + c.name}, Boxes());
    EXPECT_EQ(0u, Host.writeCalls);
    for (const std::string &path : made) EXPECT_EQ(WinOut() + "\\" + c.name, path);  // tried as new
    EXPECT_EQ((std::map<std::string, std::string>{{"d/", ""}, {"f", "the old file"}}),
              ReadTree(Out()));
  }
}

TEST_F(Extract, FileTimeClamps) {
  struct Case {
    uint16_t time, date;
    int64_t expected;  // seconds since 1970, UTC
  } cases[] = {
      {0x001E, 0x5A21, 1735689600 + 58},                            // 60 s becomes 58 s
      {0x0F00 | 0xC000, 0x5A21, 1735689600 + 23 * 3600 + 56 * 60},  // hour 24 -> 23
      {0x0000, 0x5BA1, 1764547200},  // month 13 -> December (2025-12-01)
      {0x0000, 0x5A20, 1735689600},  // day 0 -> the 1st
      {0x0000, 0x5A00, 1735689600},  // month 0, day 0 -> 1 January
  };
  for (const Case &c : cases) {
    ResetHost();
    ZipEntry e;
    e.name = "t";
    e.data = B("t");
    e.time = c.time;
    e.date = c.date;
    EXPECT_EQ(0, Run({e}).abortCode);
    EXPECT_EQ(c.expected, ModificationTime(OutFile("t"))) << std::hex << c.time << " " << c.date;
  }
}

TEST_F(Extract, FolderCreationRules) {
  ZipEntry e;
  e.name = "a//b.txt";  // an empty component cannot be created
  e.data = B("x");
  HostRunResult r = Run({e});
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"Could not create \"" + WinOut() + "\\a\\\" - unzip operation cancelled."},
            Boxes());

  ResetHost();
  e.name = "b.txt";
  FakeSfx sfx;
  sfx.zip = MakeZip({e});
  WriteFileBytes(dir / "a.exe", sfx.Build());
  r = RunHostExtraction(dir / "a.exe", "Q:\\x", false, nullptr);
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"Drive Q is not a valid drive, unzip operation cancelled."}, Boxes());

  // A UNC destination: the server and share are never created.
  ResetHost();
  r = RunHostExtraction(dir / "a.exe", "\\\\server\\share\\dir", false, nullptr);
  ASSERT_FALSE(Host.createdFolders.empty());
  EXPECT_EQ("\\\\server\\share\\dir", Host.createdFolders[0]);

  // Under an existing drive root the bare drive is never created.
  ResetHost();
  r = RunHostExtraction(dir / "a.exe", WinOut(), false, nullptr);
  EXPECT_EQ(0, r.abortCode);
  for (const std::string &folder : Host.createdFolders) EXPECT_NE("Z:", folder);
  EXPECT_EQ(B("x"), ReadFileBytes(OutFile("b.txt")));
}

// A folder made or found is not looked for again in the same run: entries
// in one folder cost no search of the folders above them.  A new run looks
// again (the user may have removed them in between), and a folder left for
// another one and come back to is looked for again.
TEST_F(Extract, FoldersAreLookedForOncePerRun) {
  std::vector<ZipEntry> entries(5);
  const char *names[] = {"a/b/1", "a/b/2", "a/b/c/3", "d/4", "a/b/5"};
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = names[i];
    entries[i].data = B(names[i]);
  }
  for (int run = 0; run < 2; ++run) {
    ResetHost();
    HostRunResult r = Run(MakeZip(entries), 0, nullptr, true);  // no overwrite questions
    EXPECT_EQ(0, r.abortCode);
    EXPECT_EQ(5u, r.filesUnzipped);
    // The destination and each folder above it but the drive; a, a/b;
    // a/b/c; d; then a and a/b again.
    std::string out = WinOut();
    unsigned above = (unsigned)std::count(out.begin(), out.end(), '\\');
    EXPECT_EQ(above + 6, Host.findCalls) << run;
    EXPECT_EQ((Texts{WinOut(), WinOut() + "\\a", WinOut() + "\\a\\b", WinOut() + "\\a\\b\\c",
                     WinOut() + "\\d"}),
              Host.createdFolders)
        << run;
  }
}

TEST_F(Extract, AbortPolling) {
  HWND dialog = (HWND)(uintptr_t)0x10000;
  auto message = [](HWND window, UINT id, LPARAM lParam) {
    MSG m = {};
    m.hwnd = window;
    m.message = id;
    m.lParam = lParam;
    return m;
  };
  ZipEntry e;
  e.name = "f";
  e.data = Pattern(5000);
  struct Case {
    const char *what;
    std::vector<MSG> queue;
    std::vector<int> answers;
    int abortCode;
    size_t boxes, dispatched;
  } cases[] = {
      {"paint is dispatched, moves set the cursor",
       {message(dialog, WM_PAINT, 0), message(dialog, WM_MOUSEMOVE, 0)},
       {},
       0,
       0,
       1},
      {"plain characters are dropped", {message(dialog, WM_CHAR, 0x41)}, {}, 0, 0, 0},
      {"a key in another window is dropped", {message((HWND)0x999, WM_KEYDOWN, 0)}, {}, 0, 0, 0},
      {"a key in a control asks; No goes on",
       {message(GetDlgItem(dialog, 106), WM_KEYDOWN, 0)},
       {IDNO},
       0,
       1,
       0},
      {"a repeated character asks; Yes ends",
       {message(dialog, WM_CHAR, (LPARAM)0x80000000u)},
       {IDYES},
       2,
       1,
       0},
  };
  for (const Case &c : cases) {
    ResetHost();
    Host.dialogWindow = dialog;
    MainDialogWindow = dialog;
    Host.queuedMessages.assign(c.queue.begin(), c.queue.end());
    Host.answers.assign(c.answers.begin(), c.answers.end());
    HostRunResult r = Run({e});
    EXPECT_EQ(c.abortCode, r.abortCode) << c.what;
    EXPECT_EQ(c.boxes, Boxes().size()) << c.what;
    EXPECT_EQ(c.dispatched, Host.dispatched.size()) << c.what;
    if (c.boxes) {
      EXPECT_EQ("Abort unzip operation?", Boxes()[0]);
      EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), Host.messageBoxes[0].style);
      EXPECT_EQ(dialog, Host.messageBoxes[0].owner);
    }
    // An aborted run leaves the partly written file.
    EXPECT_EQ(c.abortCode ? 2048u : 5000u, ReadFileBytes(OutFile("f")).size()) << c.what;
  }
}

TEST_F(Extract, ShortReadsNameTheirSite) {
  ZipEntry e;
  e.name = "f";
  e.data = Pattern(3000);
  Bytes zip = MakeZip({e});
  FakeSfx sfx;
  sfx.zip = zip;
  sfx.selfCrc = false;
  size_t at;
  Bytes image = sfx.Build(&at);
  PutU32(image, at + 20, 0);  // no end-record test: the file is cut below
  uint32_t zipAt = ReadU32(&image[at + 12]);
  struct Case {
    size_t keep;  // bytes of the Zip kept
    int code;
  } cases[] = {
      {2, 9}, {4 + 10, 4}, {30 + 0, 1}, {31 + 100, 2}, {31 + 3000, 9},
  };
  for (const Case &c : cases) {
    ResetHost();
    Bytes cut(image.begin(), image.begin() + zipAt + c.keep);
    WriteFileBytes(dir / "a.exe", cut);
    HostRunResult r = RunHostExtraction(dir / "a.exe", WinOut(), true, nullptr);
    EXPECT_EQ(2, r.abortCode) << c.keep;
    EXPECT_EQ(Texts{"Error reading " + ProgramPathFor(dir / "a.exe") +
                    ".  Possible cause: bad disk or file transfer error. <" +
                    std::to_string(c.code) + ">"},
              Boxes())
        << c.keep;
  }
}

// Cut anywhere, an archive ends its run with a message: never a crash,
// never a file outside the destination.
TEST_F(Extract, TruncationSweep) {
  std::vector<ZipEntry> entries(4);
  entries[0].name = "d/";
  entries[1].name = "d/a";
  entries[1].data = Pattern(2500);
  entries[2].name = "d/s";
  entries[2].data = B("encrypted");
  entries[2].password = "pw";
  entries[3].name = "z";
  entries[3].data = B("last");
  entries[3].descriptor = ZipEntry::kDescriptor;
  ZipOptions options;
  options.comment = "comment";
  FakeSfx sfx;
  sfx.zip = MakeZip(entries, options);
  sfx.selfCrc = false;
  size_t at;
  Bytes image = sfx.Build(&at);
  uint32_t endRecordAt = ReadU32(&image[at + 20]);
  PutU32(image, at + 20, 0);
  uint32_t zipAt = ReadU32(&image[at + 12]);
  // Up to the end record's fixed part: a cut comment is passed over unread.
  for (size_t end = zipAt; end < endRecordAt + 22; end += 3) {
    ResetHost();
    WriteFileBytes(dir / "a.exe", Bytes(image.begin(), image.begin() + end));
    HostRunResult r = RunHostExtraction(dir / "a.exe", WinOut(), true, "pw");
    EXPECT_EQ(2, r.abortCode) << end;
    EXPECT_EQ(1u, Boxes().size()) << end;
  }
  std::map<std::string, std::string> around = ReadTree(dir.path());
  for (const auto &item : around)
    EXPECT_TRUE(item.first == "a.exe" || item.first.compare(0, 4, "out/") == 0) << item.first;
}

}  // namespace

namespace {

// A small tree of real-looking files with even-second times.
void MakeSourceTree(const std::string &root) {
  Shell("mkdir -p '" + root + "/sub/deeper' '" + root + "/empty'");
  WriteFileBytes(root + "/a.txt", B("The quick brown fox jumps over the lazy dog.\n"));
  WriteFileBytes(root + "/sub/b.bin", Pattern(70000));
  WriteFileBytes(root + "/sub/deeper/c.txt", Bytes());
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i * 7919 % 1000) + " of a text file\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  WriteFileBytes(root + "/sub/text.log", text);
  Shell("cd '" + root + "' && touch -d '2021-06-15 10:20:30' a.txt sub/b.bin && " +
        "touch -d '1999-12-31 23:59:58' sub/deeper/c.txt sub/text.log");
}

struct Encoder {
  const char *name;
  const char *command;  // run in the source folder; writes ../x.zip
  const char *password;
};

}  // namespace

TEST_F(Extract, ArchivesFromRealEncoders) {
  const Encoder encoders[] = {
      {"zip -0", "zip -q -r -X -0 ../x.zip .", nullptr},
      {"zip -0 -e", "zip -q -r -X -0 -P s3cret ../x.zip .", "s3cret"},
      {"zip -1", "zip -q -r -X -1 ../x.zip .", nullptr},
      {"zip -6", "zip -q -r -X -6 ../x.zip .", nullptr},
      {"zip -9 -e", "zip -q -r -X -9 -P s3cret ../x.zip .", "s3cret"},
      {"python zipfile deflated",
       "python3 -c \"import zipfile,os\n"
       "with zipfile.ZipFile('../x.zip','w',zipfile.ZIP_DEFLATED,compresslevel=9) as z:\n"
       " for d,ds,fs in sorted(os.walk('.')):\n"
       "  for n in sorted(fs): z.write(os.path.join(d,n)[2:])\"",
       nullptr},
      {"7-Zip deflate -mx9", "7zz a -bd -bb0 -tzip -mx9 ../x.zip . > /dev/null", nullptr},
      {"7-Zip deflate ZipCrypto",
       "7zz a -bd -bb0 -tzip -mx5 -mem=ZipCrypto -pp4ss ../x.zip . > /dev/null", "p4ss"},
      {"python zipfile stored",
       "python3 -c \"import zipfile,os\n"
       "with zipfile.ZipFile('../x.zip','w') as z:\n"
       " for d,ds,fs in sorted(os.walk('.')):\n"
       "  for n in sorted(ds): z.write(os.path.join(d,n)[2:]+'/')\n"
       "  for n in sorted(fs): z.write(os.path.join(d,n)[2:])\"",
       nullptr},
      {"7-Zip stored", "7zz a -bd -bb0 -tzip -mx0 ../x.zip . > /dev/null", nullptr},
      {"7-Zip ZipCrypto", "7zz a -bd -bb0 -tzip -mx0 -mem=ZipCrypto -pp4ss ../x.zip . > /dev/null",
       "p4ss"},
  };
  std::string source = dir / "src";
  MakeSourceTree(source);
  std::map<std::string, std::string> expected = ReadTree(source);
  for (const Encoder &e : encoders) {
    ResetHost();
    Shell("rm -f '" + (dir / "x.zip") + "'");
    if (!Shell("cd '" + source + "' && " + e.command)) continue;
    Bytes zip = ReadFileBytes(dir / "x.zip");
    HostRunResult r = Run(zip, e.password ? (uint32_t)FlagEncrypted : 0, e.password);
    EXPECT_EQ(0, r.abortCode) << e.name;
    EXPECT_TRUE(Boxes().empty()) << e.name << ": " << (Boxes().empty() ? "" : Boxes()[0]);
    std::map<std::string, std::string> got = ReadTree(Out());
    got.erase("empty/");  // not every tool stores empty folders
    std::map<std::string, std::string> want = expected;
    want.erase("empty/");
    EXPECT_TRUE(want == got) << e.name;
    EXPECT_EQ(1623752430, ModificationTime(OutFile("sub/b.bin"))) << e.name;
    EXPECT_EQ(946684798, ModificationTime(OutFile("sub/deeper/c.txt"))) << e.name;
  }
}

// Archives whose local headers leave the CRC and sizes to a data
// descriptor (streamed output) are completed by the builder.
TEST_F(Extract, StreamedArchivesThroughTheBuilder) {
  const Encoder encoders[] = {
      {"zip to a pipe", "zip -q -r -X -6 - . | cat > ../x.zip", nullptr},
      {"bsdtar", "bsdtar --format zip -cf ../x.zip *", nullptr},
      {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf ../x.zip *",
       nullptr},
  };
  std::string source = dir / "src";
  MakeSourceTree(source);
  std::map<std::string, std::string> expected = ReadTree(source);
  expected.erase("empty/");
  for (const Encoder &e : encoders) {
    ResetHost();
    Shell("rm -rf '" + Out() + "' '" + (dir / "x.zip") + "'");
    if (!Shell("cd '" + source + "' && " + e.command)) continue;
    if (!Shell(std::string(MKSFX_PATH) + " -q -o '" + (dir / "x.exe") + "' '" + (dir / "x.zip") +
               "'"))
      continue;
    HostRunResult r = RunHostExtraction(dir / "x.exe", WinOut(), false, nullptr);
    EXPECT_EQ(0, r.abortCode) << e.name;
    EXPECT_TRUE(Boxes().empty()) << e.name << ": " << (Boxes().empty() ? "" : Boxes()[0]);
    std::map<std::string, std::string> got = ReadTree(Out());
    got.erase("empty/");
    EXPECT_TRUE(expected == got) << e.name;
    EXPECT_EQ(1623752430, ModificationTime(OutFile("sub/b.bin"))) << e.name;
  }
}

// The builder refuses other methods, so this archive is wrapped directly.
TEST_F(Extract, Bzip2EntryIsUnsupported) {
  Bytes text;
  for (int i = 0; i < 200; ++i) {
    std::string line = "bzip2 line " + std::to_string(i) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  WriteFileBytes(dir / "b.txt", text);
  if (!Shell("cd '" + dir.path() + "' && zip -q -Z bzip2 x.zip b.txt")) return;
  HostRunResult r = Run(ReadFileBytes(dir / "x.zip"));
  EXPECT_EQ(2, r.abortCode);
  EXPECT_EQ(Texts{"Unsupported compression method"}, Boxes());
}
