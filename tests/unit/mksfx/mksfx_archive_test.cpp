// The builder, run as users run it: folders and Zip files from other tools
// become self-extractors that the Zip tools on the machine and the
// program's own start-up accept; what the self-extractor cannot extract is
// refused without leaving a file behind.  Every level on any number of
// threads gives the same files back, and a fixed time the same bytes.
#include <fcntl.h>
#include <signal.h>
#include <utime.h>

#include "tests/unit/mksfx/mksfx_test_support.h"

namespace mksfx_test {
namespace {

TEST_F(Mksfx_, FolderBecomesASelfExtractorThatZipToolsAndStartupAccept) {
  Result r = Mksfx("-q --info 'About this' --title T -o " + Quote(dir / "out.exe") + " " +
                   Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("", r.out + r.err);

  Result unzip = Shell("unzip -t " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, unzip.code) << unzip.out;
  EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out << unzip.err;
  // 7-Zip sees the program first (the archive is its last section); as a
  // Zip file it tests every entry.
  for (const char *type : {"", "-tzip "}) {
    Result sz = Shell(std::string("7zz t ") + type + Quote(dir / "out.exe"));
    EXPECT_EQ(0, sz.code) << sz.out;
    EXPECT_FALSE(HasWarning(sz.out + sz.err)) << sz.out << sz.err;
  }
  Result sz = Shell("7zz t -tzip " + Quote(dir / "out.exe"));
  EXPECT_NE(std::string::npos, sz.out.find("Files: 4")) << sz.out;
  EXPECT_NE(std::string::npos, sz.out.find("Folders: 3")) << sz.out;

  // Entries: folders with their slash, in name order, Deflate where it
  // pays, stored where it does not.
  Result py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():"
      " print(i.filename, i.compress_type)\" " +
      Quote(dir / "out.exe"));
  EXPECT_EQ(
      "a.txt 0\nempty.txt 0\nempty/ 0\nsub/ 0\nsub/deeper/ 0\nsub/deeper/lines.txt 8\n"
      "sub/noise.bin 0\n",
      py.out)
      << py.err;

  Bytes file = ReadFileBytes(dir / "out.exe");
  size_t recordAt = 0;
  Record rec = RecordOf(file, &recordAt);
  uint32_t pe = U32(file, 60);
  EXPECT_EQ(U32(file, pe + 24 + 16), rec.EntryPoint);
  EXPECT_EQ(0xFFFF, rec.Complete);
  EXPECT_EQ(8u, rec.Reserved44);
  EXPECT_EQ(0x28u | FlagCrcSkipHeaders | FlagTitle, rec.Flags);
  EXPECT_EQ(SampleTotal(dir / "in"), rec.TotalSize);
  std::string text("\0\0\0T\0About this\0", 16);
  ASSERT_EQ(text.size(), rec.ZipOffset - rec.TextOffset);
  EXPECT_EQ(0, memcmp(text.data(), &file[rec.TextOffset], text.size()));
  EXPECT_EQ(0x04034B50u, U32(file, rec.ZipOffset));
  EXPECT_EQ(0x06054B50u, U32(file, rec.EndRecordOffset));
  // The archive ends the file; its comment is the zeros that end it on a
  // file alignment boundary (512 bytes).
  uint16_t commentLength = U16(file, rec.EndRecordOffset + 20);
  EXPECT_EQ(file.size(), rec.EndRecordOffset + 22u + commentLength);
  EXPECT_LT(commentLength, 512);
  EXPECT_EQ(0u, file.size() % 512);
  EXPECT_EQ(Bytes(commentLength, 0), Bytes(file.end() - commentLength, file.end()));
  EXPECT_EQ(ExpectedSelfCrc(file, recordAt, rec), rec.SelfCrc);

  // The archive section: last, from the text block to the end of the file,
  // small in memory.
  uint16_t sections = U16(file, pe + 6);
  size_t last = pe + 24 + U16(file, pe + 20) + 40 * (sections - 1);
  EXPECT_EQ(0, memcmp(&file[last], "_quarvo_", 8));
  EXPECT_EQ(0x1000u, U32(file, last + 8));
  EXPECT_EQ(rec.TextOffset, U32(file, last + 20));
  EXPECT_EQ(0u, rec.TextOffset % U32(file, pe + 24 + 36));
  EXPECT_EQ(file.size() - rec.TextOffset, U32(file, last + 16));
  EXPECT_EQ(U32(file, last + 12) + 0x1000, U32(file, pe + 24 + 56));  // SizeOfImage

  std::vector<HostMessageBox> boxes = StartWithInfo(dir / "out.exe");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("About this", boxes[0].text);

  Result test = Mksfx("--test " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, test.code) << test.err;
  Result list = Mksfx("--list " + Quote(dir / "out.exe"));
  EXPECT_EQ(0, list.code) << list.err;
  for (const char *shown : {"sub/deeper/lines.txt", "\"About this\"", "skip-headers", "title"})
    EXPECT_NE(std::string::npos, list.out.find(shown)) << shown << "\n" << list.out;
}

TEST_F(Mksfx_, ZipFilesFromOtherToolsAreCopiedEntryByEntry) {
  std::string in = Quote(dir / "in");
  ASSERT_EQ(0, Shell("cd " + in + " && zip -qr ../info.zip .").code);
  ASSERT_EQ(0, Shell("cd " + in + " && 7zz a -bso0 -bd ../7z.zip .").code);
  // Python, to a file and to a stream (data descriptors with signature).
  ASSERT_EQ(0, Shell("cd " + Quote(dir.path()) +
                     " && python3 -c \"import zipfile,io,os\n"
                     "class S(io.RawIOBase):\n"
                     "  def __init__(s,f): s.f=f\n"
                     "  def writable(s): return True\n"
                     "  def write(s,b): return s.f.write(b)\n"
                     "for name,stream in (('py.zip',0),('pystream.zip',1)):\n"
                     "  f=open(name,'wb')\n"
                     "  z=zipfile.ZipFile(S(f) if stream else f,'w',zipfile.ZIP_DEFLATED)\n"
                     "  for root,ds,fs in sorted(os.walk('in')):\n"
                     "    for n in sorted(fs):\n"
                     "      p=os.path.join(root,n); z.write(p,os.path.relpath(p,'in'))\n"
                     "  z.comment=b'made by python'; z.close(); f.close()\"")
                   .code);
  const char *const inputs[] = {"info.zip", "7z.zip", "py.zip", "pystream.zip"};
  for (const char *name : inputs) {
    SCOPED_TRACE(name);
    std::string out = dir / (std::string(name) + ".exe");
    Result r = Mksfx("-q -o " + Quote(out) + " " + Quote(dir / name));
    ASSERT_EQ(0, r.code) << r.err;
    Result unzip = Shell("unzip -t " + Quote(out));
    EXPECT_EQ(0, unzip.code) << unzip.out;
    EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out;
    Result sz = Shell("7zz t -tzip " + Quote(out));
    EXPECT_EQ(0, sz.code) << sz.out;
    EXPECT_FALSE(HasWarning(sz.out + sz.err)) << sz.out;
    EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
    // The same entries with the same data, CRCs and sizes; the comment kept
    // (zeros after it end the file on a 512-byte boundary).
    std::string describe =
        "python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1]); print(z.comment.rstrip(b'\\\\0'))\n"
        "for i in z.infolist(): print(i.filename,i.CRC,i.compress_size,i.file_size,"
        "i.compress_type,i.date_time,z.read(i)==open(sys.argv[2]+'/'+i.filename,'rb').read()"
        " if not i.is_dir() else '')\" ";
    Result before = Shell(describe + Quote(dir / name) + " " + in);
    Result after = Shell(describe + Quote(out) + " " + in);
    EXPECT_EQ(before.out, after.out) << after.err;
    EXPECT_EQ(std::string::npos, after.out.find("False"));
    EXPECT_EQ(0u, ReadFileBytes(out).size() % 512);
    Record rec = RecordOf(ReadFileBytes(out));
    EXPECT_EQ(SampleTotal(dir / "in"), rec.TotalSize);
    EXPECT_EQ(1u, StartWithInfo(out).size());
  }
}

TEST_F(Mksfx_, RefusesWhatTheSelfExtractorCannotExtractAndLeavesNoFile) {
  struct Case {
    const char *what;
    Bytes zip;  // the input when not empty, else the sample folder
    std::string options;
    int code;
    const char *message;
  };
  std::string longName(201, 'n');
  WriteFileBytes(dir / "roomless.exe", SyntheticStub(false));
  std::vector<Case> cases = {
      {"method 12", RawZip({{"a.txt", "abc", 12}}), "", 3, "compression method 12"},
      {"long name", RawZip({{longName}}), "", 3, "longer than 200 bytes"},
      {"name of 200 bytes is fine, ':' is not", RawZip({{std::string(199, 'n') + ":"}}), "", 3,
       "':'"},
      {"descriptor without signature", RawZip({{"d.txt", "abc", 0, 8, false}}), "", 3,
       "without its signature"},
      {"AES", RawZip({{"a.txt", "abcdefghijklmnop", 99, 1}}), "", 3, "AES"},
      {"strong encryption", RawZip({{"a.txt", "abcdefghijklmnop", 0, 0x41}}), "", 3,
       "strong encryption"},
      {"parent folder", RawZip({{"../evil.txt"}}), "", 3, "'..'"},
      {"not a Zip file", Bytes(100, 'x'), "", 3, "not a Zip file"},
      {"texts over 1256 bytes", {}, "--notice " + std::string(1300, 'x'), 3, "1256"},
      {"title over 64", {}, "--title " + std::string(65, 't'), 3, "--title"},
      {"stub without room", {}, "--stub " + Quote(dir / "roomless.exe"), 4, "no room"},
      {"stub missing", {}, "--stub " + Quote(dir / "nothing.exe"), 4, "nothing.exe"},
      {"texts with --no-text", {}, "--no-text --info x", 2, "--no-text"},
      {"unknown option", {}, "--bogus", 2, "--bogus"},
      {"password without --encrypt", {}, "--password-stdin", 2, "--encrypt"},
      {"no terminal for the password", {}, "--encrypt", 2, "no terminal"},
  };
  // Zip64: Python marks the local header so.
  ASSERT_EQ(0, Shell("cd " + Quote(dir.path()) +
                     " && python3 -c \"import zipfile\n"
                     "with zipfile.ZipFile('z64.zip','w') as z:\n"
                     "  with z.open('a.txt','w',force_zip64=True) as f: f.write(b'abc')\"")
                   .code);
  cases.push_back({"Zip64", ReadFileBytes(dir / "z64.zip"), "", 3, "Zip64"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir outDir;
    std::string input = dir / "in";
    if (!c.zip.empty()) {
      input = dir / "input.zip";
      WriteFileBytes(input, c.zip);
    }
    Result r = Mksfx(c.options + " -o " + Quote(outDir / "out.exe") + " " + Quote(input));
    EXPECT_EQ(c.code, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_TRUE(FilesIn(outDir.path()).empty());
  }
  // A name in a folder that Windows would refuse.
  WriteText(dir / "in/sub/a:b", "x");
  TempDir outDir;
  Result r = Mksfx("-o " + Quote(outDir / "out.exe") + " " + Quote(dir / "in"));
  EXPECT_EQ(3, r.code);
  EXPECT_TRUE(FilesIn(outDir.path()).empty());
}

// A Zip file's entries are decoded and set against their headers before
// anything is written: a damaged one is refused (exit 3), naming it, and
// no file is left, for a single file and for a spanned set.  An encrypted
// entry cannot be decoded without the password: its sizes are checked.
TEST_F(Mksfx_, DamagedZipEntriesAreRefusedNamingThemAndLeaveNoFile) {
  const std::string text = "words to be checked\n";
  const int64_t crc = Crc32((const uint8_t *)text.data(), text.size());
  const int64_t size = (int64_t)text.size();
  const std::string deflate = StoredBlockDeflate(text);
  std::string badLengths = deflate;
  badLengths[3] ^= 1;  // the block's length and its complement disagree
  const std::string cipherHeader(12, 'k');
  struct Case {
    const char *what;
    RawEntry entry;       // between two good entries
    const char *message;  // in the error; null: taken
    std::string options;
  } cases[] = {
      {"stored, CRC", {"d.txt", text, 0, 0, true, -1, crc ^ 1}, "CRC mismatch", ""},
      {"stored, size", {"d.txt", text, 0, 0, true, size + 1, crc}, "size differs", ""},
      {"Deflate, good", {"d.txt", deflate, 8, 0, true, size, crc}, nullptr, ""},
      {"Deflate without data: empty, as the program takes it", {"d.txt", "", 8}, nullptr, ""},
      {"Deflate, damaged",
       {"d.txt", badLengths, 8, 0, true, size, crc},
       "Deflate data is damaged",
       ""},
      {"Deflate, cut short",
       {"d.txt", deflate.substr(0, deflate.size() - 1), 8, 0, true, size, crc},
       "cut short",
       ""},
      {"Deflate, data after the stream",
       {"d.txt", deflate + "x", 8, 0, true, size, crc},
       "ends before the entry does",
       ""},
      {"Deflate, more than the size",
       {"d.txt", deflate, 8, 0, true, size - 1, crc},
       "size differs",
       ""},
      {"Deflate, less than the size",
       {"d.txt", deflate, 8, 0, true, size + 1, crc},
       "size differs",
       ""},
      {"Deflate, CRC", {"d.txt", deflate, 8, 0, true, size, crc ^ 1}, "CRC mismatch", ""},
      {"Deflate with a data descriptor, CRC",
       {"d.txt", deflate, 8, 8, true, size, crc ^ 1},
       "CRC mismatch",
       ""},
      {"encrypted, stored, sizes agree",
       {"d.txt", cipherHeader + text, 0, 1, true, size},
       nullptr,
       ""},
      {"encrypted, stored, sizes disagree",
       {"d.txt", cipherHeader + text, 0, 1, true, size + 1},
       "with the cipher header",
       ""},
      {"encrypted, Deflate: not decrypted",
       {"d.txt", std::string(40, 'z'), 8, 1, true, 1000},
       nullptr,
       ""},
      {"spanned set, CRC",
       {"d.txt", text, 0, 0, true, -1, crc ^ 1},
       "CRC mismatch",
       "--volume-size floppy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work, outDir;
    WriteFileBytes(work / "input.zip", RawZip({{"first.txt"}, c.entry, {"last.txt"}}));
    Result r = Mksfx("-q " + c.options + " -o " + Quote(outDir / "out.exe") + " " +
                     Quote(work / "input.zip"));
    if (!c.message) {
      EXPECT_EQ(0, r.code) << r.err;
      continue;
    }
    EXPECT_EQ(3, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("entry \"d.txt\" is damaged")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_TRUE(FilesIn(outDir.path()).empty());
  }
}

// The entries are checked on every thread; damage is reported as the
// first damaged entry in the archive's order, whichever thread found what.
TEST_F(Mksfx_, TheFirstDamagedEntryIsReportedOnAnyNumberOfThreads) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 64; ++i) {
    entries.push_back({"f" + std::to_string(i) + ".txt", std::string(1000 + i, 'a' + i % 26)});
    if (i == 40 || i == 50) entries.back().crc = 0;
  }
  WriteFileBytes(dir / "input.zip", RawZip(entries));
  for (const char *threads : {"1", "2", "7"}) {
    SCOPED_TRACE(threads);
    Result r = Mksfx("-q --threads " + std::string(threads) + " -o " + Quote(dir / "out.exe") +
                     " " + Quote(dir / "input.zip"));
    EXPECT_EQ(3, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("entry \"f40.txt\" is damaged")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("f50")) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.exe"));
  }
}

// A build killed where it cannot clean up leaves its unfinished output
// under a name that says what it is.  The file size limit's signal kills
// it here at a known point: mksfx leaves that signal at its default, which
// ends the process as SIGKILL would.
TEST_F(Mksfx_, KilledBuildLeavesOnlyAFileNamedPartial) {
  TempDir outDir;
  Result r = Shell("ulimit -f 8; exec " + std::string(MKSFX_PATH) + " -q -o " +
                   Quote(outDir / "setup.exe") + " " + Quote(dir / "in"));
  EXPECT_NE(0, r.code);
  std::set<std::string> left = FilesIn(outDir.path());
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(0u, left.begin()->find(".mksfx-partial-setup.exe.")) << *left.begin();
}

// Ctrl-C or SIGTERM during a build removes the unfinished output, and mksfx
// ends by that signal (the shell reports 130 or 143).  The build is held
// while its output exists: its standard error is a terminal whose output
// is stopped (XOFF), so that it waits in drawing its progress bar.
TEST_F(Mksfx_, InterruptedBuildRemovesItsOutput) {
  WriteFileBytes(dir / "in/zeros.bin", Bytes(9 << 20));  // a bar from 8 MiB
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    TempDir outDir;
    std::string out = outDir / "setup.exe", in = dir / "in";
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_LE(0, terminal);
    ASSERT_EQ(0, grantpt(terminal));
    ASSERT_EQ(0, unlockpt(terminal));
    int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_LE(0, side);
    ASSERT_EQ(1, write(terminal, "\x13", 1));
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(side, 2);
      execl(MKSFX_PATH, "mksfx", "-o", out.c_str(), in.c_str(), (char *)nullptr);
      _exit(127);
    }
    ASSERT_LT(0, pid);
    // Held: the output exists and the process sleeps (in its write).
    auto held = [&] {
      std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
      return !FilesIn(outDir.path()).empty() && stat.find(") S ") != std::string::npos;
    };
    int status = 0;
    while (!held() && waitpid(pid, &status, WNOHANG) == 0) usleep(1000);
    EXPECT_EQ(0, kill(pid, signalNumber));
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(std::set<std::string>(), FilesIn(outDir.path()));
    close(side);
    close(terminal);
  }
}

// The program counts the entries' total size in 32 bits.  A larger input is
// refused from the sizes alone, before anything is compressed: sparse files
// and a Zip file whose directory claims the sizes stand in for the data.
// The output is to go into a folder that does not exist, so a build that
// got past the sizes stops when it creates the output (exit 4): exit 3
// shows the refusal came first.
TEST_F(Mksfx_, TotalOver4GiBIsRefusedBeforeTheOutputIsMade) {
  struct Case {
    const char *what;
    bool zip;
    std::vector<uint64_t> sizes;
    int code;
    const char *message;
  } cases[] = {
      {"folder, 4 GiB less a byte", false, {0x80000000, 0x7FFFFFFF}, 4, "cannot create"},
      {"folder, 4 GiB", false, {0x80000000, 0x80000000}, 3, "4294967296 bytes, over 4 GiB"},
      {"folder, one file of 5 GiB", false, {5ull << 30}, 3, "entry \"f0\" is over 4 GiB"},
      {"Zip file, 4 GiB less a byte", true, {0x80000000, 0x7FFFFFFF}, 4, "cannot create"},
      {"Zip file, 4 GiB", true, {0x80000000, 0x80000000}, 3, "4294967296 bytes, over 4 GiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::string input = work / "input";
    if (c.zip) {
      std::vector<RawEntry> entries;
      for (uint64_t size : c.sizes)
        entries.push_back({"f" + std::to_string(entries.size()), "abc", 8, 0, true, (int64_t)size});
      WriteFileBytes(input = work / "input.zip", RawZip(entries));
    } else {
      mkdir(input.c_str(), 0755);
      for (size_t i = 0; i < c.sizes.size(); ++i) {
        std::string file = input + "/f" + std::to_string(i);
        WriteText(file, "");
        ASSERT_EQ(0, truncate(file.c_str(), (off_t)c.sizes[i]));
      }
    }
    Result r = Mksfx("-q -o " + Quote(work / "missing/out.exe") + " " + Quote(input));
    EXPECT_EQ(c.code, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(work / "missing"));
  }
}

TEST_F(Mksfx_, SyntheticStubWithRoomWorks) {
  WriteFileBytes(dir / "stub.exe", SyntheticStub(true));
  Result r = Mksfx("-q --stub " + Quote(dir / "stub.exe") + " --info hi -o " +
                   Quote(dir / "out.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  Bytes file = ReadFileBytes(dir / "out.exe");
  EXPECT_EQ(2, U16(file, 0x46));
  EXPECT_EQ(0x400u, RecordOf(file).TextOffset);
  EXPECT_EQ(0x3000u, U32(file, 0x58 + 56));
  std::vector<HostMessageBox> boxes = StartWithInfo(dir / "out.exe");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("hi", boxes[0].text);
}

TEST_F(Mksfx_, EveryLevelOnAnyNumberOfThreadsGivesTheSameFilesBack) {
  MakeLargeFolder(dir / "in/large");
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string l = "-q -l " + std::to_string(level);
    std::string one = dir / "one.exe", three = dir / "three.exe";
    ASSERT_EQ(0, Mksfx(l + " --threads 1 -o " + Quote(one) + " " + Quote(dir / "in")).code);
    ASSERT_EQ(0, Mksfx(l + " --threads 3 -o " + Quote(three) + " " + Quote(dir / "in")).code);
    EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(three));

    Shell("rm -rf " + Quote(dir / "out"));
    Result unzip = Shell("unzip -q " + Quote(one) + " -d " + Quote(dir / "out"));
    EXPECT_EQ(0, unzip.code) << unzip.out << unzip.err;
    Result diff = Shell("diff -r " + Quote(dir / "in") + " " + Quote(dir / "out"));
    EXPECT_EQ(0, diff.code) << diff.out;
    Result methods = Shell(
        "python3 -c \"import zipfile,sys\n"
        "print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in "
        "zipfile.ZipFile(sys.argv[1]).infolist() if 'txt' in i.filename or 'bin' in "
        "i.filename))\" " +
        Quote(one));
    EXPECT_EQ(level == 0 ? "a.txt:0 empty.txt:0 large/lines.txt:0 large/noise.bin:0 "
                           "sub/deeper/lines.txt:0 sub/noise.bin:0\n"
                         : "a.txt:0 empty.txt:0 large/lines.txt:8 large/noise.bin:0 "
                           "sub/deeper/lines.txt:8 sub/noise.bin:0\n",
              methods.out);
  }
}

TEST_F(Mksfx_, SameInputsGiveTheSameBytesWithSourceDateEpoch) {
  std::string in = Quote(dir / "in");
  Result a = Mksfx("-q -o " + Quote(dir / "a.exe") + " " + in);
  ASSERT_EQ(0, a.code) << a.err;
  // Other modification times and another time zone change nothing.
  struct utimbuf t = {1000000000, 1000000000};
  utime((dir / "in/a.txt").c_str(), &t);
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  Result b = Shell(epoch + "TZ=UTC " + MKSFX_PATH + " -q -o " + Quote(dir / "b.exe") + " " + in);
  Result c =
      Shell(epoch + "TZ=Asia/Tokyo " + MKSFX_PATH + " -q -o " + Quote(dir / "c.exe") + " " + in);
  ASSERT_EQ(0, b.code) << b.err;
  ASSERT_EQ(0, c.code) << c.err;
  EXPECT_EQ(ReadFileBytes(dir / "b.exe"), ReadFileBytes(dir / "c.exe"));
  EXPECT_NE(ReadFileBytes(dir / "a.exe"), ReadFileBytes(dir / "b.exe"));
  // 1700000000 is 2023-11-14 22:13:20 UTC.
  Result py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "print(zipfile.ZipFile(sys.argv[1]).getinfo('a.txt').date_time)\" " +
      Quote(dir / "b.exe"));
  EXPECT_EQ("(2023, 11, 14, 22, 13, 20)\n", py.out);
  // Without it, the file's time in local time (1000000000 is 01:46:40 UTC).
  Result d =
      Shell("TZ=UTC " + std::string(MKSFX_PATH) + " -q -o " + Quote(dir / "d.exe") + " " + in);
  ASSERT_EQ(0, d.code);
  py = Shell(
      "python3 -c \"import zipfile,sys\n"
      "print(zipfile.ZipFile(sys.argv[1]).getinfo('a.txt').date_time)\" " +
      Quote(dir / "d.exe"));
  EXPECT_EQ("(2001, 9, 9, 1, 46, 40)\n", py.out);
}

}  // namespace
}  // namespace mksfx_test
