/*
 * Tests the password prompt. AskPassword shows the dialog only when a password is needed and maps
 * its result; PasswordDialogProc stores the typed text in EnteredPassword. The Ask helper plays
 * the modal loop through Host.runDialog, typing texts and pressing OK or Cancel. ForgetPassword in
 * SetUp and TearDown keeps one test's password from reaching another, and lets freed blocks be
 * searched for leftovers.
 */
#include "ui/password_dialog.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/catalogue.h"
#include "base/dialog_ids.h"
#include "base/settings.h"
#include "extract/zip_crypto.h"
#include "platform/host/host_backend.h"
#include "platform/user32.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"

// The template's size and its decoded bytes, so a test can compare them with what the dialog
// manager was handed.
extern const unsigned kPasswordTemplateSize;
extern const unsigned char PlainPasswordTemplate[];

namespace {

class Password : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
    ForgetPassword();
    PasswordNeeded = 1;
    CodePageFont = nullptr;
  }
  void TearDown() override {
    ForgetPassword();
    ReleaseCatalogue();
    PasswordNeeded = 0;
    CodePageFont = nullptr;
  }

  // Shows the dialog: types each text in turn and presses OK after it,
  // then Cancel if the dialog is still open.  Returns AskPassword's answer.
  bool Ask(std::vector<std::string> typed) {
    Host.runDialog = [typed](DLGPROC proc) -> INT_PTR {
      HWND dialog = HostCreateWindow();
      HostCreateWindow(dialog, IDC_PASSWORD_PROMPT);
      HWND field = HostCreateWindow(dialog, IDC_PASSWORD_EDIT);
      proc(dialog, WM_INITDIALOG, 0, 0);
      for (const std::string &text : typed) {
        HostWindowOf(field).text = text;
        proc(dialog, WM_COMMAND, IDOK, 0);
        // The dialog ends on the first accepted OK, and the value passed to EndDialog becomes the
        // modal result.
        if (!Host.endedDialogs.empty()) return Host.endedDialogs.back().second;
      }
      proc(dialog, WM_COMMAND, IDCANCEL, 0);
      return Host.endedDialogs.back().second;
    };
    Host.endedDialogs.clear();
    return AskPassword(HostCreateWindow());
  }

  // "(none)" marks a null password so comparisons stay on strings.
  std::string Entered() { return EnteredPassword ? EnteredPassword : "(none)"; }

  // True when some freed block still held the text.
  bool LeftInFreedMemory(const std::string &text) {
    // freedGlobalBlocks holds each global block's contents as they were when it was released.
    for (const std::string &block : Host.freedGlobalBlocks)
      if (block.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Password, AnswerFollowsTheDialogResult) {
  PasswordNeeded = 0;
  // With no password needed the answer is true and no dialog is shown.
  EXPECT_TRUE(AskPassword(nullptr));
  EXPECT_EQ(0u, Host.dialogsShown);

  PasswordNeeded = 1;
  struct Case {
    INT_PTR result;
    bool goOn;
  } cases[] = {{1, true}, {0, false}, {-1, true}};  // -1: the dialog could not be made
  for (const Case &c : cases) {
    Host.dialogResult = c.result;
    EXPECT_EQ(c.goOn, AskPassword(nullptr)) << c.result;
  }
  EXPECT_EQ(3u, Host.dialogsShown);
}

TEST_F(Password, TemplateIsDecodedAfreshEachTime) {
  Host.dialogTemplateBytes = kPasswordTemplateSize;
  std::vector<uint8_t> plain(PlainPasswordTemplate, PlainPasswordTemplate + kPasswordTemplateSize);
  for (int i = 0; i < 2; ++i) {
    Host.dialogTemplate.clear();
    AskPassword(nullptr);
    // Both calls hand over the same decoded bytes, so decoding one copy does not alter the stored
    // template.
    EXPECT_EQ(plain, Host.dialogTemplate);
  }
}

TEST_F(Password, TypedTextBecomesThePasswordCutTo254Characters) {
  struct Case {
    std::vector<std::string> typed;
    bool goOn;
    std::string entered;
  } cases[] = {
      {{"secret"}, true, "secret"},
      {{std::string(300, 'p')}, true, std::string(254, 'p')},
      {{std::string(254, 'q')}, true, std::string(254, 'q')},
      {{"", "later"}, true, "later"},  // OK on an empty field leaves the dialog open
      {{""}, false, "(none)"},
  };
  for (const Case &c : cases) {
    // Forgetting first lets "(none)" show that a dialog closed without a password stored nothing.
    ForgetPassword();
    EXPECT_EQ(c.goOn, Ask(c.typed));
    EXPECT_EQ(c.entered, Entered());
  }
}

TEST_F(Password, CancelKeepsTheEarlierPassword) {
  EXPECT_TRUE(Ask({"first"}));
  // Cancel, whether nothing was typed or OK met an empty field first, answers false but keeps the
  // stored password.
  EXPECT_FALSE(Ask({}));
  EXPECT_EQ("first", Entered());
  EXPECT_FALSE(Ask({""}));
  EXPECT_EQ("first", Entered());
}

TEST_F(Password, ReplacedAndForgottenPasswordsAreWipedBeforeRelease) {
  EXPECT_TRUE(Ask({"first-password"}));
  EXPECT_TRUE(Ask({"second-password"}));
  EXPECT_EQ("second-password", Entered());
  // The replaced password's block was cleared before release, and so was the last one on
  // ForgetPassword; at least two blocks were freed.
  EXPECT_FALSE(LeftInFreedMemory("first-password"));
  ForgetPassword();
  EXPECT_EQ(nullptr, EnteredPassword);
  EXPECT_FALSE(LeftInFreedMemory("second-password"));
  EXPECT_GE(Host.freedGlobalBlocks.size(), 2u);
}

TEST_F(Password, DialogIsCentredAndOnlyTheFieldGetsTheCodePageFont) {
  static int font;
  CodePageFont = (HFONT)&font;
  HWND dialog = HostCreateWindow();
  HWND prompt = HostCreateWindow(dialog, IDC_PASSWORD_PROMPT);
  HWND field = HostCreateWindow(dialog, IDC_PASSWORD_EDIT);
  HostWindowOf(dialog).windowRect = {10, 10, 290, 140};
  EXPECT_EQ(1, PasswordDialogProc(dialog, WM_INITDIALOG, 0, 0));
  const RECT &at = HostWindowOf(dialog).windowRect;
  // The expected position centres the dialog on a 1024 by 768 screen without resizing it: (1024 -
  // 280) / 2 = 372 and (768 - 130) / 2 = 319.
  EXPECT_EQ((1024 - 280) / 2, at.left);
  EXPECT_EQ((768 - 130) / 2, at.top);
  EXPECT_EQ(280, at.right - at.left);
  EXPECT_EQ((UINT)(SWP_NOSIZE | SWP_NOACTIVATE), HostWindowOf(dialog).positionFlags);
  // The dialog is sent the font; its own handling passes it to the field.
  ASSERT_FALSE(Host.messages.empty());
  EXPECT_EQ((UINT)WM_SETFONT, Host.messages[0].message);
  EXPECT_EQ(dialog, Host.messages[0].window);
  EXPECT_EQ(0, PasswordDialogProc(dialog, WM_SETFONT, (WPARAM)CodePageFont, 1));
  EXPECT_EQ(CodePageFont, HostWindowOf(field).font);
  // The prompt keeps no font of its own.
  EXPECT_EQ(nullptr, HostWindowOf(prompt).font);
}

}  // namespace
