#include "startup/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/host/host_backend.h"
#include "startup/archive_open.h"
#include "tests/unit/test_support.h"

namespace {

const char kHeaderCorrupt[] =
    "Quarvo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";
const char kIncomplete[] =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ResetHost(); }
  void TearDown() override { EndStartup(); }

  // Writes the image as a.exe and runs start-up with the tail; keeps the
  // exit code in exitCode.  A start-up that reaches the dialog ends as the
  // dialog does: closed here at once, before any run, so as cancelled.
  void Run(const Bytes &image, const std::string &tail = "") {
    WriteFileBytes(dir / "a.exe", image);
    exitCode = RunStartup(dir / "a.exe", tail);
  }
  void Run(const FakeSfx &sfx, const std::string &tail = "") { Run(sfx.Build(), tail); }

  // The texts of the boxes shown, in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const HostMessageBox &box : Host.messageBoxes) texts.push_back(box.text);
    return texts;
  }
  bool ReachedDialog() const { return Host.dialogsShown == 1; }

  TempDir dir;
  int exitCode = -1;
};

typedef std::vector<std::string> Texts;

TEST(CommandTail, FindsTheArgumentsAfterTheProgramName) {
  struct Case {
    const char *line, *tail;
  } cases[] = {
      {"\"C:\\a b\\x.exe\" -info", " -info"},
      {"x.exe /auto", "/auto"},
      {"x.exe", ""},
      {"\"x.exe\"", ""},
      {"\"C:\\x.exe -auto", ""},  // no closing quote
      {"\"\" -a", " -a"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    EXPECT_STREQ(c.tail, CommandTail(&line[0])) << c.line;
  }
}

TEST_F(Startup, InfoSwitchShowsInfoTextAndEnds) {
  FakeSfx sfx;
  sfx.fields = {"C:\\dest", "", "", "", "Hello info"};
  for (const char *tail : {" -info", " x-infoy", "-info", " /auto -info"}) {
    ResetHost();
    Run(sfx, tail);
    ASSERT_EQ(Texts{"Hello info"}, Boxes()) << tail;
    EXPECT_EQ(kExitOk, exitCode);
    EXPECT_EQ("Quarvo Self-Extractor", Host.messageBoxes[0].caption);
    EXPECT_EQ((UINT)MB_OK, Host.messageBoxes[0].style);
    EXPECT_EQ(nullptr, Host.messageBoxes[0].owner);
    EXPECT_FALSE(ReachedDialog());
    EndStartup();
  }
  ResetHost();
  Run(sfx, " -INFO");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(ReachedDialog());
  EXPECT_EQ(kExitCancelled, exitCode);
}

TEST_F(Startup, NoTextBlockLeavesEverythingEmpty) {
  FakeSfx none;
  none.hasTextBlock = false;
  FakeSfx emptyFields;  // five empty strings: the same visible result
  for (const FakeSfx &sfx : {none, emptyFields}) {
    ResetHost();
    Run(sfx, " -info");
    ASSERT_EQ(Texts{""}, Boxes());
    EXPECT_STREQ("", UnzipFolder);
    EXPECT_STREQ("", TitleText);
    EXPECT_EQ(nullptr, StartMessage);
    EndStartup();
  }
}

TEST_F(Startup, TextBlockFields) {
  FakeSfx sfx;
  sfx.fields = {"C:\\dest", "notice", "", "Title", "info"};
  Run(sfx);
  EXPECT_STREQ("C:\\dest", UnzipFolder);
  EXPECT_STREQ("", TitleText);  // FlagTitle clear: field 3 ignored
  EXPECT_STREQ("info", InfoText);
  EXPECT_TRUE(ReachedDialog());

  ResetHost();
  sfx.flags = FlagTitle;
  Run(sfx);
  EXPECT_STREQ("Title", TitleText);
}

// The largest accepted block (1256 bytes): the first fields at their
// capacities and the info text filling the rest.
const size_t kFullInfoLength = 1256 - 261 - 1 - 514 - 65 - 1;
FakeSfx FullTextBlock() {
  FakeSfx sfx;
  sfx.flags = FlagTitle;
  sfx.fields = {std::string(260, 'f'), "", std::string(513, 's'), std::string(64, 't'),
                std::string(kFullInfoLength, 'i')};
  return sfx;
}

TEST_F(Startup, LargestTextBlockIsAccepted) {
  ResetHost();
  Host.answers = {IDOK};
  Run(FullTextBlock());
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(std::string(513, 's'), Boxes()[0]);
  EXPECT_EQ(std::string(64, 't'), Host.messageBoxes[0].caption);
  EXPECT_EQ(std::string(260, 'f'), UnzipFolder);
  EXPECT_EQ(std::string(kFullInfoLength, 'i'), InfoText);
  EXPECT_TRUE(ReachedDialog());
}

// A malformed text block is damage: the header-corrupt message, no dialog.
TEST_F(Startup, MalformedTextBlockIsDamage) {
  struct Case {
    const char *what;
    int field;
    size_t length;  // of that field
  } cases[] = {
      {"folder over 260", 0, 261},
      {"start message over 513", 2, 514},
      {"title over 64", 3, 65},
      {"info over 511", 4, 512},
  };
  for (const Case &c : cases) {
    FakeSfx sfx;
    sfx.flags = FlagTitle;
    sfx.fields[c.field] = std::string(c.length, 'x');
    ResetHost();
    Run(sfx, " -info");
    EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes()) << c.what;
    EndStartup();
  }

  FakeSfx tooLong = FullTextBlock();  // 1256 bytes; a notice makes it one too many
  tooLong.fields[1] = std::string(kTextBlockMax - 1256 + 1, 'n');
  FakeSfx fourFields;
  fourFields.rawTextBlock = Bytes{'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e'};
  for (const FakeSfx &sfx : {tooLong, fourFields}) {
    ResetHost();
    Run(sfx, " -info");
    EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
    EndStartup();
  }
}

// The command run after unzipping and its arguments follow the five texts
// in UTF-8; the command is an entry's name under the destination, held to
// the archive's name rules.
TEST_F(Startup, TheCommandFields) {
  struct Case {
    const char *what;
    std::string command, args;
    std::u16string expected;  // empty: header corrupt
  } cases[] = {
      {"a program", "setup.exe", "-q \"a b\"", u"setup.exe"},
      {"in a folder, beyond ASCII",
       "bin/\xC3\xBC"
       "ber.exe",
       "", u"bin\\\u00fcber.exe"},
      {"none", "", "", u""},
      {"a parent folder", "../setup.exe", "", u""},
      {"absolute", "/setup.exe", "", u""},
      {"a drive", "C:setup.exe", "", u""},
      {"a folder", "bin/", "", u""},
      {"not UTF-8", "setup\xFF.exe", "", u""},
      {"arguments not UTF-8", "setup.exe", "\xC3", u""},
      {"over 200 bytes", std::string(201, 'c'), "", u""},
      {"arguments over 256 bytes", "setup.exe", std::string(257, 'a'), u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeSfx sfx;
    sfx.fields.push_back(c.command);
    sfx.fields.push_back(c.args);
    ResetHost();
    Run(sfx, " -info");
    bool good = !c.expected.empty() || c.command.empty();
    EXPECT_EQ(good ? Texts{""} : Texts{kHeaderCorrupt}, Boxes());
    if (good) {
      EXPECT_EQ(c.expected, std::u16string(PostUnzipCommand));
      std::u16string args(c.args.begin(), c.args.end());
      EXPECT_EQ(args, std::u16string(PostUnzipArgs));
    }
    EndStartup();
  }
}

// -silent is a word of its own anywhere in the tail, in any case, with
// "-" or "/"; it is blanked out so that -auto and its folder read as
// without it.
TEST(TakeSilentSwitch, AWordOfItsOwn) {
  struct Case {
    const char *tail, *after;
    bool found;
  } cases[] = {
      {" -silent", "        ", true},
      {" /SILENT -auto C:\\x", "         -auto C:\\x", true},
      {" -auto C:\\x -Silent", " -auto C:\\x        ", true},
      {" -silently", " -silently", false},
      {" x-silent", " x-silent", false},
      {" -silent-x", " -silent-x", false},
      {" /S", "   ", true},
      {" /s -auto", "    -auto", true},
      {" /Sx", " /Sx", false},
      // Inside quotes it is part of a folder's name, not a switch.
      {" -auto \"C:\\a -silent b\"", " -auto \"C:\\a -silent b\"", false},
      {" -auto \"C:\\a\\\" -silent", " -auto \"C:\\a\\\" -silent", false},     // \" is a quote
      {" -auto \"C:\\a\\\\\" -silent", " -auto \"C:\\a\\\\\"        ", true},  // \\" ends it
      {" \"-silent\"", " \"-silent\"", false},
      {"", "", false},
  };
  for (const Case &c : cases) {
    std::string tail = c.tail;
    EXPECT_EQ(c.found, TakeSilentSwitch(&tail[0])) << c.tail;
    EXPECT_EQ(c.after, tail) << c.tail;
  }
}

// Asked for help: the switches and exit codes in a box, nothing unzipped.
// In a silent run nothing can be shown and nothing may read as done: only
// a word of its own asks for a text (never "-info" inside a folder's name),
// and the run then ends as declined; /S is silent too.
TEST_F(Startup, SwitchesAreWordsOfTheirOwn) {
  const std::string folder = ProgramPathFor(dir / "my-info");
  struct Case {
    std::string tail;
    int exitCode;
    bool unzipped;
    bool helpBox;
  } cases[] = {
      {" /?", kExitOk, false, true},
      {" -? -auto", kExitOk, false, true},
      {" --HELP", kExitOk, false, true},
      {" -silent -auto " + folder, kExitOk, true, false},
      {" /S -auto \"" + folder + "\"", kExitOk, true, false},
      {" -silent -info -auto " + folder, kExitCancelled, false, false},
      {" /S /? -auto " + folder, kExitCancelled, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tail);
    ResetHost();
    Shell("rm -rf '" + (dir / "my-info") + "'");
    FakeSfx sfx;
    sfx.zip = MakeZip({ZipEntry{"f.txt", {'f'}}});
    Run(sfx, c.tail);
    EXPECT_EQ(c.exitCode, exitCode);
    EXPECT_EQ(c.unzipped, FileExists(dir / "my-info/f.txt"));
    EXPECT_FALSE(ReachedDialog());
    if (c.helpBox) {
      ASSERT_EQ(1u, Boxes().size());
      EXPECT_EQ(0u, Boxes()[0].find("Switches:\n  -auto [folder]")) << Boxes()[0];
      EXPECT_NE(std::string::npos, Boxes()[0].find("84 command still running."));
    } else {
      EXPECT_TRUE(Boxes().empty());
    }
    EndStartup();
  }
}

// Silent, no box is ever shown, the refusals at start included: the exit
// code alone tells what happened.
TEST_F(Startup, SilentShowsNothing) {
  FakeSfx incomplete;
  incomplete.complete = 0;
  FakeSfx flagged = incomplete;
  flagged.flags = FlagSilent;
  FakeSfx message;
  message.fields[2] = "Proceed?";
  message.flags = FlagStartButtons;
  FakeSfx encrypted;
  encrypted.flags = FlagEncrypted | FlagSilent;
  struct Case {
    const char *what;
    FakeSfx sfx;
    const char *tail;
    int exitCode;
  } cases[] = {
      {"incomplete, -silent", incomplete, " -silent", kExitRefused},
      {"incomplete, flagged", flagged, "", kExitRefused},
      {"a start message, taken as accepted", message, " /silent -auto Z:\\nonexistent", kExitOk},
      {"nobody to give the password", encrypted, " -auto Z:\\nonexistent", kExitPassword},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    Run(c.sfx, c.tail);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(0u, Host.dialogsShown);
    EXPECT_EQ(c.exitCode, exitCode);
    EndStartup();
  }
}

// The proposed folder's %NAME%s come from the environment; an undefined
// one is a message naming it, never a folder called after it.
TEST_F(Startup, VariablesInTheProposedFolder) {
  struct Case {
    const char *folder, *expected, *message;
  } cases[] = {
      {"%ROOT%\\Demo", "C:\\Program Files\\Demo", nullptr},
      {"%root%\\%SUB%", "C:\\Program Files\\d", nullptr},
      {"100%\\x", "100%\\x", nullptr},
      {"%%\\x", "%%\\x", nullptr},
      {"%UNSET%\\Demo", nullptr,
       "The folder %UNSET%\\Demo names the variable %UNSET%, which is not defined on this "
       "system."},
      {"%LONG%\\x", nullptr, "The folder %LONG%\\x is too long once its variables are replaced."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    FakeSfx sfx;
    sfx.fields[0] = c.folder;
    ResetHost();
    Host.environment["ROOT"] = "C:\\Program Files";
    Host.environment["SUB"] = "d";
    Host.environment["LONG"] = std::string(259, 'l');
    Run(sfx, " -info");
    if (c.expected) {
      EXPECT_EQ(Texts{""}, Boxes());
      EXPECT_STREQ(c.expected, UnzipFolder);
    } else {
      EXPECT_EQ(Texts{c.message}, Boxes());
      EXPECT_EQ(kExitCannotWrite, exitCode);
    }
    EndStartup();
  }
}

TEST_F(Startup, BadLayoutIsDamage) {
  size_t at;
  Bytes image = FakeSfx().Build(&at);
  Bytes textAfterZip = image;
  PutU32(textAfterZip, at + 16, ReadU32(&image[at + 12]) + 1);  // TextOffset > ZipOffset
  Bytes zipTooLow = image;
  PutU32(zipTooLow, at + 12, 4);
  PutU32(zipTooLow, at + 16, 0);
  for (Bytes *bad : {&textAfterZip, &zipTooLow}) {
    ResetHost();
    PutU32(*bad, at + 8, 0);  // no self-check: the layout test alone
    Run(*bad, " -info");
    EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
    EndStartup();
  }
  // The self-check reads everything before the Zip data into memory: an
  // offset past the end of the file is damage before anything is asked of
  // the allocator.
  for (uint32_t zipOffset : {(uint32_t)image.size() + 1, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
    Bytes zipPastTheEnd = image;
    PutU32(zipPastTheEnd, at + 12, zipOffset);
    PutU32(zipPastTheEnd, at + 16, 0);
    ResetHost();
    Run(zipPastTheEnd, " -info");
    EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes()) << zipOffset;
    EXPECT_GE(image.size(), Host.largestLocalAlloc) << zipOffset;
    EndStartup();
  }
}

TEST_F(Startup, SelfCheck) {
  size_t at;
  FakeSfx sfx;
  sfx.fields[4] = "info";
  Bytes good = sfx.Build(&at);

  Bytes changed = good;
  changed[0x300] ^= 1;  // inside the image, outside the record
  Run(changed, " -info");
  EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
  EXPECT_EQ(kExitRefused, exitCode);
  EXPECT_EQ((UINT)MB_ICONERROR, Host.messageBoxes[0].style);
  EndStartup();

  Bytes changedText = good;
  changedText[ReadU32(&good[at + 16])] ^= 1;  // the text block is covered too
  ResetHost();
  Run(changedText, " -info");
  EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
  EndStartup();

  PutU32(changed, at + 8, 0);  // SelfCrc 0: no check
  ResetHost();
  Run(changed, " -info");
  EXPECT_EQ(Texts{"info"}, Boxes());
  EndStartup();

  Bytes changedZip = good;
  changedZip.back() ^= 1;  // the archive is outside the range
  ResetHost();
  Run(changedZip, " -info");
  EXPECT_EQ(Texts{"info"}, Boxes());
}

TEST_F(Startup, SelfCheckSkippingHeaders) {
  size_t at;
  const size_t kChecksumAt = 0x80 + 24 + 64;  // optional header checksum
  FakeSfx sfx;
  sfx.fields[4] = "info";
  for (bool skip : {true, false}) {
    sfx.flags = skip ? (uint32_t)FlagCrcSkipHeaders : 0;
    Bytes image = sfx.Build(&at);
    image[kChecksumAt] ^= 0x55;
    ResetHost();
    Run(image, " -info");
    EXPECT_EQ(Texts{skip ? "info" : kHeaderCorrupt}, Boxes()) << skip;
    EndStartup();
  }

  // A PE header offset that puts the range's start past its end.
  sfx.flags = FlagCrcSkipHeaders;
  Bytes image = sfx.Build(&at);
  PutU32(image, 60, 0x7FFFFFF0);
  ResetHost();
  Run(image, " -info");
  EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
}

TEST_F(Startup, EntryPointAndEndRecordChecks) {
  size_t at;
  FakeSfx sfx;
  sfx.fields[4] = "info";
  sfx.selfCrc = false;
  Bytes good = sfx.Build(&at);

  Bytes otherEntry = good;
  PutU32(otherEntry, at + 54, kFakeEntryPoint + 1);
  Bytes peOutside = good;
  PutU32(peOutside, 60, 0x100000);
  Bytes endMoved = good;
  PutU32(endMoved, at + 20, ReadU32(&good[at + 20]) - 1);
  Bytes endPastFile = good;
  PutU32(endPastFile, at + 20, (uint32_t)good.size() + 100);
  for (Bytes *bad : {&otherEntry, &peOutside, &endMoved, &endPastFile}) {
    ResetHost();
    Run(*bad, " -info");
    ASSERT_EQ(Texts{kDamaged}, Boxes());
    EXPECT_EQ((UINT)MB_ICONERROR, Host.messageBoxes[0].style);
    EXPECT_EQ(kExitRefused, exitCode);
    EndStartup();
  }

  PutU32(endMoved, at + 20, 0);  // not given: not checked
  ResetHost();
  Run(endMoved, " -info");
  EXPECT_EQ(Texts{"info"}, Boxes());
}

TEST_F(Startup, VersionAndCompletenessTests) {
  struct Case {
    DWORD version;
    uint16_t complete;
    const char *box;  // nullptr: goes on to the dialog
    int windows4;
  } cases[] = {
      {0x80000003, 0, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT", 0},
      {0x80000004, 0, kIncomplete, 1},
      {0x23F00206, 0, kIncomplete, 1},
      {0x00000003, 0xFFFF, nullptr, 0},  // NT 3.x goes on
      {0x80000004, 1, nullptr, 1},       // any non-zero mark is complete
      {0x23F00206, 0xFFFF, nullptr, 1},
  };
  for (const Case &c : cases) {
    FakeSfx sfx;
    sfx.complete = c.complete;
    ResetHost();
    Host.version = c.version;
    Run(sfx);
    if (c.box) {
      EXPECT_EQ(Texts{c.box}, Boxes()) << std::hex << c.version;
      EXPECT_FALSE(ReachedDialog());
      EXPECT_EQ(kExitRefused, exitCode);
    } else {
      EXPECT_TRUE(Boxes().empty());
      EXPECT_TRUE(ReachedDialog());
      EXPECT_EQ(c.windows4, IsWindows4OrLater) << std::hex << c.version;
    }
    EndStartup();
  }

  // Damage comes before -info, and -info before the completeness test.
  FakeSfx incomplete;
  incomplete.complete = 0;
  incomplete.fields[4] = "info";
  ResetHost();
  Run(incomplete, " -info");
  EXPECT_EQ(Texts{"info"}, Boxes());
}

TEST_F(Startup, StartMessage) {
  struct Case {
    uint32_t flags;
    int answer;
    UINT style;
    bool goesOn;
  } cases[] = {
      {0, IDOK, MB_OK, true},
      {0, IDCANCEL, MB_OK, true},  // OK only, closed: some systems answer IDCANCEL
      {FlagStartButtons, IDYES, MB_YESNO, true},
      {FlagStartButtons, IDNO, MB_YESNO, false},
      {FlagStartButtons | FlagStartOkCancel, IDOK, MB_OKCANCEL, true},
      {FlagStartButtons | FlagStartOkCancel, IDCANCEL, MB_OKCANCEL, false},
      {FlagStartOkCancel, IDOK, MB_OK, true},  // without FlagStartButtons: OK only
  };
  for (const Case &c : cases) {
    FakeSfx sfx;
    sfx.flags = c.flags;
    sfx.fields = {"", "", "Proceed?", "", ""};
    ResetHost();
    Host.answers = {c.answer};
    Run(sfx);
    ASSERT_EQ(Texts{"Proceed?"}, Boxes());
    EXPECT_EQ(c.style | MB_TASKMODAL, Host.messageBoxes[0].style) << c.flags;
    EXPECT_EQ("Quarvo Self-Extractor", Host.messageBoxes[0].caption);
    EXPECT_EQ(c.goesOn, ReachedDialog()) << c.flags << " " << c.answer;
    // Declined, or the dialog closed before a run: cancelled either way.
    EXPECT_EQ(kExitCancelled, exitCode);
    EndStartup();
  }
}

// Memory that cannot be had ends the program with exit code 8, never by
// going on without what it was for: a start message that could not be
// held would go unshown, and could not be declined.
TEST_F(Startup, NoMemoryIsExitCode8) {
  FakeSfx sfx;
  sfx.flags = FlagStartButtons;
  sfx.fields = {"", "", "Proceed?", "", ""};
  int noMemory = 0;
  for (unsigned call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    ResetHost();
    Host.failLocalAllocCall = call;
    Host.answers = {IDYES};
    Run(sfx);
    bool shown = Boxes() == Texts{"Proceed?"};
    EXPECT_EQ(shown, ReachedDialog());
    if (Boxes() == Texts{"no memory for resources"}) {
      EXPECT_EQ(kExitNoMemory, exitCode);
      ++noMemory;
    }
    EndStartup();
  }
  EXPECT_EQ(1, noMemory);  // the start message's block
  // The main dialog's template copy.
  ResetHost();
  Host.failGlobalAllocCall = 2;
  Host.answers = {IDYES};
  Run(sfx);
  EXPECT_FALSE(ReachedDialog());
  EXPECT_EQ(kExitNoMemory, exitCode);
  EndStartup();
}

TEST_F(Startup, StartMessageCaption) {
  struct Case {
    uint32_t flags;
    const char *title, *caption;
  } cases[] = {
      {FlagTitle, "My Title", "My Title"},
      {FlagTitle, "", "Quarvo Self-Extractor"},
      {0, "My Title", "Quarvo Self-Extractor"},
  };
  for (const Case &c : cases) {
    FakeSfx sfx;
    sfx.flags = c.flags;
    sfx.fields = {"", "", "Hello", c.title, ""};
    ResetHost();
    Run(sfx);
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ(c.caption, Host.messageBoxes[0].caption);
    EndStartup();
  }
}

TEST_F(Startup, Switches) {
  struct Case {
    const char *tail;
    bool unattendedFlag;
    int unattended;
    const char *folder;
  } cases[] = {
      {"", false, 0, "C:\\text"},
      {"", true, 1, "C:\\text"},
      {" /auto \"C:\\My Files\" more", false, 1, "C:\\My Files"},
      {" -auto C:\\dir with spaces", false, 1, "C:\\dir with spaces"},
      {" -auto C:\\my dir   ", false, 1, "C:\\my dir"},  // a batch file's trailing spaces
      {" -auto \"C:\\kept \"", false, 1, "C:\\kept "},   // quoted: as given
      {" -auto", false, 1, "C:\\text"},
      {" -auto   ", false, 1, "C:\\text"},
      {" -auto \"C:\\open", false, 1, "C:\\open"},
      {" -Auto D:\\x", false, 1, "D:\\x"},
      {" -noauto", true, 0, "C:\\text"},
      {" /NOAUTOX", true, 0, "C:\\text"},
      {" -AUTOMATIC", false, 1, "MATIC"},
      {" -autofolder", false, 1, "FOLDER"},
      {" C:/x -auto D:\\y", false, 0, "C:\\text"},  // the slash is the switch
      {" -aut", false, 0, "C:\\text"},
      {" -other -auto", true, 1, "C:\\text"},  // only the first switch counts
  };
  for (const Case &c : cases) {
    FakeSfx sfx;
    sfx.flags = c.unattendedFlag ? (uint32_t)FlagUnattended : 0;
    sfx.fields[0] = "C:\\text";
    ResetHost();
    Run(sfx, c.tail);
    EXPECT_TRUE(ReachedDialog()) << c.tail;
    EXPECT_EQ(c.unattended, UnattendedMode) << c.tail;
    EXPECT_STREQ(c.folder, UnzipFolder) << c.tail;
    EndStartup();
  }
}

TEST_F(Startup, FolderAfterAutoThatDoesNotFit) {
  FakeSfx sfx;
  Run(sfx, " -auto C:\\" + std::string(257, 'd'));  // 260 characters fit
  EXPECT_TRUE(ReachedDialog());
  EXPECT_EQ(260u, std::string(UnzipFolder).size());
  EndStartup();

  ResetHost();
  Run(sfx, " -auto C:\\" + std::string(258, 'd'));
  EXPECT_EQ(Texts{"Error in folder name specfied on the command line."}, Boxes());
  EXPECT_FALSE(ReachedDialog());
  EXPECT_EQ(kExitCannotWrite, exitCode);
}

TEST_F(Startup, ProgramPathLongerThanItsBufferIsDamage) {
  std::string folder = dir.path();
  while (folder.size() < 270) {
    folder += "/" + std::string(60, 'd');
    ASSERT_EQ(0, system(("mkdir -p '" + folder + "'").c_str()));
  }
  FakeSfx sfx;
  sfx.fields[4] = "info";
  WriteFileBytes(folder + "/a.exe", sfx.Build());
  EXPECT_EQ(kExitRefused, RunStartup(folder + "/a.exe", " -info"));
  EXPECT_EQ(Texts{kHeaderCorrupt}, Boxes());
}

TEST_F(Startup, LongNamePathKeepsFoldersAndFixesTheLastName) {
  WriteFileBytes(dir / "Long Name.exe", Bytes{1});
  char path[kPathSize];
  std::string given = ProgramPathFor(dir / "Long Name.exe");
  snprintf(path, sizeof path, "%s", given.c_str());
  LongNamePath(path);
  EXPECT_EQ(given, path);
  snprintf(path, sizeof path, "%s", ProgramPathFor(dir / "missing.exe").c_str());
  LongNamePath(path);
  EXPECT_EQ(ProgramPathFor(dir / "missing.exe"), path);
}

}  // namespace
