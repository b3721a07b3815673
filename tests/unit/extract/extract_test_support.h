// What the extraction's tests share: a fixture that wraps a Zip file into a
// self-extractor and runs one unattended extraction of it on the host.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/extract_run.h"
#include "extract/output_paths.h"
#include "extract/output_sink.h"
#include "extract/zip_records.h"
#include "platform/host/host_backend.h"
#include "platform/user32.h"
#include "startup/host/host_run.h"
#include "startup/startup.h"
#include "tests/unit/test_support.h"

typedef std::vector<std::string> Texts;

inline Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    ResetHost();
    MainDialogWindow = nullptr;
  }
  void TearDown() override { MainDialogWindow = nullptr; }

  // The destination: a Linux folder, and the same as the program names it.
  std::string Out() const { return dir / "out"; }
  std::string WinOut() const { return ProgramPathFor(Out()); }
  std::string OutFile(const std::string &name) const { return Out() + "/" + name; }

  // Wraps the Zip into a self-extractor and extracts it into Out().
  // Out() is emptied first unless keepOut is set.
  HostRunResult Run(const Bytes &zip, uint32_t flags = 0, const char *password = nullptr,
                    bool overwrite = false) {
    if (!keepOut) Shell("rm -rf '" + Out() + "'");
    FakeSfx sfx;
    sfx.zip = zip;
    sfx.flags = flags;
    WriteFileBytes(dir / "a.exe", sfx.Build());
    return RunHostExtraction(dir / "a.exe", WinOut(), overwrite, password);
  }
  HostRunResult Run(const std::vector<ZipEntry> &entries, const char *password = nullptr) {
    return Run(MakeZip(entries), 0, password);
  }

  Texts Boxes() const {
    Texts texts;
    for (const HostMessageBox &box : Host.messageBoxes) texts.push_back(box.text);
    return texts;
  }

  TempDir dir;
  bool keepOut = false;
};

inline const char kBadHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";
inline const char kNameTooLong[] =
    "Zip contains filenames longer than are allowed by\nWindows. Quarvo Self-Extractor cannot "
    "process this\nZip file.";
