// The builder's options and its settings file as they reach the program:
// the self-check and the flags, the texts in their code page, the progress
// bar, and the resources Windows shows (execution level, icon, version
// information), which still work once the program is signed.
#include <algorithm>

#include "base/settings.h"
#include "tests/unit/mksfx/mksfx_test_support.h"

namespace mksfx_test {
namespace {

// Each case builds with the given self-check and text options and reads back the record. By
// default the skip-headers flag is set, the CRC is filled in and a text block is written. "off"
// leaves SelfCrc at 0. "--no-text" leaves TextOffset at 0 and puts the archive on a 512-byte
// boundary. Every variant must still start, which the single info box shows.
TEST_F(Mksfx_, SelfCheckModesAndTextBlockChoices) {
  struct Case {
    const char *options;
    bool crc;
    bool skipHeaders;
    bool text;
  } cases[] = {
      {"", true, true, true},
      {"--self-check full", true, false, true},
      {"--self-check off", false, false, true},
      {"--self-check skip-headers --no-text", true, true, false},
      {"--self-check full --no-text", true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // The same output path serves every case; each build overwrites the previous one.
    std::string out = dir / "out.exe";
    Result r =
        Mksfx(std::string("-q ") + c.options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    Bytes file = ReadFileBytes(out);
    // RecordOf fills at, and ExpectedSelfCrc takes that position together with the record, so the
    // expected CRC is worked out from where the record was found.
    size_t at = 0;
    Record rec = RecordOf(file, &at);
    EXPECT_EQ(c.skipHeaders, (rec.Flags & FlagCrcSkipHeaders) != 0);
    // With the check off, the stored CRC must be exactly 0, not merely unchecked.
    EXPECT_EQ(c.crc ? ExpectedSelfCrc(file, at, rec) : 0u, rec.SelfCrc);
    EXPECT_EQ(c.text, rec.TextOffset != 0);
    if (!c.text) {
      // Only the text-less layout is required to align the archive; with a text block the offset
      // is not checked.
      EXPECT_EQ(0u, rec.ZipOffset % 512);
    }
    // A start that failed its self-check would show a different text, so one box with the empty
    // info text means the check passed.
    std::vector<HostMessageBox> boxes = StartWithInfo(out);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("", boxes[0].text);  // the (empty) info text: start-up passed
  }
}

// Every build here uses --self-check off, so no skip-headers bit is added and Flags must equal
// 0x28 plus the case's bits exactly. --flags takes hex digits without a prefix: "40" gives 0x40
// and "100000" gives the OK/Cancel bit alone. "--temp" brings Wait, Unattended and ProgressOnly
// with it. "--start-buttons ok" adds nothing beyond 0x28.
TEST_F(Mksfx_, EveryFlagOptionSetsItsBit) {
  // listed: how --list says it, on a line of its own under the flags.
  struct Case {
    const char *options;
    uint32_t bits;
    const char *listed;
  } cases[] = {
      {"--overwrite", FlagOverwrite, "overwrites files without asking (--overwrite)"},
      {"--title X", FlagTitle, "reads the title from the texts (--title)"},
      {"--title ''", FlagTitle, "reads the title from the texts (--title)"},
      {"--unattended", FlagUnattended, "unzips at once, unattended (--unattended)"},
      {"--exe-volumes", FlagExeVolumes, "volumes named .EXE (--exe-volumes)"},
      {"--install-verb", FlagInstallVerb,
       "starts its command with the verb Install (--install-verb)"},
      {"--setup-title", FlagSetupTitle, "dialog titled with the title (--setup-title)"},
      {"--start-buttons ok", 0, "set by every build, read by nothing (0x28)"},
      {"--start-buttons yes-no", FlagStartButtons,
       "start message with Yes and No (--start-buttons yes-no)"},
      {"--start-buttons ok-cancel", FlagStartButtons | FlagStartOkCancel,
       "start message with OK and Cancel (--start-buttons ok-cancel)"},
      {"--flags 100000", FlagStartOkCancel,
       "bit for OK and Cancel without the one for two buttons: OK only"},
      {"--no-mark-of-the-web", FlagNoMarkOfTheWeb,
       "files get no Mark of the Web (--no-mark-of-the-web)"},
      {"--run a.txt --wait", FlagWait,
       "waits for its command and ends with its exit code (--wait)"},
      {"--run a.txt --temp", FlagTemp | FlagWait | FlagUnattended | FlagProgressOnly,
       "unzips into a private temporary folder, removed afterwards (--temp)"},
      {"--silent", FlagSilent, "shows no window at all (--silent)"},
      {"--progress-only", FlagProgressOnly,
       "shows a progress window, no dialog, and unzips at once (--progress-only)"},
      {"--flags 0x4000001", 0x4000001, "bits the program ignores: 0x04000001"},
      {"--flags 40", 0x40, "bits the program ignores: 0x00000040"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Result r = Mksfx(std::string("-q --self-check off ") + c.options + " -o " +
                     Quote(dir / "out.exe") + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    Record rec = RecordOf(ReadFileBytes(dir / "out.exe"));
    // For example, "--overwrite" must give exactly 0x28 | FlagOverwrite, and "--flags 0x4000001"
    // gives 0x4000029.
    EXPECT_EQ(0x28u | c.bits, rec.Flags);
    // A normal build marks the record complete with 0xFFFF; only --incomplete writes 0.
    EXPECT_EQ(0xFFFF, rec.Complete);
    Result list = Mksfx("--list " + Quote(dir / "out.exe"));
    // The 18-space indent and the trailing newline make this match a whole line of the flag
    // listing, not a fragment of some other line.
    EXPECT_NE(std::string::npos, list.out.find(std::string(18, ' ') + c.listed + "\n")) << list.out;
    // The 0x28 line appears in every listing, whatever the case adds.
    EXPECT_NE(std::string::npos, list.out.find("read by nothing (0x28)\n")) << list.out;
  }
  // A build marked incomplete is still written (exit 0), but --test then refuses it with exit 1
  // and says why.
  Result r = Mksfx("-q --incomplete -o " + Quote(dir / "out.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ(0, RecordOf(ReadFileBytes(dir / "out.exe")).Complete);
  Result test = Mksfx("--test " + Quote(dir / "out.exe"));
  EXPECT_EQ(1, test.code);
  EXPECT_NE(std::string::npos, test.err.find("incomplete"));
}

// After one build, the start message box must carry the start message as its text and the title as
// its caption. Its style must come from --start-buttons ok-cancel, made task-modal. Answering
// Cancel ends the run, yet UnzipFolder already holds the default folder by then.
TEST_F(Mksfx_, TextsReachTheProgram) {
  std::string out = dir / "out.exe";
  Result r = Mksfx(
      "-q --default-folder 'C:\\Dest' --notice 'n' --start-message 'Go on?' "
      "--title 'My Setup' --start-buttons ok-cancel --info i -o " +
      Quote(out) + " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  // Clears the boxes and answers recorded by earlier runs, so index 0 is this run's first box.
  ResetHost();
  // The queued answer goes to the first box; cancelling keeps the run from extracting.
  Host.answers.push_back(IDCANCEL);
  Start(out, "");
  ASSERT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ("Go on?", Host.messageBoxes[0].text);
  EXPECT_EQ("My Setup", Host.messageBoxes[0].caption);
  EXPECT_EQ((UINT)(MB_OKCANCEL | MB_TASKMODAL), Host.messageBoxes[0].style);
  EXPECT_STREQ("C:\\Dest", UnzipFolder);
}

// The texts are written in the code page the program shows them in, never
// by best fit: a character the code page lacks is refused, named, even
// where a converter would give a look-alike.
TEST_F(Mksfx_, TextsAreWrittenInTheChosenCodePage) {
  // A case gives its options either on the command line or, with config set, as the whole settings
  // file. It expects an exit code, the title's bytes as the program shows them, and the strings
  // the error must contain. Exit 3 means a character the code page lacks; exit 2 means a usage
  // error, such as an unknown code page or input that is not UTF-8.
  struct Case {
    const char *what;
    std::string options;  // in a settings file when config is set
    bool config;
    int code;
    std::string title;                 // the title's bytes in the text block
    std::vector<std::string> refused;  // in the error
  } cases[] = {
      {"German, 1252 by default",
       "--title 'Gr\xC3\xBC\xC3\x9F"
       "e'",
       false,
       0,
       "Gr\xFC\xDF"
       "e",
       {}},
      {"Japanese in 932",
       "--codepage 932 --title '\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88'",
       false,
       0,
       "\x83\x5C\x83\x74\x83\x67",
       {}},
      {"Cyrillic in 1251 from a settings file",
       "codepage = 1251\ntitle = \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
       true,
       0,
       "\xCF\xF0\xE8\xE2\xE5\xF2",
       {}},
      {"Greek in 1253", "--codepage 1253 --title '\xCE\xB1\xCE\xB2'", false, 0, "\xE1\xE2", {}},
      {"a snowman and an emoji in 1252",
       "--title 'a\xE2\x98\x83"
       "b\xF0\x9F\x98\x80"
       "c\xE2\x98\x83'",
       false,
       3,
       "",
       {"--title", "U+2603, U+1F600", "1252"}},
      {"a full-width dot is not '.'",
       "--default-folder 'C:\\x\xEF\xBC\x8E\xEF\xBC\x8E'",
       false,
       3,
       "",
       {"--default-folder", "U+FF0E"}},
      {"the yen sign is not a backslash in 932",
       "--codepage 932 --start-message 'a\xC2\xA5"
       "b'",
       false,
       3,
       "",
       {"--start-message", "U+00A5", "932"}},
      {"Japanese in 1252", "--info '\xE3\x82\xBD'", false, 3, "", {"--info", "U+30BD"}},
      {"a precomposed letter 1258 holds",
       "--codepage 1258 --title '\xC3\xA9'",
       false,
       0,
       "\xE9",
       {}},
      {"an unknown code page", "--codepage 65001 --title x", false, 2, "", {"--codepage"}},
      {"text that is not UTF-8",
       "--title 'Gr\xFC"
       "e'",
       false,
       2,
       "",
       {"--title", "UTF-8"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "out.exe";
    // Removing the old output keeps a failed case from seeing the file a previous case wrote.
    unlink(out.c_str());
    std::string options = c.options;
    // The options text is written as a settings file and replaced by --config, so the same cases
    // test both routes.
    if (c.config) {
      WriteText(dir / "t.conf", c.options);
      options = "--config " + Quote(dir / "t.conf");
    }
    // A start message is always given, so starting the program shows a box whose caption is the
    // title.
    Result r =
        Mksfx("-q --start-message Go " + options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    ASSERT_EQ(c.code, r.code) << r.err;
    if (c.code != 0) {
      // Each expected fragment must appear: the option named, the refused code points, and for
      // some cases the code page.
      for (const std::string &m : c.refused) EXPECT_NE(std::string::npos, r.err.find(m)) << r.err;
      // A refused text must leave no output file behind.
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    // The program reads the bytes: the start message box carries the title.
    ResetHost();
    Host.answers.push_back(IDCANCEL);
    Start(out, "");
    ASSERT_EQ(1u, Host.messageBoxes.size());
    // The caption holds the code-page bytes. For instance, the German title's UTF-8 pairs C3 BC
    // and C3 9F must arrive as the single bytes FC and DF of 1252.
    EXPECT_EQ(c.title, Host.messageBoxes[0].caption);
  }
}

// A build from a settings file must equal, byte for byte, the same build from options. Paths in
// the file are taken from the file's folder, so input ../in and output demo.exe resolve inside
// conf. Unquoted values are trimmed, while quoted ones keep their spaces and decode \n, \" and \\.
TEST_F(Mksfx_, ConfigFileRepeatsABuild) {
  // The same settings as options and as a file (paths from the file's
  // folder) give the same bytes; options on the command line win.
  Shell("mkdir -p " + Quote(dir / "conf"));
  WriteText(dir / "conf/pw", "pw\n");
  WriteText(dir / "conf/build.conf",
            "# the demo\n"
            "input = ../in\n"
            "output = demo.exe\n"
            "  title   =   Demo Setup  \n"
            "start-message = \"  Go on?\\n\\\"yes\\\" \\\\ \"\n"
            "default-folder = C:\\Demo\n"
            "start-buttons = ok-cancel\n"
            "overwrite = yes\n"
            "unattended = no\n"
            "level = 6\n"
            "self-check = full\n"
            "no-mark-of-the-web = on\n"
            "\n"
            "volume-size = 0\n");
  // A fixed SOURCE_DATE_EPOCH keeps time stamps equal between separate builds, so their bytes can
  // be compared.
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  std::string conf = Quote(dir / "conf/build.conf");
  // The volume-size setting is the file's fourteenth line, counting the comment and the blank
  // line; a value of 0 is refused with exit 2, and the message must name the file and that line.
  Result bad = Shell(epoch + MKSFX_PATH + " --config " + conf);
  EXPECT_EQ(2, bad.code);
  EXPECT_NE(std::string::npos, bad.err.find("build.conf:14: --volume-size")) << bad.err;
  // Deletes the file's last line (the volume-size setting) so the remaining settings build.
  Shell("sed -i '$d' " + conf);
  Result a = Shell(epoch + MKSFX_PATH + " -q --config " + conf);
  ASSERT_EQ(0, a.code) << a.err;
  // These options mirror the file. "unattended = no" has no option counterpart because it only
  // leaves the flag off. The single-quoted message holds a real newline and one backslash, as the
  // file's escapes decode to.
  Result b = Shell(epoch + MKSFX_PATH +
                   " -q --title 'Demo Setup' --start-message '  Go on?\n\"yes\" \\ ' "
                   "--default-folder 'C:\\Demo' --start-buttons ok-cancel --overwrite -l 6 "
                   "--self-check full --no-mark-of-the-web -o " +
                   Quote(dir / "b.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, b.code) << b.err;
  EXPECT_EQ(ReadFileBytes(dir / "b.exe"), ReadFileBytes(dir / "conf/demo.exe"));
  // Options on the command line override the file's title, output and input; the file's other
  // settings still apply.
  Result c = Shell(epoch + MKSFX_PATH + " -q --config " + conf + " --title Other -o " +
                   Quote(dir / "c.exe") + " " + Quote(dir / "in/sub"));
  ASSERT_EQ(0, c.code) << c.err;
  Result list = Mksfx("--list " + Quote(dir / "c.exe"));
  // The listing shows the command line's title and in/sub's noise.bin but not a.txt from in, so
  // the given input replaced the file's.
  EXPECT_NE(std::string::npos, list.out.find("\"Other\"")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("noise.bin")) << list.out;
  EXPECT_EQ(std::string::npos, list.out.find("a.txt")) << list.out;

  // Each case's line becomes the whole settings file. Every one must fail with exit 2, the message
  // containing the given fragment, and no output written.
  struct Case {
    const char *line;
    const char *message;
  } cases[] = {
      {"colour = red", "build.conf:1: unknown setting \"colour\""},
      {"password = s3cret", "never kept in the settings"},
      {"overwrite = maybe", "give yes or no"},
      {"title = \"open", "closing \""},
      {"title = \"a\\tb\"", "unknown escape"},
      {"title", "expected key = value"},
      {"title = a\ntitle = b", "build.conf:2: \"title\" is set twice"},
      {"run = ../a.txt", "build.conf:1: --run: \"../a.txt\": a '..' component"},
      {"wait = sometimes", "give yes or no"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.line);
    WriteText(dir / "conf/build.conf", std::string(k.line) + "\n");
    Result r = Mksfx("--config " + conf + " -o " + Quote(dir / "x.exe") + " " + Quote(dir / "in"));
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
}

// The texts joined as the text block holds them, each with its terminator.
std::string Fields(const std::vector<std::string> &fields) {
  // Every field gets its own NUL, so an empty field still takes one byte: Fields({"a.txt", ""}) is
  // "a.txt\0\0".
  std::string block;
  for (const std::string &f : fields) block += f + '\0';
  return block;
}

// The text block holds the five texts in the code page; with --run the
// command and its arguments follow, UTF-8 as given, the name with "/"
// between its parts.  Without --run it ends after the five texts, byte for
// byte as before there were commands.
TEST_F(Mksfx_, TheCommandAndItsArgumentsFollowTheTexts) {
  // The folder name is given in UTF-8; the title repeats it and must be stored in 1252, while the
  // command keeps it in UTF-8.
  const std::string umlauts =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  MakeTree(dir / "in", {umlauts + "/setup.exe"});
  // The five texts as the 1252 block must hold them, in block order. The title's ü and ß each
  // become one byte.
  const std::string texts = Fields({"C:\\Dest", "n", "Go",
                                    "Gr\xFC\xDF"
                                    "e",
                                    "i"});
  struct Case {
    std::string options;
    std::string block;
    std::string listed;  // by --list in a UTF-8 locale; "" for no command line
  } cases[] = {
      {"", texts, ""},
      {"--run '" + umlauts + "\\setup.exe' --run-args '-q \"a b\"'",
       texts + Fields({umlauts + "/setup.exe", "-q \"a b\""}),
       "    command       \"" + umlauts + "/setup.exe\"\n    arguments     \"-q \"a b\"\"\n"},
      {"--run a.txt", texts + Fields({"a.txt", ""}),
       "    command       \"a.txt\"\n    arguments     \"\"\n"},
  };
  // A command given with a backslash is stored with "/", followed by its arguments verbatim. With
  // --run but no --run-args, an empty arguments field still follows. Without --run, the block ends
  // after the five texts.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string out = dir / "out.exe";
    Result r =
        Mksfx("-q --default-folder 'C:\\Dest' --notice n --start-message Go --title '" + umlauts +
              "' --info i " + c.options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    ASSERT_EQ(0, r.code) << r.err;
    Bytes file = ReadFileBytes(out);
    Record rec = RecordOf(file);
    // The slice from TextOffset to ZipOffset must equal the expected block exactly, so nothing may
    // lie between the texts and the archive.
    EXPECT_EQ(c.block, std::string(file.begin() + rec.TextOffset, file.begin() + rec.ZipOffset));
    // The UTF-8 locale lets --list print the folder name as it is stored.
    Result list = Shell("LC_ALL=C.UTF-8 " + std::string(MKSFX_PATH) + " --list " + Quote(out));
    ASSERT_EQ(0, list.code) << list.err;
    // Without --run the listing must not contain the word "command" at all.
    if (c.listed.empty())
      EXPECT_EQ(std::string::npos, list.out.find("command")) << list.out;
    else
      EXPECT_NE(std::string::npos, list.out.find(c.listed)) << list.out;
    Result test = Mksfx("--test " + Quote(out));
    EXPECT_EQ(0, test.code) << test.err;
    // Whatever follows the texts, the program must still read the info text correctly.
    std::vector<HostMessageBox> boxes = StartWithInfo(out);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("i", boxes[0].text);
  }
}

// --run names a file the archive will hold, relative, as the archive
// stores it; the options that act on the command need one.  Every mistake
// is a usage error that leaves no file.
TEST_F(Mksfx_, RunMustNameAFileOfTheArchive) {
  // The ZIP general-purpose flag bit 0x800 marks a name as UTF-8; only the naïve entry sets it, so
  // the café name cannot be matched as UTF-8.
  const uint16_t utf8 = 0x800;
  // The tool name is stored with a backslash, docs/ is a folder entry, and docs/Setup.EXE differs
  // in case from a later --run request.
  WriteFileBytes(dir / "input.zip", RawZip({{"bin\\tool.exe"},
                                            {"docs/", ""},
                                            {"docs/Setup.EXE"},
                                            {"caf\xC3\xA9.exe"},
                                            {"na\xC3\xAFve.exe", "abc", 0, utf8}}));
  std::string folder = dir / "in", zip = dir / "input.zip";
  // Each case expects an exit code and, for failures, a fragment of the message. Names are matched
  // as the archive stores them, case included, with "\" accepted for "/". A name is refused if it
  // is a folder, absolute, has a drive or a '..' component, is empty, or is longer than 200 bytes.
  // Arguments are limited to 256 bytes, and --wait, --temp and --run-args each need --run.
  struct Case {
    std::string options;
    std::string input;
    int code;
    std::string message;
  } cases[] = {
      {"--run sub/deeper/lines.txt --wait", folder, 0, ""},
      {"--run bin/tool.exe", zip, 0, ""},
      {"--run 'docs\\Setup.EXE' --temp", zip, 0, ""},
      {"--run 'na\xC3\xAFve.exe'", zip, 0, ""},
      {"--run setup.exe", folder, 2, "--run: \"setup.exe\" is not a file in the archive"},
      {"--run docs/setup.exe", zip, 2, "case included; it holds \"docs/Setup.EXE\")"},
      {"--run docs", zip, 2, "\"docs\" is a folder in the archive"},
      {"--run sub/deeper", folder, 2, "is a folder in the archive"},
      {"--run 'caf\xC3\xA9.exe'", zip, 2, "not flagged UTF-8"},
      {"--run sub/", folder, 2, "a folder's name"},
      {"--run ../in/a.txt", folder, 2, "'..' component"},
      {"--run /a.txt", folder, 2, "an absolute path"},
      {"--run '\\\\server\\a.txt'", folder, 2, "an absolute path"},
      {"--run C:a.txt", folder, 2, "a drive letter"},
      {"--run ''", folder, 2, "an empty name"},
      {"--run \"$(printf 'a%.0s' $(seq 201))\"", folder, 2, "longer than 200 bytes"},
      {"--run a.txt --run-args \"$(printf 'a%.0s' $(seq 257))\"", folder, 2,
       "--run-args: 257 bytes; give at most 256"},
      {"--wait", folder, 2, "--wait needs --run"},
      {"--temp", folder, 2, "--temp needs --run"},
      {"--run-args -q", folder, 2, "--run-args needs --run"},
      {"--run a.txt --no-text", folder, 2, "--no-text leaves no room for --run"},
      {"--run a.txt --temp --default-folder 'C:\\x'", folder, 2, "no --default-folder"},
  };
  // The shell expands $(printf 'a%.0s' $(seq N)) to N letters "a", so 201 and 257 each sit one
  // past their limit.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string out = dir / "out.exe";
    unlink(out.c_str());
    Result r = Mksfx("-q " + c.options + " -o " + Quote(out) + " " + Quote(c.input));
    EXPECT_EQ(c.code, r.code) << r.err;
    // The output must exist exactly when the build succeeded.
    EXPECT_EQ(c.code == 0, FileExists(out));
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
  }
}

// --wait-timeout puts the longest wait, in seconds, in the record, where
// --list shows it; it needs a wait to limit, and a number of seconds the
// program can count in milliseconds.
TEST_F(Mksfx_, WaitTimeoutGoesIntoTheRecord) {
  // A case gives options, the expected exit code, the seconds stored, and the text --list shows or
  // the error contains. The upper bound follows from counting in 32-bit milliseconds: 4294967 ×
  // 1000 = 4294967000 fits under 4294967295, but 4294968 × 1000 does not. --temp counts as a wait,
  // and the listing says "1 second" in the singular and "none" without a limit.
  struct Case {
    const char *options;
    int code;
    uint32_t seconds;
    const char *shown;  // by --list, or the usage error
  } cases[] = {
      {"--run a.txt --wait --wait-timeout 600", 0, 600,
       "  wait limit    600 seconds (--wait-timeout)\n"},
      {"--run a.txt --temp --wait-timeout 1", 0, 1, "  wait limit    1 second (--wait-timeout)\n"},
      {"--run a.txt --wait --wait-timeout 4294967", 0, 4294967, "4294967 seconds"},
      {"--run a.txt --wait", 0, 0, "  wait limit    none\n"},
      {"--run a.txt --wait-timeout 5", 2, 0, "--wait-timeout needs --wait or --temp"},
      {"--wait-timeout 5", 2, 0, "--wait-timeout needs --wait or --temp"},
      {"--run a.txt --wait --wait-timeout 0", 2, 0, "--wait-timeout: give 1 second or more"},
      {"--run a.txt --wait --wait-timeout 4294968", 2, 0, "not a valid value: 4294968"},
      {"--run a.txt --wait --wait-timeout 4294967296", 2, 0, "not a valid value"},
      {"--run a.txt --wait --wait-timeout -5", 2, 0, "not a valid value: -5"},
      {"--run a.txt --wait --wait-timeout 1m", 2, 0, "not a valid value: 1m"},
      {"--run a.txt --wait --wait-timeout ''", 2, 0, "not a valid value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string out = dir / "out.exe";
    unlink(out.c_str());
    Result r =
        Mksfx(std::string("-q ") + c.options + " -o " + Quote(out) + " " + Quote(dir / "in"));
    // ASSERT stops the test on a wrong exit code, since the checks after it assume the build went
    // as expected.
    ASSERT_EQ(c.code, r.code) << r.err;
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, r.err.find(c.shown)) << r.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    // The stored value is seconds, not milliseconds: 600 stays 600.
    EXPECT_EQ(c.seconds, RecordOf(ReadFileBytes(out)).WaitSeconds);
    Result list = Mksfx("--list " + Quote(out));
    EXPECT_NE(std::string::npos, list.out.find(c.shown)) << list.out;
    // A record with a wait limit must still pass the archive test.
    EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
  }
}

// The settings file takes the command's options as the command line does.
TEST_F(Mksfx_, RunSettingsInAFileGiveTheSameBytes) {
  // The settings keys for the command must give the same bytes as the matching options. The file's
  // backslashed run path equals the slashed option. "temp = no" leaves the flag off, as omitting
  // --temp does. The quoted run-args keeps its two leading spaces.
  Shell("mkdir -p " + Quote(dir / "conf"));
  WriteText(dir / "conf/build.conf",
            "input = ../in\n"
            "output = run.exe\n"
            "run = sub\\deeper\\lines.txt\n"
            "run-args = \"  -x \\\"y z\\\"\"\n"
            "wait = yes\n"
            "silent = on\n"
            "temp = no\n"
            "wait-timeout = 30\n");
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  Result a = Shell(epoch + MKSFX_PATH + " -q --config " + Quote(dir / "conf/build.conf"));
  ASSERT_EQ(0, a.code) << a.err;
  Result b = Shell(epoch + MKSFX_PATH +
                   " -q --run sub/deeper/lines.txt --run-args '  -x \"y z\"' --wait --silent "
                   "--wait-timeout 30 -o " +
                   Quote(dir / "b.exe") + " " + Quote(dir / "in"));
  ASSERT_EQ(0, b.code) << b.err;
  Bytes file = ReadFileBytes(dir / "b.exe");
  EXPECT_EQ(file, ReadFileBytes(dir / "conf/run.exe"));
  Record rec = RecordOf(file);
  // The mask takes only the three command flags: Wait and Silent set, Temp clear.
  EXPECT_EQ(FlagWait | FlagSilent, rec.Flags & (FlagWait | FlagSilent | FlagTemp));
  EXPECT_EQ(30u, rec.WaitSeconds);
  // The command and its arguments must appear, NUL-terminated, after the text offset.
  EXPECT_NE(std::string::npos, std::string(file.begin() + rec.TextOffset, file.end())
                                   .find(Fields({"sub/deeper/lines.txt", "  -x \"y z\""})));
}

// An installer's run shows the progress window unless --dialog asks for
// the full dialog; the settings file says the same with its keys.
TEST_F(Mksfx_, TempShowsTheProgressWindowUnlessTheDialogIsAskedFor) {
  // Each case builds twice, once from options and once from the equivalent settings, and both must
  // give the same exit code. Failures must give the same message, and successes must produce
  // identical files. --temp alone sets ProgressOnly and --dialog clears it, while giving both
  // --progress-only and --dialog is refused. The settings accept yes, on and 1 alike.
  struct Case {
    std::string options, settings;
    int code;
    bool progressOnly;
    std::string message;
  } cases[] = {
      {"--progress-only", "progress-only = yes\n", 0, true, ""},
      {"--run a.txt --temp", "run = a.txt\ntemp = yes\n", 0, true, ""},
      {"--run a.txt --temp --dialog", "run = a.txt\ntemp = yes\ndialog = yes\n", 0, false, ""},
      {"--run a.txt --temp --progress-only", "run = a.txt\ntemp = on\nprogress-only = 1\n", 0, true,
       ""},
      {"--run a.txt --temp --dialog --progress-only",
       "run = a.txt\ntemp = yes\ndialog = yes\nprogress-only = yes\n", 2, false,
       "give --progress-only or --dialog, not both"},
      {"--dialog", "dialog = yes\n", 2, false, "--dialog goes with --temp"},
  };
  Shell("mkdir -p " + Quote(dir / "conf"));
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // The settings route writes its output beside the file, in conf; both outputs are removed
    // first.
    std::string a = dir / "a.exe", b = dir / "conf/b.exe";
    unlink(a.c_str());
    unlink(b.c_str());
    Result byOptions = Shell(epoch + MKSFX_PATH + " -q " + c.options + " -o " + Quote(a) + " " +
                             Quote(dir / "in"));
    // Each case's settings follow fixed input and output lines, so only the keys under test
    // differ.
    WriteText(dir / "conf/build.conf", "input = ../in\noutput = b.exe\n" + c.settings);
    Result bySettings =
        Shell(epoch + MKSFX_PATH + " -q --config " + Quote(dir / "conf/build.conf"));
    EXPECT_EQ(c.code, byOptions.code) << byOptions.err;
    EXPECT_EQ(c.code, bySettings.code) << bySettings.err;
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, byOptions.err.find(c.message)) << byOptions.err;
      EXPECT_NE(std::string::npos, bySettings.err.find(c.message)) << bySettings.err;
      continue;
    }
    Bytes file = ReadFileBytes(a);
    EXPECT_EQ(file, ReadFileBytes(b));
    // The option and the settings file must agree on the progress-only bit.
    EXPECT_EQ(c.progressOnly, (RecordOf(file).Flags & FlagProgressOnly) != 0);
  }
}

// Under script(1) the build has a terminal and must draw a bar, redrawn from the line start with
// "\r", that shows a percentage and the total size and ends with a summary. -q silences all of it
// on the terminal. With no terminal nothing is written to stderr.
TEST_F(Mksfx_, ProgressBarOnlyOnATerminal) {
  // 9 MiB build long enough for a bar; script(1) gives the run a terminal.
  WriteFileBytes(dir / "in/zeros.bin", Bytes(9 << 20));
  std::string build =
      std::string(MKSFX_PATH) + " -o " + Quote(dir / "out.exe") + " " + Quote(dir / "in");
  // -e makes script return the build's exit code; the terminal output is captured in tty.out.
  Result tty = Shell("script -q -e -c " + Quote(build) + " /dev/null");
  ASSERT_EQ(0, tty.code) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("\rmksfx: [")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("% ")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("of 9.1 MiB")) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("mksfx: wrote")) << tty.out;
  Result quiet = Shell("script -q -e -c " + Quote(build + " -q") + " /dev/null");
  EXPECT_EQ(0, quiet.code);
  EXPECT_EQ("", quiet.out);
  Result piped = Shell(build);
  EXPECT_EQ(0, piped.code);
  EXPECT_EQ("", piped.err);
}

// An .ico file as Windows writes one: the header (reserved 0, type 1, the
// count), a 16-byte directory entry per image (width, height, colours,
// reserved, planes, bits, size, offset), then the images.
Bytes IconFile(const std::vector<Bytes> &images) {
  // The header is three 16-bit fields: reserved 0, type 1 and the image count.
  Bytes f;
  AppendU16(f, 0);
  AppendU16(f, 1);
  AppendU16(f, (uint16_t)images.size());
  // The first image follows the header and directory: with one image that is 6 + 16 = 22, the
  // offset the malformed-icon cases patch around.
  uint32_t at = 6 + 16 * (uint32_t)images.size();
  for (const Bytes &image : images) {
    // A bitmap starts with its header size, 40, followed by its width, which becomes the entry's
    // side. Any other image (the PNG here) is given side 1.
    uint8_t side = image.size() > 40 && U32(image, 0) == 40 ? (uint8_t)U32(image, 4) : 1;
    // Width, height, a colour count of 0 and the reserved byte, one byte each.
    for (uint8_t b : {side, side, (uint8_t)0, (uint8_t)0}) f.push_back(b);
    // One plane and 32 bits per pixel, then the image's size and offset; the offset advances by
    // each image's size.
    AppendU16(f, 1);
    AppendU16(f, 32);
    AppendU32(f, (uint32_t)image.size());
    AppendU32(f, at);
    at += (uint32_t)image.size();
  }
  for (const Bytes &image : images) f.insert(f.end(), image.begin(), image.end());
  return f;
}

// A 32-bit bitmap image of side by side pixels: its BITMAPINFOHEADER
// (height counted twice: colours, then the mask), the pixels, the mask.
Bytes BitmapImage(uint32_t side) {
  Bytes b;
  // Header size 40, the width, and twice the side as height, since the height covers both the
  // colours and the mask.
  for (uint32_t v : {40u, side, 2 * side}) AppendU32(b, v);
  AppendU16(b, 1);
  AppendU16(b, 32);
  // Six zero fields fill the header to its 40 bytes: 4 + 4 + 4 + 2 + 2 + 24.
  for (int i = 0; i < 6; ++i) AppendU32(b, 0);
  // Every pixel gets the same 32-bit value.
  for (uint32_t i = 0; i < side * side; ++i) AppendU32(b, 0xFF2060C0);
  // The mask has one bit per pixel, each row padded to 4 bytes: a side of 16 or 32 gives 4 bytes
  // per row, so 64 or 128 bytes in all.
  b.resize(b.size() + side * ((side + 31) / 32 * 4), 0);
  return b;
}

// A 1x1 PNG (signature, IHDR, IDAT, IEND), as icons of 256 pixels are kept.
Bytes PngImage() {
  const char hex[] =
      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
      "0000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082";
  Bytes b;
  // Two hex digits at a time become one byte; the loop stops at the string's terminating NUL.
  for (size_t i = 0; hex[i]; i += 2)
    b.push_back((uint8_t)strtoul(std::string(hex + i, 2).c_str(), nullptr, 16));
  return b;
}

// Writes dir/app.ico (three images) and gives every resource option.
std::string EveryResourceOption(const TempDir &dir) {
  // Two bitmap sizes and the PNG, so both kinds of image pass through. The returned options end
  // with a space so callers can append "-o" directly.
  WriteFileBytes(dir / "app.ico", IconFile({BitmapImage(16), BitmapImage(32), PngImage()}));
  return "--execution-level requireAdministrator --icon " + Quote(dir / "app.ico") +
         " --product-name 'Demo Product' --product-version 2.1 --file-version 2.1.0.7"
         " --company 'Demo Co' --description 'Demo installer' --copyright '(c) Demo Co'"
         " --original-filename setup.exe ";
}

// The text as the version information stores it: UTF-16.
Bytes Utf16(const std::string &text) {
  Bytes b;
  // Each byte, taken unsigned, becomes one 16-bit unit, which is the UTF-16 form for the ASCII
  // texts passed here.
  for (char c : text) AppendU16(b, (uint8_t)c);
  return b;
}

bool Holds(const Bytes &file, const Bytes &what) {
  // True when what occurs anywhere in file as a contiguous run of bytes.
  return std::search(file.begin(), file.end(), what.begin(), what.end()) != file.end();
}

// Every resource option must leave its trace in the output. The manifest level is kept as text and
// the version strings in UTF-16. Both kinds of icon image are kept unchanged, and the file stays a
// multiple of 512 bytes. The program must still start, list, test and extract. The same settings
// from a file must give identical bytes.
TEST_F(Mksfx_, ResourcesFromOptionsOrASettingsFileReachTheProgram) {
  std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  std::string out = dir / "app.exe";
  Result r = Shell(epoch + MKSFX_PATH + " -q " + EveryResourceOption(dir) + "-o " + Quote(out) +
                   " " + Quote(dir / "in"));
  ASSERT_EQ(0, r.code) << r.err;
  Bytes file = ReadFileBytes(out);
  std::string manifestLevel = "level=\"requireAdministrator\"";
  EXPECT_TRUE(Holds(file, Bytes(manifestLevel.begin(), manifestLevel.end())));
  for (const char *text : {"Demo Product", "2.1.0.7", "Demo Co", "Demo installer", "setup.exe"})
    EXPECT_TRUE(Holds(file, Utf16(text))) << text;
  EXPECT_TRUE(Holds(file, PngImage()));
  EXPECT_TRUE(Holds(file, BitmapImage(32)));
  // The file length must stay a multiple of 512 with resources added.
  EXPECT_EQ(0u, file.size() % 512);

  // The program still checks itself, lists, tests and extracts.
  std::vector<HostMessageBox> boxes = StartWithInfo(out);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("", boxes[0].text);
  EXPECT_EQ(0, Mksfx("--test " + Quote(out)).code);
  EXPECT_EQ(0, Mksfx("--list " + Quote(out)).code);
  ResetHost();
  // Extraction must reproduce the input tree exactly.
  HostRunResult run = RunHostExtraction(out, "Z:" + dir / "out", true, nullptr);
  EXPECT_EQ(0, run.abortCode);
  EXPECT_EQ(ReadTree(dir / "in"), ReadTree(dir / "out"));

  // The same build from a settings file, the icon found from its folder.
  Shell("mkdir -p " + Quote(dir / "conf") + " && cp " + Quote(dir / "app.ico") + " " +
        Quote(dir / "conf/app.ico"));
  WriteText(dir / "conf/build.conf",
            "input = ../in\n"
            "output = app.exe\n"
            "execution-level = requireAdministrator\n"
            "icon = app.ico\n"
            "product-name = Demo Product\n"
            "product-version = 2.1\n"
            "file-version = 2.1.0.7\n"
            "company = Demo Co\n"
            "description = Demo installer\n"
            "copyright = (c) Demo Co\n"
            "original-filename = setup.exe\n");
  Result c = Shell(epoch + MKSFX_PATH + " -q --config " + Quote(dir / "conf/build.conf"));
  ASSERT_EQ(0, c.code) << c.err;
  // Equal bytes need the fixed SOURCE_DATE_EPOCH used by both builds.
  EXPECT_EQ(file, ReadFileBytes(dir / "conf/app.exe"));

  // Each execution level, and the stub's own without the option.
  for (const char *level : {"asInvoker", "highestAvailable", "requireAdministrator", ""}) {
    SCOPED_TRACE(level);
    std::string option = *level ? std::string("--execution-level ") + level + " " : "";
    ASSERT_EQ(0, Mksfx("-q " + option + "-o " + Quote(out) + " " + Quote(dir / "in")).code);
    std::string text = std::string("level=\"") + (*level ? level : "asInvoker") + "\"";
    EXPECT_TRUE(Holds(ReadFileBytes(out), Bytes(text.begin(), text.end())));
  }
}

// The level the first manifest in the file asks for: the program's own,
// whose resources come before its archive.
std::string FirstLevel(const Bytes &file) {
  // Returns the text between the first `level="` and the next quote, skipping its 7 characters.
  // For `level="asInvoker"` that gives asInvoker. With no manifest it returns "".
  std::string text(file.begin(), file.end());
  size_t at = text.find("level=\"");
  return at == std::string::npos ? "" : text.substr(at + 7, text.find('"', at + 7) - at - 7);
}

// A --run program whose manifest asks for administrator rights gives the
// self-extractor the same level, with a note, so that the system does not
// start it outside the job the self-extractor waits on; an explicit
// --execution-level decides.  The programs run here are self-extractors
// built with each level; from a Zip file they are read as they decode.
TEST_F(Mksfx_, TheRunProgramsLevelIsTheSelfExtractors) {
  // The test needs the zip tool to build its Zip inputs and is skipped without it.
  if (Shell("command -v zip").code != 0) GTEST_SKIP() << "no zip";
  std::string programs = dir / "programs";
  mkdir(programs.c_str(), 0755);
  // Self-extractors built with each level from in/sub serve as the programs that --run names.
  for (const char *level : {"requireAdministrator", "highestAvailable", "asInvoker"})
    ASSERT_EQ(0, Mksfx("-q --execution-level " + std::string(level) + " -o " +
                       Quote(programs + "/" + level + ".exe") + " " + Quote(dir / "in/sub"))
                     .code);
  WriteText(programs + "/readme.txt", "not a program");
  // The deflated archive also holds a non-program. The stored one uses -0 (no compression). The
  // encrypted one uses password pw, so its entries cannot be decoded.
  std::string zips = "cd " + Quote(programs) + " && zip -q ../deflated.zip *.exe readme.txt" +
                     " && zip -q -0 ../stored.zip *.exe && zip -q -P pw ../encrypted.zip *.exe";
  ASSERT_EQ(0, Shell(zips).code);
  // A case gives options, an input under dir, the level the built self-extractor must ask for, and
  // whether a note is expected. The run program's administrator or highest-available level is
  // taken over with a note. asInvoker and a text file leave the default. An explicit
  // --execution-level wins silently. An encrypted archive cannot be read, so its level stays
  // asInvoker. -q keeps the raised level but hides the note.
  struct Case {
    std::string options;
    const char *input;
    const char *level;  // of the self-extractor built
    bool note;
  } cases[] = {
      {"--run requireAdministrator.exe --wait", "programs", "requireAdministrator", true},
      {"--run highestAvailable.exe --temp", "programs", "highestAvailable", true},
      {"--run requireAdministrator.exe", "deflated.zip", "requireAdministrator", true},
      {"--run highestAvailable.exe", "stored.zip", "highestAvailable", true},
      {"--run asInvoker.exe --wait", "programs", "asInvoker", false},
      {"--run readme.txt", "deflated.zip", "asInvoker", false},
      {"--run requireAdministrator.exe --execution-level asInvoker", "programs", "asInvoker",
       false},
      {"--run asInvoker.exe --execution-level highestAvailable", "programs", "highestAvailable",
       false},
      {"--run requireAdministrator.exe", "encrypted.zip", "asInvoker", false},
      {"-q --run requireAdministrator.exe", "programs", "requireAdministrator", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options + " " + c.input);
    std::string out = dir / "out.exe";
    Result r = Mksfx(c.options + " -o " + Quote(out) + " " + Quote(dir / c.input));
    ASSERT_EQ(0, r.code) << r.err;
    // FirstLevel reads the self-extractor's own manifest, which comes before the archive and so
    // before the embedded programs' manifests.
    EXPECT_EQ(c.level, FirstLevel(ReadFileBytes(out)));
    size_t note = r.err.find("note: --run");
    EXPECT_EQ(c.note, note != std::string::npos) << r.err;
    if (c.note) {
      // The first "note:" found must also be the last, so the --run note is the only note printed.
      EXPECT_EQ(note, r.err.rfind("note:")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find(std::string("asks for ") + c.level)) << r.err;
    }
  }
}

TEST_F(Mksfx_, MalformedIconsAreRefusedNamingTheFault) {
  // The good icon holds one 16-pixel bitmap of 40 + 1024 + 64 = 1128 bytes, so the file is 1150
  // bytes. Its directory entry keeps the size at offset 14 and the offset at 18.
  Bytes good = IconFile({BitmapImage(16)});  // its image at offset 22
  // Returns a copy of b with a 2- or 4-byte value written at, so each case changes one field of
  // the good icon.
  auto with = [](Bytes b, size_t at, uint32_t value, int width) {
    if (width == 2)
      PutU16(b, at, (uint16_t)value);
    else
      PutU32(b, at, value);
    return b;
  };
  // A case names the fault, the icon's bytes, and a fragment the error must contain. Type 2 marks
  // a cursor. A count of 100 needs 6 + 1600 bytes of directory. A size equal to the file's length
  // ends past it, and so does an offset of 0xFFFFFFF0 plus 1128. Offset 6 lands in the directory.
  // Changing the bitmap's leading 40 to 12 leaves neither a PNG nor a bitmap.
  struct Case {
    const char *what;
    Bytes icon;
    std::string message;
  } cases[] = {
      {"an empty file", Bytes(), "too short for the 6-byte header"},
      {"a truncated header", Bytes(good.begin(), good.begin() + 4), "too short"},
      {"a cursor", with(good, 2, 2, 2), "a cursor"},
      {"reserved not 0", with(good, 0, 1, 2), "does not start with 0 and type 1"},
      {"count 0", with(Bytes(good.begin(), good.begin() + 6), 4, 0, 2), "holds no image"},
      {"a directory past the end", with(good, 4, 100, 2), "directory of 100 images runs past"},
      {"an image past the end", with(good, 14, (uint32_t)good.size(), 4),
       "image 1 of 1 (" + std::to_string(good.size()) + " bytes at offset 22) runs past"},
      {"an offset near 4 GiB", with(good, 18, 0xFFFFFFF0, 4), "runs past the end"},
      {"an empty image", with(good, 14, 0, 4), "image 1 of 1 is empty"},
      {"an image over the directory", with(good, 18, 6, 4), "overlaps the directory"},
      {"an image of neither kind", with(good, 22, 12, 4), "neither a PNG nor a bitmap"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir / "bad.ico", c.icon);
    Result r = Mksfx("-q --icon " + Quote(dir / "bad.ico") + " -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"));
    // A bad icon is exit 3, while a missing one is exit 4; neither leaves an output file.
    EXPECT_EQ(3, r.code);
    // The message starts by naming the file, then gives the specific fault.
    EXPECT_NE(std::string::npos, r.err.find(dir / "bad.ico: not a usable icon file")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
  Result missing = Mksfx("-q --icon " + Quote(dir / "none.ico") + " -o " + Quote(dir / "x.exe") +
                         " " + Quote(dir / "in"));
  EXPECT_EQ(4, missing.code);
  EXPECT_FALSE(FileExists(dir / "x.exe"));
}

// Each bad value must be a usage error (exit 2) that names the option and leaves no file. Versions
// are one to four dot-separated numbers of 0 to 65535. Text must be UTF-8 and at most 1000
// characters. printf 'Caf\351' yields a lone 0xE9 byte, and '%01001d' of 0 yields 1001 zeros.
TEST_F(Mksfx_, BadResourceValuesAreUsageErrors) {
  struct Case {
    const char *options;
    const char *message;
  } cases[] = {
      {"--execution-level admin", "asInvoker, highestAvailable or requireAdministrator, not admin"},
      {"--file-version 1.2.3.4.5", "--file-version: not a version number"},
      {"--product-version 1.x", "--product-version: not a version number"},
      {"--file-version 65536", "one to four numbers 0-65535"},
      {"--file-version ''", "not a version number"},
      {"--file-version 1..2", "not a version number"},
      {"--company \"$(printf 'Caf\\351')\"", "--company: not UTF-8 text"},
      {"--description \"$(printf '%01001d' 0)\"", "1001 characters; give at most 1000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Result r = Mksfx(std::string("-q ") + c.options + " -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"));
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "x.exe"));
  }
  // Text beyond ASCII is taken as UTF-8.
  EXPECT_EQ(0, Mksfx("-q --company 'Caf\xc3\xa9 \xe2\x82\xac' -o " + Quote(dir / "x.exe") + " " +
                     Quote(dir / "in"))
                   .code);
  Bytes euro;
  // The expected UTF-16 units for "Café €": é stays one unit, 0xE9, and € becomes 0x20AC.
  for (uint16_t unit : {0x43, 0x61, 0x66, 0xE9, 0x20, 0x20AC}) AppendU16(euro, unit);
  EXPECT_TRUE(Holds(ReadFileBytes(dir / "x.exe"), euro));
  // A stub with no resource section cannot carry them.
  WriteFileBytes(dir / "stub.exe", SyntheticStub(true));
  Result stub = Mksfx("-q --stub " + Quote(dir / "stub.exe") + " --company X -o " +
                      Quote(dir / "x2.exe") + " " + Quote(dir / "in"));
  EXPECT_EQ(4, stub.code);
  EXPECT_NE(std::string::npos, stub.err.find("no resource section")) << stub.err;
}

// In both self-check modes the built file is signed with a throwaway certificate and verified, and
// unzip must test it without warnings. Only skip-headers keeps the program working after signing:
// it starts with its info text, passes --test and extracts the input unchanged. In full mode the
// start reports the header as corrupt and --test exits 1.
TEST_F(Mksfx_, SignedWithAuthenticodeItStillStartsAndExtracts) {
  // Build (with every resource option), then sign: the signature changes
  // the PE headers (checksum, certificate table entry) and appends its
  // table after the archive.
  // The default self-check leaves the headers out, the end record stays
  // where the record says, and Zip readers find the archive before the
  // signature.
  std::string key = dir / "key.pem", cert = dir / "cert.pem";
  // A self-signed RSA certificate valid for two days, its key written unencrypted (-nodes), is
  // enough for signing and verifying here.
  ASSERT_EQ(0, Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test -keyout " +
                     Quote(key) + " -out " + Quote(cert))
                   .code);
  for (const char *mode : {"skip-headers", "full"}) {
    SCOPED_TRACE(mode);
    std::string built = dir / "app.exe", signedFile = dir / "signed.exe";
    // The old signed file is removed so a failed signing cannot leave a previous mode's result.
    unlink(signedFile.c_str());
    ASSERT_EQ(0, Mksfx(std::string("-q --info ok --self-check ") + mode + " " +
                       EveryResourceOption(dir) + "-o " + Quote(built) + " " + Quote(dir / "in"))
                     .code);
    Result sign = Shell("osslsigncode sign -certs " + Quote(cert) + " -key " + Quote(key) +
                        " -n Demo -in " + Quote(built) + " -out " + Quote(signedFile));
    ASSERT_EQ(0, sign.code) << sign.out << sign.err;
    // The signed file must be larger, since the signature table is appended after the archive.
    ASSERT_GT(ReadFileBytes(signedFile).size(), ReadFileBytes(built).size());
    Result verify = Shell("osslsigncode verify -CAfile " + Quote(cert) + " " + Quote(signedFile));
    EXPECT_EQ(0, verify.code) << verify.out << verify.err;
    Result unzip = Shell("unzip -t " + Quote(signedFile));
    EXPECT_EQ(0, unzip.code) << unzip.out;
    EXPECT_FALSE(HasWarning(unzip.out + unzip.err)) << unzip.out << unzip.err;

    // Each mode shows exactly one box; its text tells which mode survived.
    std::vector<HostMessageBox> boxes = StartWithInfo(signedFile);
    ASSERT_EQ(1u, boxes.size());
    Result test = Mksfx("--test " + Quote(signedFile));
    // A full check covers the headers that signing rewrites, so that mode must fail at start and
    // in --test.
    if (std::string(mode) == "full") {
      // A check over the headers cannot survive signing.
      EXPECT_NE(std::string::npos, boxes[0].text.find("header corrupt")) << boxes[0].text;
      EXPECT_EQ(1, test.code);
      continue;
    }
    EXPECT_EQ("ok", boxes[0].text);
    EXPECT_EQ(0, test.code) << test.err;
    ResetHost();
    HostRunResult run = RunHostExtraction(signedFile, "Z:" + dir / "out", true, nullptr);
    EXPECT_EQ(0, run.abortCode);
    EXPECT_EQ(ReadTree(dir / "in"), ReadTree(dir / "out"));
  }
}

}  // namespace
}  // namespace mksfx_test
