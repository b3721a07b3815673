// The message catalogue and the program's one way of reporting a failure:
// a message box, then an unwind to the armed UnwindPoint with an AbortCode.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

#if defined(SFX_HOST_BUILD)
#include <setjmp.h>
typedef jmp_buf UnwindBuffer;
#define SFX_SETJMP(point) setjmp(point)
#define SFX_LONGJMP(point) longjmp(point, 1)
#else
// The compiler's own non-local jump: no run-time library needed.  It saves
// the frame, stack and resume address only, which is all the program uses.
typedef void *UnwindBuffer[5];
#define SFX_SETJMP(point) __builtin_setjmp(point)
#define SFX_LONGJMP(point) __builtin_longjmp(point, 1)
#endif

// Arms UnwindPoint where it stands.  Evaluates to 0 when armed and to
// non-zero when an unwind has come back here; AbortCode then tells why.
#define ArmUnwindPoint() SFX_SETJMP(UnwindPoint)

enum {
  kAbortNone = 0,
  kAbortCancelled = 1,  // Cancel at the overwrite question
  kAbortFailed = 2,     // any other unwind
};

// How the program ended: its exit code, which scripts and deployment tools
// read.  Every way out sets it; a failure sets it before it unwinds.
enum {
  kExitOk = 0,             // unzipped, or -info shown, or the archiver started
  kExitFilesKept = 1,      // unzipped, but a silent run without overwriting kept
                           // files that were already there
  kExitDamaged = 2,        // the archive's data or records are damaged
  kExitRefused = 3,        // the program's own file is incomplete or damaged, or
                           // Windows is too old: refused before any work
  kExitNoMemory = 8,       // memory could not be had
  kExitCannotWrite = 50,   // a file or folder could not be created or written (a
                           // full disk, no access, an invalid drive, a name too long)
  kExitCancelled = 80,     // the user declined or cancelled
  kExitPassword = 82,      // the password is wrong or missing
  kExitCannotRun = 83,     // the command to run after unzipping could not be started
  kExitStillRunning = 84,  // the command still ran when the wait's limit came
};

extern int AbortCode;
extern int ExitCode;
extern UnwindBuffer UnwindPoint;
extern HWND MainDialogWindow;

const unsigned kMessageBufferSize = 500;
extern char MessageBuffer[kMessageBufferSize];

extern const char kCaption[];
extern const char kHeaderCorruptText[];

// Indices of the catalogue texts the program shows.
enum MessageIndex {
  MSG_INCOMPLETE = 0,
  MSG_INSERT_DISK = 1,
  MSG_WRONG_DISK = 4,
  MSG_NO_PASSWORD = 5,
  MSG_BAD_PASSWORD = 6,
  MSG_NOAUTO = 7,
  MSG_SETUP = 8,
  MSG_AUTO = 9,
  MSG_NEEDS_WIN4 = 10,
  MSG_ASK_ABORT = 11,
  MSG_UNZIP_ABORTED = 13,
  MSG_RUN_ERROR = 14,
  MSG_CHDIR_ERROR = 15,
  MSG_OVERWRITE = 16,
  MSG_NO_FOLDER = 17,
  MSG_FILES_UNZIPPED = 21,
  MSG_INTRO = 22,
  MSG_OPEN_WHEN_DONE = 25,
  MSG_UNSAFE_NAME = 26,
  MSG_ARCHIVER_MISSING = 27,
  MSG_CANT_CREATE = 28,
  MSG_BAD_METHOD = 29,
  MSG_BAD_CRC = 30,
  MSG_BAD_HEADER = 31,
  MSG_CANT_CREATE_FOLDER = 32,
  MSG_SWITCH_FOLDER_ERROR = 33,
  MSG_UNZIPPING = 34,
  MSG_WRITE_ERROR = 35,
  MSG_READ_ERROR = 36,
  MSG_IO_ERROR = 37,
  MSG_HELP = 38,
  MSG_DAMAGED = 39,
  MSG_PATH_TOO_LONG = 41,
  MSG_DAMAGED_DATA = 42,
  MSG_ABOUT = 43,
  MSG_BAD_DRIVE = 45,
  MSG_NO_ASSOCIATION = 46,
  MSG_UNZIP_TO = 48,
  MSG_TEMP = 49,
  MSG_NAME_TOO_LONG = 50,
  MSG_THIS_FILE = 51,
  MSG_NO_CRYPTOGRAPHY = 52,
  MSG_COMMAND_KEPT = 53,
  MSG_SWITCHES = 54,
  MSG_MAIN_DIALOG = 55,
  MSG_PROGRESS_DIALOG = 56,
};

// The address of catalogue entry index (0..56); the catalogue must be loaded.
const char *MessageText(int index);

[[noreturn]] void Unwind(int code);
// Each shows its message and unwinds with kAbortFailed, ExitCode set to
// exitCode (FailHeaderCorrupt: kExitRefused; FailRead: kExitDamaged;
// FailNoMemory: kExitNoMemory, with a text of its own, as the catalogue may
// not be loaded).
[[noreturn]] void FailRun(int exitCode, const char *text);
[[noreturn]] void FailHeaderCorrupt();
[[noreturn]] void FailNoMemory();
[[noreturn]] void FailRead(int code);
// The user asked to stop (the abort question, a disk prompt): unwinds with
// kAbortFailed and kExitCancelled.
[[noreturn]] void AbortRun();
// Cancel at a question that ends the run: unwinds with kAbortCancelled and
// kExitCancelled.
[[noreturn]] void CancelRun();

// Formats a catalogue text into MessageBuffer and fails the run with it.
[[noreturn]] void FailRunFormatted(int exitCode, int index, ...);

bool AskOkCancel(const char *text);

// Shows a message box with the program's caption, owned by MainDialogWindow.
// In SilentMode none is shown: the answer is the one that goes no further
// (OK for a box with OK alone, else Cancel, Abort or No).
int ShowMessage(const char *text, UINT style);
