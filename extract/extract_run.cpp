#include "extract/extract_run.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/aes_entry.h"
#include "extract/output_paths.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "extract/spanned.h"
#include "extract/zip_records.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

int RunActive;

int RunExtraction() {
  RunActive = 1;
  // The run owns the unwinding point while it lasts; afterwards failures
  // go back to start-up's again.
  UnwindBuffer outer;
  CopyBytes(&outer, &UnwindPoint, sizeof outer);
  // Both the first pass and an unwind come back here.  The unwind closes
  // the file being written; the decoder's tables are static storage, so
  // an unwind out of a block leaves nothing of them to release.
  int unwound = ArmUnwindPoint();
  SetCursor(WaitCursor);
  if (unwound) {
    if (OutputFile != HFILE_ERROR) _lclose(OutputFile);
    OutputFile = HFILE_ERROR;
    DiscardReplacement();
    ReleaseAesKeys();
  } else {
    AbortCode = kAbortNone;
    ForgetKnownFolders();
    CommandUnzipped = 0;
    bool seek = true;
    if (SpannedArchive) {
      RequestDisk(1, ExeNamedVolumes);
      seek = ExeNamedVolumes;  // a .ZIP volume starts with the archive
    }
    if (seek &&
        _llseek(ArchiveFile, (LONG)SfxConfig.ZipOffset, FILE_BEGIN) != (LONG)SfxConfig.ZipOffset)
      FailRun(kExitDamaged, MessageText(MSG_IO_ERROR));
    WalkArchive();
  }
  ForgetCryptography();
  SetCursor(ArrowCursor);
  CopyBytes(&UnwindPoint, &outer, sizeof outer);
  RunActive = 0;
  return AbortCode;
}
