/*
 * Every failure takes the same path through this code: ShowMessage shows the text, ExitCode is
 * set, then Unwind stores AbortCode and jumps back to the armed UnwindPoint. MessageText finds an
 * entry by its offset into the loaded catalogue, so formatted failures need the catalogue loaded
 * first. FailNoMemory carries its own literal text because the catalogue may not be loaded yet.
 */
#include "base/messages.h"

#include "base/catalogue.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/user32.h"

int AbortCode;
int ExitCode;
UnwindBuffer UnwindPoint;
HWND MainDialogWindow;
char MessageBuffer[kMessageBufferSize];
unsigned char *Catalogue;

const char kCaption[] = "Quarvo Self-Extractor";
const char kHeaderCorruptText[] =
    "Quarvo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

const char *MessageText(int index) { return (const char *)Catalogue + CatalogueOffsets[index]; }

void Unwind(int code) {
  AbortCode = code;
  SFX_LONGJMP(UnwindPoint);
}

int ShowMessage(const char *text, UINT style) {
  // Silent, nobody sees the box: it answers as one that goes no further
  // would (OK, Cancel, Abort, No).
  static const unsigned char kSilentAnswers[8] = {IDOK, IDCANCEL, IDABORT,  IDCANCEL,
                                                  IDNO, IDCANCEL, IDCANCEL, IDCANCEL};
  // The low three bits of the style pick the button set. For example, MB_OKCANCEL (1) answers
  // IDCANCEL and MB_YESNO (4) answers IDNO.
  if (SilentMode) return kSilentAnswers[style & 7];
  return MessageBoxA(MainDialogWindow, text, kCaption, style);
}

void FailRun(int exitCode, const char *text) {
  ExitCode = exitCode;
  ShowMessage(text, MB_ICONERROR | MB_OK);
  Unwind(kAbortFailed);
}

void FailNoMemory() { FailRun(kExitNoMemory, "no memory for resources"); }

void FailHeaderCorrupt() { FailRun(kExitRefused, kHeaderCorruptText); }

void FailRead(int code) {
  // The read error text is formatted with the program's path. The code is then appended after it,
  // for example " <5>" for code 5, and truncated at the buffer's end if the text has filled it.
  FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_READ_ERROR), SfxPath);
  size_t used = TextLength(MessageBuffer);
  FormatText(MessageBuffer + used, kMessageBufferSize - used, " <%d>", code);
  FailRun(kExitDamaged, MessageBuffer);
}

void FailRunFormatted(int exitCode, int index, ...) {
  va_list args;
  va_start(args, index);
  FormatTextV(MessageBuffer, kMessageBufferSize, MessageText(index), args);
  va_end(args);
  FailRun(exitCode, MessageBuffer);
}

void AbortRun() {
  ExitCode = kExitCancelled;
  Unwind(kAbortFailed);
}

void CancelRun() {
  ExitCode = kExitCancelled;
  Unwind(kAbortCancelled);
}

bool AskOkCancel(const char *text) { return ShowMessage(text, MB_OKCANCEL) == IDOK; }
