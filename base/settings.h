// The process-wide settings and text buffers that start-up fills for the
// rest of the program: one instance of each, living until exit.
#pragma once

#include "base/sfx_config.h"
#include "platform/win_types.h"

extern char SfxPath[kPathSize];
extern char UnzipFolder[kPathSize];
extern char TitleText[kTitleTextSize];
extern char InfoText[kInfoTextSize];
extern char *StartMessage;  // kStartMessageSize bytes, or none
// The command opened after unzipping: an entry's name under the
// destination (separators "\\"), and its arguments; both empty for none.
const unsigned kCommandSize = 257;
static_assert(kRunNameSize <= kCommandSize && kRunArgsSize <= kCommandSize, "the fields fit");
extern WCHAR PostUnzipCommand[kCommandSize];
extern WCHAR PostUnzipArgs[kCommandSize];
// The private temporary folder the run unzips into (FlagTemp), or empty.
extern WCHAR TempFolder[kPathSize];

extern HFONT CodePageFont;
extern HCURSOR WaitCursor;
extern HCURSOR ArrowCursor;
extern HINSTANCE ProgramInstance;
// The shell library, loaded from the system folder, and the functions of
// it the folder browser uses (each none when missing).
extern HMODULE ShellLibrary;
extern FARPROC ShellBrowseForFolder;
extern FARPROC ShellGetMalloc;
extern FARPROC ShellGetPathFromIDList;

extern int IsWindows4OrLater;
extern int OverwriteSilently;
extern int PasswordNeeded;  // the archive asks for a password (FlagEncrypted)
extern int UnattendedMode;
// No window at all: message boxes answer by themselves (ShowMessage).
extern int SilentMode;
// An unattended run shown in the small progress window (the title, the
// meter, Cancel) instead of the main dialog (FlagProgressOnly).
extern int ProgressOnly;
extern int SpannedArchive;
extern int ExeNamedVolumes;
