// Where an entry goes: the output path under the destination folder, the
// folders it needs, the overwrite question, and the names that are refused
// because they would reach outside the destination.
#pragma once

#include "platform/win_types.h"

// The position after the last "\" or "/" of path (the first character is
// never taken as a separator), or path itself.
const char *BaseName(const char *path);

// True when the last character of path is "\" or "/" (a trail byte of a
// double-byte character is not).
bool EndsInSeparator(const char *path);

// Appends "\" unless path (capacity bytes) already ends in a separator; an
// empty path becomes "\".
void AppendBackslash(char *path, size_t capacity);

// True when an entry name stays inside the destination folder: no ".."
// component, no drive letter or other ":", nothing absolute beyond one
// leading separator, no reserved device name.
bool IsSafeEntryName(const char *name);

// Turns the entry name in EntryPath into the output path under
// UnzipFolder; a path that does not fit ends the run.
void ComposeOutputPath();

// Creates every missing folder of the path EntryPath stands for (for a
// directory entry, the folder itself too).  Returns only on success.
void CreateFoldersForPath();

// True to extract, false to skip; Cancel unwinds with AbortCode 1.
bool ConfirmOverwrite();

bool IsValidDrive(const char *path);
bool PathExists(const char *path);
bool CreateFolder(const char *path);
