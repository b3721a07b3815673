/*
 * Tests the main self-extractor dialog procedure against the host backend, which records messages,
 * message boxes, timers, templates and shell launches in place of a real window system. Two
 * fixtures share the helpers above them. MainDialog builds the control tree by hand and calls
 * MainDialogProc directly. MainDialogRun writes a fake archive, runs the whole start-up, and hands
 * a script the window made from the template start-up chose. Catalogue, settings and run state
 * live in globals the procedure reads, so ResetHost must run before each case and EndStartup
 * between looped runs.
 */
#include "ui/main_dialog.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "base/catalogue.h"
#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/extract_run.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "platform/host/host_backend.h"
#include "platform/user32.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"
#include "tests/unit/test_support.h"
#include "ui/meter.h"

namespace {

// Every child of the main template except the meter. The font test walks this list to check which
// controls got the code-page font.
const int kControls[] = {IDC_INTRO_TEXT,
                         IDC_FOLDER_LABEL,
                         IDC_FOLDER_EDIT,
                         IDC_BROWSE_BUTTON,
                         IDC_OVERWRITE_CHECK,
                         IDC_OPEN_WHEN_DONE_CHECK,
                         IDOK,
                         IDC_RUN_ARCHIVER_BUTTON,
                         IDCANCEL,
                         IDC_ABOUT_BUTTON,
                         IDC_HELP_BUTTON,
                         IDC_COMMAND_TEXT,
                         IDC_STATUS_TEXT};

// The dialog as the dialog manager makes it from the template: every
// control, the meter a real "Meter" window.
HWND MakeDialog() {
  HWND dialog = HostCreateWindow();
  HostWindowOf(dialog).windowRect = {0, 0, 460, 240};
  for (int id : kControls) HostCreateWindow(dialog, id);
  // The meter is given the real window procedure and sent WM_CREATE by hand. It therefore starts
  // with the range and position the meter code sets on creation, as a template-made meter would.
  HWND meter = HostCreateWindow(dialog, IDC_METER, MeterWndProc);
  // The client width is set before WM_CREATE because the meter's bar split and text position are
  // derived from its client rectangle.
  HostWindowOf(meter).clientRect = {0, 0, 436, 20};
  SendMessageA(meter, WM_CREATE, 0, 0);
  return dialog;
}

// The progress window as the dialog manager makes it from its template.
HWND MakeProgressWindow() {
  HWND window = HostCreateWindow();
  HostWindowOf(window).windowRect = {0, 0, 345, 72};
  HostCreateWindow(window, IDCANCEL);
  HWND meter = HostCreateWindow(window, IDC_METER, MeterWndProc);
  HostWindowOf(meter).clientRect = {0, 0, 325, 20};
  SendMessageA(meter, WM_CREATE, 0, 0);
  return window;
}

// Whether the template last handed to the dialog manager is the catalogue's
// entry index (the copy holds kTemplateCopySize bytes from its start).
bool ShownTemplateIs(int index) {
  // The host keeps only the first kTemplateCopySize bytes of a template (Run sets this through
  // dialogTemplateBytes). Both the length and the bytes must therefore match the catalogue entry's
  // start.
  return Host.dialogTemplate.size() == kTemplateCopySize &&
         memcmp(Host.dialogTemplate.data(), MessageText(index), kTemplateCopySize) == 0;
}

bool Visible(HWND dialog, int id) { return HostWindowOf(GetDlgItem(dialog, id)).visible; }
bool Enabled(HWND dialog, int id) { return HostWindowOf(GetDlgItem(dialog, id)).enabled; }
std::string Text(HWND dialog, int id) { return HostWindowOf(GetDlgItem(dialog, id)).text; }

// Only posted WM_COMMAND messages count, not sent ones. This tells whether the procedure queued a
// button press, such as unattended mode queuing OK and later Cancel, rather than handling it at
// once.
bool WasPosted(HWND dialog, WPARAM command) {
  for (const HostMessage &m : Host.messages)
    if (m.posted && m.window == dialog && m.message == WM_COMMAND && m.wParam == command)
      return true;
  return false;
}

// The dialog procedure driven directly, without start-up: for what needs
// no run.
class MainDialog : public ::testing::Test {
 protected:
  // Puts every global the procedure reads into a known state: an archive path, a destination
  // folder, no flags or size, no password or unattended mode, a Windows 4 host and no code-page
  // font. Each test then changes only what it examines.
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
    CopyText(SfxPath, "C:\\Downloads\\pack.exe", kPathSize);
    CopyText(UnzipFolder, "C:\\dest", kPathSize);
    SfxConfig.Flags = 0;
    SfxConfig.TotalSize = 0;
    PasswordNeeded = 0;
    UnattendedMode = 0;
    ProgressOnly = 0;
    IsWindows4OrLater = 1;
    CodePageFont = nullptr;
  }
  // Clears state that outlives a test: the dialog handle and run flag a procedure call may leave
  // set, and any font pointed at a local static.
  void TearDown() override {
    ReleaseCatalogue();
    MainDialogWindow = nullptr;
    RunActive = 0;
    CodePageFont = nullptr;
  }
  HWND Open() {
    HWND dialog = MakeDialog();
    // WM_INITDIALOG must answer 1 so the dialog manager sets the default focus; every test opens
    // the dialog through this call.
    EXPECT_EQ(1, MainDialogProc(dialog, WM_INITDIALOG, 0, 0));
    return dialog;
  }
};

// The whole program with the dialog scripted: start-up opens the archive,
// the script works the dialog.
class MainDialogRun : public ::testing::Test {
 protected:
  void SetUp() override { ResetHost(); }
  void TearDown() override {
    EndStartup();
    ProgressOnly = 0;
  }

  // The window is made from the template start-up chose: the main dialog
  // or the progress window.
  void Run(const FakeSfx &sfx, const std::string &tail,
           std::function<void(HWND dialog, DLGPROC proc)> script, int exitCode = 0) {
    // Makes the host copy exactly kTemplateCopySize bytes of each template it is handed, which
    // ShownTemplateIs relies on.
    Host.dialogTemplateBytes = kTemplateCopySize;
    // Replaces the modal loop: the host calls this with the procedure instead of pumping messages,
    // so the script works the dialog synchronously. The 1 returned is what the modal call reports
    // back to start-up.
    Host.runDialog = [script](DLGPROC proc) -> INT_PTR {
      HWND dialog = ShownTemplateIs(MSG_PROGRESS_DIALOG) ? MakeProgressWindow() : MakeDialog();
      proc(dialog, WM_INITDIALOG, 0, 0);
      script(dialog, proc);
      return 1;
    };
    // Points TMP into the test's own directory, so a run that unzips to the temporary folder
    // writes under dir/out.
    Host.environment["TMP"] = ProgramPathFor(dir / "out");
    WriteFileBytes(dir / "pack.exe", sfx.Build());
    // RunStartup gives the program's exit code, kExitCancelled for a run the user cancels.
    EXPECT_EQ(exitCode, RunStartup(dir / "pack.exe", tail));
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const HostMessageBox &box : Host.messageBoxes) texts.push_back(box.text);
    return texts;
  }

  TempDir dir;
};

typedef std::vector<std::string> Texts;

TEST_F(MainDialogRun, MeterIsDelayedForSmallArchivesAndShownAtOnceOtherwise) {
  // Each case sets the end-record offset and flags inside the script, after start-up has opened
  // the archive, so only the OK handler sees them. From the rows: an offset below 0x80000 delays
  // the meter, and 0x80000000 is delayed too because it is negative as a signed value. A spanned
  // archive, or a failed SetTimer, shows the meter at once.
  struct Case {
    uint32_t endRecordOffset, flags;
    bool failTimer, delayed;
  } cases[] = {
      {0x7FFFF, 0, false, true},          {0x80000, 0, false, false},
      {0x80000000u, 0, false, true},                                // compared as a signed value
      {0x100, FlagSpanned, false, false}, {0x100, 0, true, false},  // no timer to be had
  };
  for (const Case &c : cases) {
    // Each case starts the whole program again, so it needs a fresh host first and EndStartup at
    // its end.
    ResetHost();
    Run(FakeSfx(), "", [&](HWND dialog, DLGPROC proc) {
      SfxConfig.EndRecordOffset = c.endRecordOffset;
      SfxConfig.Flags |= c.flags;
      Host.failSetTimer = c.failTimer;
      proc(dialog, WM_COMMAND, IDOK, 0);
      typedef std::vector<std::pair<UINT_PTR, UINT>> Timers;
      // A delayed run starts exactly one timer, id 69 for 500 ms; a run that shows the meter at
      // once starts none.
      EXPECT_EQ(c.delayed ? Timers({{69, 500}}) : Timers(), Host.timersStarted);
      EXPECT_TRUE(Host.timers.empty());  // nothing left pending after the run
      EXPECT_EQ(c.delayed ? 0 : 1, MeterShown);
      // The status line is hidden only when the meter came up at once. A delayed meter that never
      // appeared, because the run ended first, leaves it visible.
      EXPECT_EQ(c.delayed, Visible(dialog, IDC_STATUS_TEXT));
      EXPECT_FALSE(Visible(dialog, IDC_METER));  // hidden again after the run
      // The meter is driven to its full 100 when a run ends, even when nothing was unzipped.
      EXPECT_EQ(100, SendDlgItemMessageA(dialog, IDC_METER, MTR_GETPOS, 0, 0));
      EXPECT_EQ("0 file(s) unzipped successfully", Text(dialog, IDC_STATUS_TEXT));
      EXPECT_TRUE(Enabled(dialog, IDOK));
      // A second run: a status line hidden once stays hidden.
      proc(dialog, WM_COMMAND, IDOK, 0);
      EXPECT_EQ(c.delayed, Visible(dialog, IDC_STATUS_TEXT));
    });
    // There are two boxes, one per OK press: outside unattended mode the count is reported in a
    // box as well as on the status line.
    EXPECT_EQ((Texts{"0 file(s) unzipped successfully", "0 file(s) unzipped successfully"}),
              Boxes());
    EndStartup();
  }
}

TEST_F(MainDialogRun, UnattendedModeUnzipsAndClosesWithoutTheCountBox) {
  // With /auto, start-up queues OK before the script runs. Once that OK is handled, the dialog
  // queues Cancel to close itself, and the count goes only to the status line.
  Run(FakeSfx(), " /auto", [&](HWND dialog, DLGPROC proc) {
    EXPECT_TRUE(WasPosted(dialog, IDOK));
    EXPECT_FALSE(WasPosted(dialog, IDCANCEL));
    proc(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WasPosted(dialog, IDCANCEL));
    EXPECT_EQ("0 file(s) unzipped successfully", Text(dialog, IDC_STATUS_TEXT));
  });
  EXPECT_TRUE(Boxes().empty());
}

// An installer's look: the run starts at once in a window of the title, the
// meter (shown from the start, empty, and full to the end) and Cancel.  The
// settings are start-up's, since there are no fields to read them from;
// -noauto asks for the main dialog, and a silent run shows neither.
TEST_F(MainDialogRun, ProgressOnlyUnzipsAtOnceInTheSmallWindow) {
  ZipEntry e;
  e.name = "f.txt";
  e.data = Pattern(3000);
  // Each case gives the archive flags, the command tail, the folder under dir where f.txt should
  // land, the expected template, and the expected overwrite setting and exit code. The archive's
  // seventh field names a file to launch with its arguments.
  struct Case {
    uint32_t flags;
    std::string tail, folder;
    int shown;  // the template, or -1 for none
    int overwrite, exitCode;
  } cases[] = {
      {FlagProgressOnly, "", "out", MSG_PROGRESS_DIALOG, 0, 0},
      {FlagProgressOnly | FlagOverwrite, " -auto \"" + ProgramPathFor(dir / "auto") + "\"", "auto",
       MSG_PROGRESS_DIALOG, 1, 0},
      {FlagProgressOnly, " -noauto", "", MSG_MAIN_DIALOG, 0, kExitCancelled},  // closed unused
      {FlagProgressOnly, " -silent", "out", -1, 0, 0},
  };
  for (const Case &c : cases) {
    // The tail is the only readable difference between cases, so it labels any failure.
    SCOPED_TRACE(c.tail);
    ResetHost();
    FakeSfx sfx;
    sfx.flags = c.flags;
    sfx.fields = {"", "", "", "", "", "f.txt", "/quiet"};  // the command run afterwards
    sfx.zip = MakeZip({e});
    bool ran = false;
    Run(
        sfx, c.tail,
        [&](HWND window, DLGPROC proc) {
          ran = true;
          EXPECT_TRUE(ShownTemplateIs(c.shown));
          // Start-up queues OK only for the progress window. Under -noauto the main dialog waits
          // for a press this script never makes, so it closes unused.
          EXPECT_EQ(c.shown == MSG_PROGRESS_DIALOG, WasPosted(window, IDOK));
          if (c.shown != MSG_PROGRESS_DIALOG) return;
          EXPECT_EQ("Quarvo Self-Extractor - pack.exe", HostWindowOf(window).text);
          EXPECT_TRUE(Visible(window, IDC_METER));
          // At initialisation the meter reads 0, not the 50 a freshly created meter holds.
          EXPECT_EQ(0, SendDlgItemMessageA(window, IDC_METER, MTR_GETPOS, 0, 0));
          proc(window, WM_COMMAND, IDOK, 0);
          // The progress window starts no delay timer whatever the archive's size, since its meter
          // is shown from the start.
          EXPECT_TRUE(Host.timersStarted.empty());
          EXPECT_EQ(1, MeterShown);
          EXPECT_TRUE(Visible(window, IDC_METER));
          EXPECT_EQ(100, SendDlgItemMessageA(window, IDC_METER, MTR_GETPOS, 0, 0));
          // The folder comes from start-up: dir/out through TMP, or the quoted folder after -auto.
          EXPECT_STREQ(ProgramPathFor(dir / c.folder).c_str(), UnzipFolder);
          EXPECT_EQ(c.overwrite, OverwriteSilently);
          EXPECT_TRUE(WasPosted(window, IDCANCEL));
        },
        c.exitCode);
    EXPECT_EQ(c.shown >= 0, ran);
    EXPECT_TRUE(Boxes().empty());
    // Only the -noauto case has no folder; there nothing was unzipped or launched.
    if (!c.folder.empty()) {
      EXPECT_EQ(e.data, ReadFileBytes(dir / (c.folder + "/f.txt")));
      // There is exactly one launch: the archive's command, run on the unzipped file with
      // "/quiet".
      ASSERT_EQ(1u, Host.shellExecutes.size());
      EXPECT_EQ(HostPath(ProgramPathFor(dir / (c.folder + "/f.txt")).c_str()),
                HostPath(Host.shellExecutes[0].file.c_str()));
      EXPECT_EQ("/quiet", Host.shellExecutes[0].args);
    }
    EndStartup();
    // Both output folders are removed so the next case does not find the earlier f.txt, which
    // would bring the overwrite setting into play.
    Shell("rm -rf '" + dir / "out" + "' '" + dir / "auto" + "'");
  }
}

// Cancel is pressed as the main dialog's controls are during a run: the
// run asks, and Yes ends it as cancelled; an installer's private folder
// goes as on every way out.
TEST_F(MainDialogRun, CancelInTheProgressWindowAsksFirst) {
  ZipEntry e;
  e.name = "f.txt";
  e.data = Pattern(5000);
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ResetHost();
    // The installer's private folder is made under a temp path of the test's own, and is checked
    // empty once the run is over.
    Shell("mkdir -p '" + dir / "temp" + "'");
    Host.tempPath = ProgramPathFor(dir / "temp") + "\\";
    FakeSfx sfx;
    sfx.flags = FlagProgressOnly | FlagTemp | FlagUnattended;
    sfx.zip = MakeZip({e});
    Run(
        sfx, "",
        [&](HWND window, DLGPROC proc) {
          // A click on Cancel is queued before OK, for the run to find in the queue while it
          // works. The answer pushed next replies to the abort question it raises.
          MSG press = {};
          press.hwnd = GetDlgItem(window, IDCANCEL);
          press.message = WM_LBUTTONDOWN;
          Host.queuedMessages.push_back(press);
          Host.answers.push_back(answer);
          proc(window, WM_COMMAND, IDOK, 0);
          ASSERT_EQ(1u, Host.messageBoxes.size());
          EXPECT_EQ("Abort unzip operation?", Host.messageBoxes[0].text);
          EXPECT_EQ(window, Host.messageBoxes[0].owner);
          // With No the run completes and closes by posting Cancel; with Yes the dialog is ended
          // directly instead.
          EXPECT_EQ(answer == IDNO, WasPosted(window, IDCANCEL));  // a completed run closes
          EXPECT_EQ(answer == IDYES, !Host.endedDialogs.empty());
          // Only a run that was allowed to go on leaves the file in the unzip folder.
          EXPECT_EQ(answer == IDNO, e.data == ReadFileBytes(HostPath(UnzipFolder) + "/f.txt"));
        },
        answer == IDYES ? kExitCancelled : kExitOk);
    // Either way nothing is left in dir/temp.
    EXPECT_EQ((std::map<std::string, std::string>{}), ReadTree(dir / "temp"));
    EndStartup();
  }
}

// The first tick decides whether the meter appears, unless a popup of the
// dialog (an overwrite question) is active: that tick waits.
TEST_F(MainDialog, MeterTickShowsTheMeterOnlyEarlyInARun) {
  // From the rows: a tick of timer 69 during a run stops the timer, and shows the meter only while
  // less than a third is done. For example, 99 of 300 (297 when tripled, below 300) shows it, but
  // 100 of 300 does not. With no run the timer still stops and nothing is shown. With a popup
  // open, or for another id such as 70, nothing changes and the timer stays.
  struct Case {
    WPARAM id;
    bool popup;
    int active;
    uint32_t done, total;
    bool decided, shown;
  } cases[] = {
      {69, false, 1, 0, 300, true, true},    {69, false, 1, 99, 300, true, true},
      {69, false, 1, 100, 300, true, false},  // a third done: no meter
      {69, false, 0, 0, 300, true, false},    // no run
      {69, true, 1, 0, 300, false, false},    // a question is open
      {70, false, 1, 0, 300, false, false},
  };
  for (const Case &c : cases) {
    ResetHost();
    HWND dialog = Open();
    // Starts the timer as a delayed run would, so the tick's handler has a real timer to kill.
    MeterTimer = SetTimer(dialog, kMeterTimerId, 500, nullptr);
    MeterShown = 0;
    RunActive = c.active;
    BytesDone = c.done;
    SfxConfig.TotalSize = c.total;
    // Any active popup counts as an unanswered question, so the tick waits for a later one.
    if (c.popup) Host.activePopup = HostCreateWindow();
    MainDialogProc(dialog, WM_TIMER, c.id, 0);
    // decided means the timer was killed and MeterTimer cleared to 0.
    EXPECT_EQ(c.decided, Host.timers.empty()) << c.id << " " << c.done;
    EXPECT_EQ(c.decided ? 0u : kMeterTimerId, MeterTimer);
    EXPECT_EQ(c.shown, Visible(dialog, IDC_METER)) << c.done;
    // The status text and meter take turns: after the tick exactly one of them is visible.
    EXPECT_EQ(!c.shown, Visible(dialog, IDC_STATUS_TEXT));
    EXPECT_EQ(c.shown ? 1 : 0, MeterShown);
  }
}

TEST_F(MainDialog, RefusedFolderLeavesCloseAsDefaultAndUnzipEnabled) {
  // An empty folder, and a path the check rejects under code page 932, are both refused before
  // anything else happens.
  struct Case {
    std::string folder;
    UINT codePage;
    std::string message;
  } cases[] = {
      {"", 1252, "No folder specified."},
      {"C:\\\x95\x5C", 932,
       "The selected folder contains unsupported\ncharacters, please choose a different folder."},
  };
  for (const Case &c : cases) {
    ResetHost();
    Host.codePage = c.codePage;
    // A password is required so the test shows that the folder check runs before the password
    // question.
    PasswordNeeded = 1;
    HWND dialog = Open();
    HostWindowOf(GetDlgItem(dialog, IDC_FOLDER_EDIT)).text = c.folder;
    // Messages from initialisation are cleared, so indices 0 to 2 refer only to what the refusal
    // sent.
    Host.messages.clear();
    MainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(1u, Host.messageBoxes.size());
    EXPECT_EQ(c.message, Host.messageBoxes[0].text);
    EXPECT_EQ((UINT)MB_ICONERROR, Host.messageBoxes[0].style);
    EXPECT_EQ(dialog, Host.messageBoxes[0].owner);
    EXPECT_EQ(0u, Host.dialogsShown);  // no password asked
    EXPECT_TRUE(Host.timersStarted.empty());
    EXPECT_TRUE(Enabled(dialog, IDOK));
    ASSERT_GE(Host.messages.size(), 3u);
    // The refusal makes Cancel the default in three steps: DM_SETDEFID to the dialog, then OK
    // restyled as a plain push button, then Cancel as the default push button.
    EXPECT_EQ((UINT)DM_SETDEFID, Host.messages[0].message);
    EXPECT_EQ((WPARAM)IDCANCEL, Host.messages[0].wParam);
    EXPECT_EQ(GetDlgItem(dialog, IDOK), Host.messages[1].window);
    EXPECT_EQ((WPARAM)BS_PUSHBUTTON, Host.messages[1].wParam);
    EXPECT_EQ(GetDlgItem(dialog, IDCANCEL), Host.messages[2].window);
    EXPECT_EQ((WPARAM)BS_DEFPUSHBUTTON, Host.messages[2].wParam);
  }
}

TEST_F(MainDialog, CancelledPasswordStopsBeforeTheRun) {
  PasswordNeeded = 1;
  // A dialog result of 0 is what the password dialog gives for Cancel.
  Host.dialogResult = 0;
  HWND dialog = Open();
  HostWindowOf(GetDlgItem(dialog, IDC_OVERWRITE_CHECK)).check = BST_CHECKED;
  MainDialogProc(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(1u, Host.dialogsShown);
  EXPECT_TRUE(Host.messageBoxes.empty());
  EXPECT_TRUE(Host.timersStarted.empty());
  EXPECT_TRUE(Enabled(dialog, IDOK));
  EXPECT_EQ(1, OverwriteSilently);  // read before the question
  // UnzipFolder keeps the folder the dialog showed; the refused password changes nothing there.
  EXPECT_STREQ("C:\\dest", UnzipFolder);
}

TEST_F(MainDialog, HelpNamesTheWholeFileEvenAtTheLongestName) {
  std::string name = std::string(253, 'n') + ".exe";  // with C:\, the longest path
  CopyText(SfxPath, ("C:\\" + name).c_str(), kPathSize);
  // 253 characters plus ".exe" make 257, and "C:\" brings the path to 260 characters.
  ASSERT_EQ(260u, TextLength(SfxPath));
  HWND dialog = Open();
  MainDialogProc(dialog, WM_COMMAND, IDC_HELP_BUTTON, 0);
  ASSERT_EQ(1u, Host.messageBoxes.size());
  const std::string &help = Host.messageBoxes[0].text;
  // The help text begins with the file's name alone, without its folder, and must carry all 257
  // characters without truncation.
  EXPECT_EQ(0u, help.find("To unzip all files in " + name + " press")) << help;
  // It must also end with its usual last word, proving the text after the long name was not cut
  // off either.
  EXPECT_EQ(help.size() - 8, help.rfind("PKUNZIP.")) << help;
  EXPECT_EQ((UINT)MB_OK, Host.messageBoxes[0].style);
  EXPECT_EQ(dialog, Host.messageBoxes[0].owner);
}

TEST_F(MainDialog, BrowseNeedsAllShellFunctionsAndWindows4) {
  static int function;
  // The procedure only tests these pointers for null, so the address of a local static is enough.
  FARPROC bound = (FARPROC)(void *)&function;
  struct Case {
    FARPROC browse, malloc, path;
    int windows4;
    bool kept;
  } cases[] = {
      {bound, bound, bound, 1, true},    {bound, bound, bound, 0, false},
      {nullptr, bound, bound, 1, false}, {bound, nullptr, bound, 1, false},
      {bound, bound, nullptr, 1, false},
  };
  for (const Case &c : cases) {
    ResetHost();
    ShellBrowseForFolder = c.browse;
    ShellGetMalloc = c.malloc;
    ShellGetPathFromIDList = c.path;
    IsWindows4OrLater = c.windows4;
    HWND dialog = Open();
    // The Browse button survives only with all three shell functions and Windows 4; otherwise it
    // is no longer a child of the dialog.
    EXPECT_EQ(c.kept, GetDlgItem(dialog, IDC_BROWSE_BUTTON) != nullptr);
  }
  // Clears the globals so later tests do not see pointers into this function's static.
  ShellBrowseForFolder = ShellGetMalloc = ShellGetPathFromIDList = nullptr;
}

TEST_F(MainDialog, CodePageFontGoesToTheIntroAndStatusTextsOnly) {
  static int font;
  // The font is never drawn with here, so a static's address serves as its handle.
  CodePageFont = (HFONT)&font;
  HWND dialog = MakeDialog();
  MainDialogProc(dialog, WM_INITDIALOG, 0, 0);
  // The dialog itself is sent the font first; its handler passes it on.
  ASSERT_FALSE(Host.messages.empty());
  EXPECT_EQ(dialog, Host.messages[0].window);
  EXPECT_EQ((UINT)WM_SETFONT, Host.messages[0].message);
  EXPECT_EQ(0, MainDialogProc(dialog, WM_SETFONT, (WPARAM)CodePageFont, 1));
  // Only the intro and status texts end up with the font; every other control, buttons and the
  // folder field included, has none.
  for (int id : kControls) {
    bool gets = id == IDC_INTRO_TEXT || id == IDC_STATUS_TEXT;
    EXPECT_EQ(gets ? CodePageFont : nullptr, HostWindowOf(GetDlgItem(dialog, id)).font) << id;
  }
}

}  // namespace
