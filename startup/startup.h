// The process from its entry to its exit, and the settings and buffers that
// start-up creates for the rest of the program.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"
#include "startup/sfx_config.h"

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
extern HMODULE ShellLibrary;
extern FARPROC ShellBrowseForFolder;
extern FARPROC ShellGetMalloc;
extern FARPROC ShellGetPathFromIDList;

extern int IsWindows4OrLater;
extern int OverwriteSilently;
extern int PasswordNeeded;
extern int UnattendedMode;
extern int SpannedArchive;
extern int ExeNamedVolumes;

// The decoder's output block: the 32 KiB window handed over last (what a
// match may still reach back into), the window being written, and room for
// what one fast step of the decoder writes past its end.
const unsigned kWindowSize = 32768;
const unsigned kWindowOverrun = 320;
const unsigned kOutputWindowSize = 2 * kWindowSize + kWindowOverrun;
const unsigned kIoBufferSize = 2068;
const unsigned kPieceSize = 2048;
extern unsigned char OutputWindow[kOutputWindowSize];
extern unsigned char InputBuffer[kIoBufferSize];
extern unsigned char SinkBuffer[kIoBufferSize];

// The argument tail of a full command line: after the program name, which
// ends at the closing double quote when it starts with one, else at the
// first space.
LPSTR CommandTail(LPSTR commandLine);

extern "C" void WINAPI ProgramEntry();
int StartupSequence(HINSTANCE instance, LPSTR tail);
void PrepareArchive();
void ParseSwitches(LPSTR tail);
void LongNamePath(char *path);

// Searches for a path given in the ANSI code page: converted to UTF-16
// into `wide` (as the byte calls convert it) and looked up there.  A path
// that does not convert is not found, and leaves `wide` empty.
const unsigned kWidePathUnits = 264;  // a path of that many bytes or fewer
HANDLE FindAnsiPath(const char *path, WCHAR (&wide)[kWidePathUnits], WIN32_FIND_DATAW *found);

void ReleaseArchive();
