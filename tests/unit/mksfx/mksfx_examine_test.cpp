// A finished self-extractor read back: --list and --test count in the right
// number, --test finds damage, and encrypted entries decrypt with the
// password, for the Zip tools and for --test.
#include <fcntl.h>
#include <stdio.h>

#include "tests/unit/mksfx/mksfx_test_support.h"

namespace mksfx_test {
namespace {

// The summary of a build, --list and --test count in the right number.
TEST_F(Mksfx_, CountsAreWordedInTheRightNumber) {
  struct Case {
    std::vector<std::string> files;  // each holds one byte
    const char *built;
    const char *listed;
    const char *tested;
  } cases[] = {
      {{"one.txt"}, ": 1 entry, ", "  1 entry\n", "OK, 1 file tested"},
      {{"one.txt", "two.txt"}, ": 2 entries, ", "  2 entries\n", "OK, 2 files tested"},
  };
  const char *uncompressed[] = {"", "; 1 byte uncompressed)", "; 2 bytes uncompressed)"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.built);
    std::string input = dir / ("input" + std::to_string(c.files.size()));
    MakeTree(input, c.files);
    Result built = Mksfx("-o " + Quote(dir / "out.exe") + " " + Quote(input));
    ASSERT_EQ(0, built.code) << built.err;
    EXPECT_NE(std::string::npos, built.out.find(c.built)) << built.out;
    EXPECT_NE(std::string::npos, built.out.find(uncompressed[c.files.size()])) << built.out;
    EXPECT_NE(std::string::npos, Mksfx("--list " + Quote(dir / "out.exe")).out.find(c.listed));
    EXPECT_NE(std::string::npos, Mksfx("--test " + Quote(dir / "out.exe")).out.find(c.tested));
  }
}

// --list shows a name flagged UTF-8 as text where its output reads UTF-8
// (the code set of the locale the environment names), with escapes
// elsewhere.  Characters a terminal would act on (U+009B starts a command)
// or that reorder the line (U+202E) stay escaped everywhere, as do the
// bytes beyond ASCII of a name without the flag, whose code page is not
// known.
TEST_F(Mksfx_, ListShowsFlaggedNamesAsTextWhereTheOutputReadsUtf8) {
  const uint16_t utf8 = 0x800;
  WriteFileBytes(dir / "input.zip", RawZip({{"Gr\xC3\xBC\xC3\x9F"
                                             "e.txt",
                                             "abc", 0, utf8},
                                            {"csi\xC2\x9B"
                                             "2J.txt",
                                             "abc", 0, utf8},
                                            {"rlo\xE2\x80\xAE"
                                             "txt.exe",
                                             "abc", 0, utf8},
                                            {"cp\xE3\x82\xBD.txt"}}));
  std::string out = dir / "out.exe";
  ASSERT_EQ(0, Mksfx("-q -o " + Quote(out) + " " + Quote(dir / "input.zip")).code);
  const std::vector<std::string> escaped = {"csi\\xC2\\x9B2J.txt", "rlo\\xE2\\x80\\xAEtxt.exe",
                                            "cp\\xE3\\x82\\xBD.txt"};
  struct Case {
    const char *environment;
    const char *shown;
  } cases[] = {
      {"LC_ALL=C.UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"LC_ALL=C", "Gr\\xC3\\xBC\\xC3\\x9Fe.txt"},
      {"LC_ALL=POSIX", "Gr\\xC3\\xBC\\xC3\\x9Fe.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.environment);
    Result list = Shell(std::string(c.environment) + " " + MKSFX_PATH + " --list " + Quote(out));
    ASSERT_EQ(0, list.code) << list.err;
    EXPECT_NE(std::string::npos, list.out.find(c.shown)) << list.out;
    for (const std::string &name : escaped)
      EXPECT_NE(std::string::npos, list.out.find(name)) << name << "\n" << list.out;
    EXPECT_EQ(std::string::npos, list.out.find("\x9B")) << list.out;
    EXPECT_EQ(std::string::npos, list.out.find("\xE2\x80\xAE")) << list.out;
  }
}

TEST_F(Mksfx_, TestFindsDamage) {
  std::string good = dir / "good.exe";
  ASSERT_EQ(0, Mksfx("-q -o " + Quote(good) + " " + Quote(dir / "in")).code);
  Bytes file = ReadFileBytes(good);
  Record rec = RecordOf(file);
  uint32_t lastData = rec.EndRecordOffset - 2000;  // inside noise.bin (stored, last)
  struct Case {
    const char *what;
    size_t at;  // byte to flip; SIZE_MAX: cut the file short instead
    const char *message;
  } cases[] = {
      {"stub code", 0x500, "self-check"},
      {"text block", rec.TextOffset, "self-check"},
      {"entry data", lastData, "CRC"},
      {"truncated", SIZE_MAX, "end record"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = file;
    if (c.at == SIZE_MAX)
      damaged.resize(damaged.size() - 10);
    else
      damaged[c.at] ^= 0x55;
    WriteFileBytes(dir / "bad.exe", damaged);
    Result r = Mksfx("--test " + Quote(dir / "bad.exe"));
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    // Each line names the file once.
    for (size_t at = 0, end; at < r.err.size(); at = end + 1) {
      end = r.err.find('\n', at);
      std::string line = r.err.substr(at, end - at);
      EXPECT_EQ(line.find("bad.exe"), line.rfind("bad.exe")) << line;
    }
  }
  Result notSfx = Mksfx("--list " + Quote(dir / "in/a.txt"));
  EXPECT_EQ(1, notSfx.code);
  EXPECT_NE(std::string::npos, notSfx.err.find("not a self-extractor"));
}

// 65,535 entries fit a self-extractor without Zip64: its end record then
// counts 0xFFFF, which is Zip64's mark only where a Zip64 locator is.
TEST_F(Mksfx_, AFolderOf65535FilesIsListedAndTested) {
  std::string many = dir / "many";
  mkdir(many.c_str(), 0755);
  for (unsigned i = 0; i < 65535; ++i) {
    char name[16];
    snprintf(name, sizeof name, "/%05u", i);
    int fd = open((many + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  std::string out = dir / "many.exe";
  Result built = Mksfx("-q -o " + Quote(out) + " " + Quote(many));
  ASSERT_EQ(0, built.code) << built.err;
  Result tested = Mksfx("--test " + Quote(out));
  EXPECT_EQ(0, tested.code) << tested.err;
  EXPECT_NE(std::string::npos, tested.out.find("OK, 65535 files tested")) << tested.out;
  Result listed = Mksfx("--list " + Quote(out));
  EXPECT_EQ(0, listed.code) << listed.err;
  EXPECT_NE(std::string::npos, listed.out.find("  65535 entries\n")) << listed.err;
}

// A size of 0xFFFFFFFF in an entry's headers is a size (a file of 4 GiB
// less one byte, which a self-extractor holds) unless the extra field has
// the Zip64 record that stands for it.  Here the data decodes to 3 bytes:
// without the record that is damage, told as such, not Zip64.
TEST_F(Mksfx_, SizesOf4GiBLessOneAreZip64OnlyWithTheirRecord) {
  const std::string zip64Record("\x01\x00\x08\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 12);
  struct Case {
    const char *what;
    std::string extra;
    const char *message;
  } cases[] = {
      {"no Zip64 record", "", "its size differs from the header's"},
      {"a Zip64 record", zip64Record, "Zip64 sizes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RawEntry entry{"big.bin", StoredBlockDeflate("abc"), 8};
    entry.size = 0xFFFFFFFF;
    entry.crc = Crc32((const uint8_t *)"abc", 3);
    entry.extra = c.extra;
    WriteFileBytes(dir / "input.zip", RawZip({entry}));
    Result r = Mksfx("-q -o " + Quote(dir / "out.exe") + " " + Quote(dir / "input.zip"));
    EXPECT_EQ(3, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
  // A built one whose entry's size reads 0xFFFFFFFF in both headers:
  // listed with that size; --test finds the data shorter.
  std::string out = dir / "patched.exe";
  ASSERT_EQ(0, Mksfx("-q -o " + Quote(out) + " " + Quote(dir / "in")).code);
  Bytes file = ReadFileBytes(out);
  Record rec = RecordOf(file);
  size_t local = rec.ZipOffset;  // a.txt, the first entry
  ASSERT_EQ(0x04034B50u, U32(file, local));
  PutU32(file, local + 22, 0xFFFFFFFF);
  size_t central = U32(file, rec.EndRecordOffset + 16);
  ASSERT_EQ(0x02014B50u, U32(file, central));
  ASSERT_EQ(local, U32(file, central + 42));
  PutU32(file, central + 24, 0xFFFFFFFF);
  WriteFileBytes(out, file);
  Result listed = Mksfx("--list " + Quote(out));
  EXPECT_EQ(0, listed.code) << listed.err;
  EXPECT_NE(std::string::npos, listed.out.find("4294967295")) << listed.out;
  Result tested = Mksfx("--test " + Quote(out));
  EXPECT_EQ(1, tested.code);
  EXPECT_NE(std::string::npos, tested.err.find("\"a.txt\": its size differs")) << tested.err;
  EXPECT_EQ(std::string::npos, tested.err.find("Zip64")) << tested.err;
}

// The command run after unzipping and its arguments, the last 30 bytes of
// the text block here, are checked as the program reads them and against
// the archive's entries.  The self-check is off, so that each change to
// the block is the only problem.
TEST_F(Mksfx_, TestChecksTheCommandAgainstTheArchive) {
  std::string good = dir / "good.exe";
  ASSERT_EQ(0, Mksfx("-q --self-check off --run sub/deeper/lines.txt --run-args abcdefgh -o " +
                     Quote(good) + " " + Quote(dir / "in"))
                   .code);
  ASSERT_EQ(0, Mksfx("--test " + Quote(good)).code);
  Bytes file = ReadFileBytes(good);
  Record rec = RecordOf(file);
  auto raw = [](const char *text) { return std::string(text, 30); };
  struct Case {
    const char *what;
    std::string tail;
    const char *message;
  } cases[] = {
      {"no such file", raw("sub/deeper/lines.txx\0abcdefgh\0"),
       "command \"sub/deeper/lines.txx\" is not a file in the archive"},
      {"a folder", raw("sub/deeper\0abcdefghijklmnopqr\0"), "\"sub/deeper\" is a folder"},
      {"a name ending in a separator", raw("sub/deeper/\0abcdefghijklmnopq\0"), "a folder's name"},
      {"a part that climbs", raw("sub/../sub/lines.txt\0abcdefgh\0"), "'..' component"},
      {"an absolute name", raw("/ub/deeper/lines.txt\0abcdefgh\0"), "an absolute path"},
      {"a name that is not UTF-8", raw("sub/deeper/lines\xFF.tx\0abcdefgh\0"), "not UTF-8"},
      {"arguments that are not UTF-8", raw("sub/deeper/lines.txt\0abcdefg\xFF\0"),
       "the command's arguments are not UTF-8"},
      {"unterminated arguments", raw("sub/deeper/lines.txt\0abcdefghi"),
       "the arguments field is not terminated"},
      {"bytes after the arguments", raw("sub/deeper/lines.txt\0abc\0defgh"),
       "5 bytes after the command's arguments"},
      {"arguments without a command", raw("\0abcdefghijklmnopqrstuvwxyzab\0"),
       "arguments without a command"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = file;
    std::copy(c.tail.begin(), c.tail.end(), damaged.begin() + rec.ZipOffset - c.tail.size());
    WriteFileBytes(dir / "bad.exe", damaged);
    Result r = Mksfx("--test " + Quote(dir / "bad.exe"));
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

// The traditional cipher, which unzip reads too.
TEST_F(Mksfx_, EncryptedOutputDecryptsWithThePassword) {
  WriteText(dir / "pw", "s3cret pass\n");
  ASSERT_EQ(0, Shell("python3 -c \"import zipfile\n"
                     "z=zipfile.ZipFile('" +
                     dir / "py.zip" +
                     "','w',zipfile.ZIP_DEFLATED)\n"
                     "z.writestr('x/y.txt','words '*500); z.writestr('e.txt','')\"")
                   .code);
  MakeLargeFolder(dir / "large");
  struct Case {
    const char *what;
    std::string options;
    std::string input;
    std::string stdinText;
  } cases[] = {
      {"folder, password file", "--password-file " + Quote(dir / "pw"), dir / "in", ""},
      {"folder, standard input, stored", "-l 0 --password-stdin", dir / "in", "s3cret pass\r\n"},
      {"files of several pieces, one stored after all", "-l 1 --password-file " + Quote(dir / "pw"),
       dir / "large", ""},
      {"Zip file", "--password-file " + Quote(dir / "pw"), dir / "py.zip", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "enc.exe";
    Result r = Mksfx("-q --encrypt --encryption zipcrypto " + c.options + " -o " + Quote(out) +
                         " " + Quote(c.input),
                     c.stdinText);
    ASSERT_EQ(0, r.code) << r.err;
    Result good = Shell("unzip -t -P 's3cret pass' " + Quote(out));
    EXPECT_EQ(0, good.code) << good.out;
    EXPECT_FALSE(HasWarning(good.out + good.err)) << good.out;
    EXPECT_NE(0, Shell("unzip -t -P wrong " + Quote(out)).code);
    Result flags = Shell(
        "python3 -c \"import zipfile,sys\n"
        "print(set(i.flag_bits&1 for i in zipfile.ZipFile(sys.argv[1]).infolist()"
        " if not i.is_dir()))\" " +
        Quote(out));
    EXPECT_EQ("{1}\n", flags.out);
    EXPECT_TRUE(RecordOf(ReadFileBytes(out)).Flags & FlagEncrypted);
    EXPECT_EQ(0, Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out)).code);
    EXPECT_EQ(1u, StartWithInfo(out).size());
  }
  // An input that is encrypted already is not encrypted again.
  Result again = Mksfx("-q --encrypt --password-file " + Quote(dir / "pw") + " -o " +
                       Quote(dir / "x.exe") + " " + Quote(dir / "enc.exe"));
  EXPECT_EQ(3, again.code);
  EXPECT_FALSE(FileExists(dir / "x.exe"));
  Result help = Mksfx("--help");
  EXPECT_NE(std::string::npos, help.out.find("weak"));
}

}  // namespace
}  // namespace mksfx_test
