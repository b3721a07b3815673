#include "ui/run_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "base/catalogue.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/progress.h"
#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"
#include "tests/unit/test_support.h"

namespace {

const char kProgram[] = "C:\\Downloads\\setup files\\pack.exe";
const HWND kDialog = (HWND)(uintptr_t)0x4242;

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
    CopyText(SfxPath, kProgram, kPathSize);
    SfxConfig.Flags = 0;
    SfxConfig.WaitSeconds = 0;
    MainDialogWindow = kDialog;
    CommandUnzipped = 1;
  }
  void TearDown() override {
    ReleaseCatalogue();
    MainDialogWindow = nullptr;
    SfxConfig.Flags = 0;
    SfxConfig.WaitSeconds = 0;
  }
  void Register(const std::string &value) { Host.classesRoot[kArchiverKey] = value; }
};

TEST_F(RunProgram, ArchiverGetsItsProgramAndThisFileQuoted) {
  const std::string quoted = std::string("\"") + kProgram + "\"";
  const std::string asZip = "\"C:\\Downloads\\setup files\\pack.ZIP\"";
  const std::string longest(260, 'q');
  struct Case {
    std::string value;
    uint32_t flags;
    std::string line;
  } cases[] = {
      {"C:\\Quarvo\\quarvo.exe %1", 0, "C:\\Quarvo\\quarvo.exe " + quoted},
      {"C:\\Quarvo\\quarvo.exe -open \"%1\"", 0, "C:\\Quarvo\\quarvo.exe " + quoted},
      {"C:\\Quarvo\\quarvo.exe", 0, "C:\\Quarvo\\quarvo.exe " + quoted},  // a space is added
      // A quoted program path is kept whole, spaces and all.
      {"\"C:\\Program Files\\Quarvo\\quarvo.exe\" \"%1\"", 0,
       "\"C:\\Program Files\\Quarvo\\quarvo.exe\" " + quoted},
      {"\"C:\\Program Files\\Quarvo\\quarvo.exe\"", 0,
       "\"C:\\Program Files\\Quarvo\\quarvo.exe\" " + quoted},
      // Spanned sets: the .zip volume unless the volumes are .EXE files.
      {"q.exe %1", FlagSpanned, "q.exe " + asZip},
      {"q.exe %1", FlagSpanned | FlagExeVolumes, "q.exe " + quoted},
      {"q.exe %1", FlagExeVolumes, "q.exe " + quoted},
      {longest, 0, longest + " " + quoted},
  };
  for (const Case &c : cases) {
    ResetHost();
    Register(c.value);
    SfxConfig.Flags = c.flags;
    EXPECT_TRUE(RunArchiver()) << c.value;
    EXPECT_EQ(std::vector<std::string>{c.line}, Host.winExecLines) << c.value;
    EXPECT_TRUE(Host.messageBoxes.empty());
  }
}

// The .ZIP volume's name replaces the program's extension, however long,
// or is added to a name without one; a dot in a folder is no extension.
TEST_F(RunProgram, ArchiverGetsTheZipVolumeOfASpannedSet) {
  struct Case {
    const char *program, *line;
  } cases[] = {
      {"C:\\Sets\\SETUP", "q.exe \"C:\\Sets\\SETUP.ZIP\""},
      {"C:\\Sets\\setup.exe", "q.exe \"C:\\Sets\\setup.ZIP\""},
      {"C:\\Sets\\data.html", "q.exe \"C:\\Sets\\data.ZIP\""},
      {"C:\\Sets.v2\\SETUP", "q.exe \"C:\\Sets.v2\\SETUP.ZIP\""},
  };
  for (const Case &c : cases) {
    ResetHost();
    Register("q.exe %1");
    CopyText(SfxPath, c.program, kPathSize);
    SfxConfig.Flags = FlagSpanned;
    EXPECT_TRUE(RunArchiver()) << c.program;
    EXPECT_EQ(std::vector<std::string>{c.line}, Host.winExecLines) << c.program;
  }
}

TEST_F(RunProgram, NoArchiverShowsTheNotice) {
  struct Case {
    const char *why;
    bool registered, shift;
    std::string value;
  } cases[] = {
      {"no key", false, false, ""},
      {"value longer than 260", true, false, std::string(261, 'q')},
      {"shift held", true, true, "C:\\Quarvo\\quarvo.exe %1"},
      // Else the line would be the quoted path alone: this very file again.
      {"key without a value", true, false, ""},
      {"value starting with a space", true, false, " C:\\Quarvo\\quarvo.exe"},
  };
  for (const Case &c : cases) {
    ResetHost();
    if (c.registered) Register(c.value);
    Host.shiftDown = c.shift;
    EXPECT_FALSE(RunArchiver()) << c.why;
    EXPECT_TRUE(Host.winExecLines.empty()) << c.why;
    ASSERT_EQ(1u, Host.messageBoxes.size()) << c.why;
    const HostMessageBox &box = Host.messageBoxes[0];
    EXPECT_EQ(0u, box.text.find("Quarvo not found on your system.\n\n")) << box.text;
    EXPECT_EQ("Quarvo Self-Extractor", box.caption);
    EXPECT_EQ((UINT)MB_OK, box.style);
    EXPECT_EQ(kDialog, box.owner);
  }
}

// A launch result of 31 or below is a failure: it is reported and the
// dialog stays.
TEST_F(RunProgram, RefusedLaunchIsReportedNotTakenForAStartedArchiver) {
  for (UINT result : {0u, 2u, 3u, 11u, 31u, 32u}) {
    ResetHost();
    Register("q.exe %1");
    Host.winExecResult = result;
    bool started = RunArchiver();
    EXPECT_EQ(result > 31, started) << result;
    if (started) {
      EXPECT_TRUE(Host.messageBoxes.empty());
      continue;
    }
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ("Error " + std::to_string(result) + " running command q.exe \"" + kProgram + "\"",
              Host.messageBoxes[0].text);
    EXPECT_EQ(kDialog, Host.messageBoxes[0].owner);
  }
}

TEST_F(RunProgram, DirectModeJoinsCommandAndArguments) {
  Host.winExecResult = 77;
  EXPECT_EQ(77, RunCommand("C:\\a.exe", "x y"));
  EXPECT_EQ(77, RunCommand("C:\\b.exe", ""));
  EXPECT_EQ((std::vector<std::string>{"C:\\a.exe x y", "C:\\b.exe"}), Host.winExecLines);
  EXPECT_TRUE(Host.messageBoxes.empty());
}

// The command run after unzipping is the destination and the entry's name,
// never a name looked up elsewhere, opened through the UTF-16 shell call
// from the destination, with its arguments as stored.  The destination is
// the current folder, made so before: whole, also where the folder was
// given relative to the program's.
TEST_F(RunProgram, TheCommandIsTheEntryUnderTheDestination) {
  TempDir dir;
  std::string demo = dir / "Program Files/Demo";
  Shell("mkdir -p '" + demo + "'");
  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  ASSERT_TRUE(SetCurrentDirectoryA(ProgramPathFor(demo).c_str()));
  CopyText(UnzipFolder, "Demo", kPathSize);
  CopyText(PostUnzipCommand, u"bin\\\u00fcber setup.exe", kCommandSize);
  for (bool installVerb : {false, true}) {
    SCOPED_TRACE(installVerb);
    ResetHost();
    SfxConfig.Flags = installVerb ? (uint32_t)FlagInstallVerb : 0u;
    CopyText(PostUnzipArgs, installVerb ? u"/q \"a b\"" : u"", kCommandSize);
    ExitCode = kExitOk;
    StartPostUnzipCommand(kDialog);
    EXPECT_EQ(kExitOk, ExitCode);
    ASSERT_EQ(1u, Host.shellExecutes.size());
    const HostShellExecute &run = Host.shellExecutes[0];
    EXPECT_EQ(ProgramPathFor(demo) +
                  "\\bin\\\xC3\xBC"
                  "ber setup.exe",
              run.file);
    EXPECT_EQ(ProgramPathFor(demo), run.folder);
    EXPECT_EQ(kDialog, run.owner);
    EXPECT_EQ(installVerb, run.hasVerb);
    EXPECT_EQ(installVerb ? "Install" : "", run.verb);
    EXPECT_EQ(installVerb, run.hasArgs);  // none when empty
    EXPECT_EQ(installVerb ? "/q \"a b\"" : "", run.args);
    EXPECT_EQ(SW_SHOWNORMAL, run.show);
    EXPECT_TRUE(run.mask & SEE_MASK_FLAG_NO_UI);  // its failures are the program's to report
    // The user chose to run it: no second prompt for its zone mark, which a
    // silent run would wait on.
    EXPECT_TRUE(run.mask & SEE_MASK_NOZONECHECKS);
    // Not waited for: its process is let go at once.
    EXPECT_EQ(0u, Host.processWaits);
    EXPECT_EQ(1u, Host.closedProcesses);
    EXPECT_TRUE(Host.messageBoxes.empty());
  }
  ASSERT_EQ(0, chdir(saved));
}

TEST_F(RunProgram, ACommandThatCannotBeOpenedIsReported) {
  CopyText(UnzipFolder, "C:\\DIR", kPathSize);
  CopyText(PostUnzipCommand, u"A.TXT", kCommandSize);
  struct Case {
    int result;
    std::string text;
    UINT style;
  } cases[] = {
      {31,
       "Cannot use command file A.TXT\nWindows does not have a program associated to run with "
       "it.",
       MB_ICONERROR},
      {2, "Error 2 running command A.TXT", MB_OK},
      {32, "Error 32 running command A.TXT", MB_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    ResetHost();
    SfxConfig.Flags = FlagWait;
    Host.shellExecuteResult = c.result;
    StartPostUnzipCommand(kDialog);
    EXPECT_EQ(kExitCannotRun, ExitCode);
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ(c.text, Host.messageBoxes[0].text);
    EXPECT_EQ(c.style, Host.messageBoxes[0].style);
    EXPECT_EQ(kDialog, Host.messageBoxes[0].owner);
    EXPECT_EQ(0u, Host.processWaits);
  }
}

// Waiting: the program joins a job before it starts the command, so that
// every process started from then on belongs to it; it waits for the
// command's process, then until no process but itself is left in the job,
// and ends with the command's exit code.  Where it cannot join a job (one
// of its own that allows no other), the command's process joins instead.
TEST_F(RunProgram, WaitingForTheCommandAndWhatItStarted) {
  CopyText(UnzipFolder, "C:\\DIR", kPathSize);
  CopyText(PostUnzipCommand, u"setup.exe", kCommandSize);
  struct Case {
    const char *what;
    void (*setUp)();
    bool selfInJob, commandInJob;
    unsigned looks;
  } cases[] = {
      {"children left twice",
       [] {
         Host.jobOtherProcesses = {2, 1};
       },
       true, false, 3},
      {"no child", [] {}, true, false, 1},
      {"the program cannot join",
       [] {
         Host.selfJoinFails = true;
         Host.jobOtherProcesses = {1};
       },
       false, true, 2},
      {"no job at all", [] { Host.jobsFail = true; }, false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    SfxConfig.Flags = FlagWait;
    Host.commandExitCode = 3010;
    c.setUp();
    StartPostUnzipCommand(kDialog);
    EXPECT_EQ(3010, ExitCode);
    EXPECT_EQ(1u, Host.processWaits);
    EXPECT_EQ(c.selfInJob, Host.selfInJob);
    EXPECT_EQ(c.commandInJob, Host.commandInJob);
    EXPECT_EQ(c.looks, Host.jobLooks);
    EXPECT_EQ(Host.jobsFail ? 0u : JOB_OBJECT_LIMIT_BREAKAWAY_OK, Host.jobLimitFlags);
    EXPECT_EQ(1u, Host.closedProcesses);
  }
  // A document handed to a program already running: no process to wait for.
  ResetHost();
  SfxConfig.Flags = FlagWait;
  Host.commandProcess = false;
  Host.commandExitCode = 7;
  StartPostUnzipCommand(kDialog);
  EXPECT_EQ(kExitOk, ExitCode);
  EXPECT_EQ(0u, Host.processWaits);
}

// Only a file this run wrote is started: one kept from before (declined at
// the overwrite question, kept by a silent run, planted) never is; nor is
// the command started without the destination as its folder.
TEST_F(RunProgram, OnlyACommandThisRunUnzippedIsStarted) {
  CopyText(PostUnzipCommand, u"setup.exe", kCommandSize);
  struct Case {
    const char *what;
    void (*setUp)();
    const char *text;
  } cases[] = {
      {"kept", [] { CommandUnzipped = 0; },
       "setup.exe was not started: this run did not unzip it."},
      {"kept, silent",
       [] {
         CommandUnzipped = 0;
         SilentMode = 1;
       },
       nullptr},
      {"no current folder", [] { Host.currentFolderFails = true; },
       "Error changing to \"Unzip To\" folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    CommandUnzipped = 1;
    SfxConfig.Flags = FlagWait;
    c.setUp();
    ExitCode = kExitFilesKept;
    StartPostUnzipCommand(kDialog);
    SilentMode = 0;
    EXPECT_EQ(kExitCannotRun, ExitCode);
    EXPECT_TRUE(Host.shellExecutes.empty());
    if (c.text) {
      ASSERT_EQ(1u, Host.messageBoxes.size());
      EXPECT_EQ(c.text, Host.messageBoxes[0].text);
    } else {
      EXPECT_TRUE(Host.messageBoxes.empty());
    }
  }
}

// The wait's limit: the command still running then ends the wait with 84
// and leaves the private folder; a command that has ended gives its own
// code, what it started still running or not.
TEST_F(RunProgram, TheWaitEndsAtItsLimit) {
  CopyText(PostUnzipCommand, u"setup.exe", kCommandSize);
  struct Case {
    const char *what;
    DWORD seconds, runsFor;
    std::deque<DWORD> others;
    int exitCode;
    bool folderLeft;
  } cases[] = {
      {"the command outlasts it", 2, 5000, {}, kExitStillRunning, true},
      {"what it started outlasts it", 2, 1000, std::deque<DWORD>(20, 1), 3010, true},
      {"all ended before it", 2, 1000, {1, 1}, 3010, false},
      {"no limit", 0, 100000, std::deque<DWORD>(20, 1), 3010, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    SfxConfig.Flags = FlagWait | FlagTemp;
    SfxConfig.WaitSeconds = c.seconds;
    Host.commandExitCode = 3010;
    Host.commandRunsFor = c.runsFor;
    Host.jobOtherProcesses = c.others;
    CopyText(TempFolder, u"Z:\\nonexistent\\temp\\sfx0123", kPathSize);
    StartPostUnzipCommand(kDialog);
    EXPECT_EQ(c.exitCode, ExitCode);
    // Left: forgotten, so that the program's end does not remove it.
    EXPECT_EQ(c.folderLeft, TempFolder[0] == 0);
    EXPECT_EQ(1u, Host.closedProcesses);
    if (c.seconds) {
      EXPECT_LE(Host.tickCount, c.seconds * 1000);
    }
  }
  TempFolder[0] = 0;
}

}  // namespace
