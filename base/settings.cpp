/*
 * Defines the single storage of each setting declared in the header. As static storage, all of
 * them start zeroed: empty texts, null handles and cleared flags until start-up fills them.
 */
#include "base/settings.h"

char SfxPath[kPathSize];
char UnzipFolder[kPathSize];
char TitleText[kTitleTextSize];
char InfoText[kInfoTextSize];
char *StartMessage;
WCHAR PostUnzipCommand[kCommandSize];
WCHAR PostUnzipArgs[kCommandSize];
WCHAR TempFolder[kPathSize];

HFONT CodePageFont;
HCURSOR WaitCursor;
HCURSOR ArrowCursor;
HINSTANCE ProgramInstance;
HMODULE ShellLibrary;
FARPROC ShellBrowseForFolder;
FARPROC ShellGetMalloc;
FARPROC ShellGetPathFromIDList;

int IsWindows4OrLater;
int OverwriteSilently;
int PasswordNeeded;
int UnattendedMode;
int SilentMode;
int ProgressOnly;
int SpannedArchive;
int ExeNamedVolumes;
