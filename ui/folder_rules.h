// The destination folder: the default proposed when none is given, the
// test that refuses folder names the program cannot handle, and small path
// operations around the current directory.
#pragma once

#include <stddef.h>

// Room for an environment value of 260 characters, or the Windows folder
// (at most 249 characters) with a backslash, "TEMP" and the terminator.
const unsigned kDefaultFolderWorkSize = 264;

// The first usable of TMP, TEMP and the Windows folder's TEMP sub-folder
// (created when missing), without a trailing backslash, copied into dest
// (kPathSize bytes).  False, with dest unchanged, when none is usable.
bool GetDefaultUnzipFolder(char *dest);

// The variable's value in work (kDefaultFolderWorkSize bytes); true when it
// is set, not empty, at most 260 characters and not refused.
bool TempFromEnvironment(const char *name, char *work);

// The Windows folder's TEMP sub-folder in work; true when it exists as a
// folder or was created, and is not refused.
bool TempUnderWindows(char *work);

// Appends a separator and "TEMP" to the folder in path; true when that
// exists as a folder or could be created.
bool EnsureTempFolder(char *path);

// Replaces each %NAME% in UnzipFolder by the environment's value of NAME,
// as the builder's proposed folder may ask ("%ProgramFiles%\\Demo").  A
// name the environment does not define ends the run with a message that
// names it, never a folder named after it; so does a folder that no
// longer fits.  A "%" without a closing one stays as it is.
void ExpandFolderVariables();

// True when the path holds a double-byte character with a slash or a
// backslash byte (such paths are refused).  A missing or empty path passes.
bool HasDbcsSeparator(const char *path);

// Removes one trailing backslash, except from a root such as C:\ or from a
// path ending in two backslashes.
void StripTrailingBackslash(char *path);

// The current directory in buffer (empty when it does not fit); returns
// buffer.
char *GetCurrentFolder(char *buffer, unsigned size);

// Makes path the current directory: 0 on success, 1 on failure.  A trailing
// backslash (other than a root's) is ignored; path is unchanged afterwards.
int ChangeToFolder(char *path);
