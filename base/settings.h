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
const unsigned kCommandSize = 257;
extern char PostUnzipCommand[kCommandSize];
extern char PostUnzipArgs[kCommandSize];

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
extern int SpannedArchive;
extern int ExeNamedVolumes;
