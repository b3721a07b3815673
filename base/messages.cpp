#include "base/messages.h"

#include "base/catalogue.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/user32.h"

int AbortCode;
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
  return MessageBoxA(MainDialogWindow, text, kCaption, style);
}

void FailRun(const char *text) {
  ShowMessage(text, MB_ICONERROR | MB_OK);
  Unwind(kAbortFailed);
}

void FailHeaderCorrupt() { FailRun(kHeaderCorruptText); }

void FailRead(int code) {
  FormatText(MessageBuffer, kMessageBufferSize, MessageText(MSG_READ_ERROR), SfxPath);
  size_t used = TextLength(MessageBuffer);
  FormatText(MessageBuffer + used, kMessageBufferSize - used, " <%d>", code);
  FailRun(MessageBuffer);
}

void FailRunFormatted(int index, ...) {
  va_list args;
  va_start(args, index);
  FormatTextV(MessageBuffer, kMessageBufferSize, MessageText(index), args);
  va_end(args);
  FailRun(MessageBuffer);
}

void AbortRun() { Unwind(kAbortFailed); }

bool AskOkCancel(const char *text) { return ShowMessage(text, MB_OKCANCEL) == IDOK; }
