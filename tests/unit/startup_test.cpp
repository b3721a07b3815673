/*
 * Checks that start-up run with the -info switch shows the image's fifth text field in one OK
 * message box and returns 0; each test starts from a reset host backend and its own temporary
 * folder.
 */
#include "startup/startup.h"

#include <gtest/gtest.h>

#include "platform/host/host_backend.h"
#include "startup/messages.h"
#include "tests/unit/test_support.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ResetHost(); }
  TempDir dir;
};

TEST_F(Startup, InfoSwitchShowsInfoText) {
  FakeSfx sfx;
  sfx.fields = {"C:\\dest", "", "", "", "Hello info"};
  WriteFileBytes(dir / "a.exe", sfx.Build());
  EXPECT_EQ(0, RunStartup(dir / "a.exe", " -info"));
  ASSERT_EQ(1u, Host.messageBoxes.size());
  EXPECT_EQ("Hello info", Host.messageBoxes[0].text);
  EXPECT_EQ("Quarvo Self-Extractor", Host.messageBoxes[0].caption);
  EXPECT_EQ(MB_OK, Host.messageBoxes[0].style);
}

}  // namespace
