// Where an entry goes: the output path under the destination folder, the
// folders it needs, the overwrite question, and the names that are refused
// because they would reach outside the destination.
#pragma once

#include "extract/entry.h"
#include "platform/win_types.h"

// The position after the last "\" or "/" of path (the first character is
// never taken as a separator), or path itself.
const char *BaseName(const char *path);

// True when the last character of path is "\" or "/" (a trail byte of a
// double-byte character is not).
bool EndsInSeparator(const char *path);
bool EndsInSeparator(const WCHAR *path);

// Appends "\" unless path (capacity characters) already ends in a
// separator; an empty path becomes "\".
void AppendBackslash(char *path, size_t capacity);
void AppendBackslash(WCHAR *path, size_t capacity);

// True when an entry name passes the name rules (base/name_rules.h): it
// stays inside the destination folder and is created under exactly this
// name.  Judged on the UTF-16 form, the one the file calls are given.
bool IsSafeEntryName(const WCHAR *name);

// Puts path into CurrentEntryName as the ANSI code page shows it, for the
// user's eyes only: a character the code page lacks shows as "?", never
// as a look-alike ("\" for a full-width backslash).
void ShowEntryName(const WCHAR *path);

// Turns the entry name in WideEntryPath into the output path under
// UnzipFolder; a path that does not fit ends the run.
void ComposeOutputPath();

// Creates every missing folder of the path WideEntryPath stands for (for
// a directory entry, the folder itself too).  Returns only on success.
// Folders made or found earlier in the run are not looked for again.
void CreateFoldersForPath();

// Starts a run: no folder is taken as made or found.
void ForgetKnownFolders();

// True to extract, false to skip; Cancel unwinds with AbortCode 1.
bool ConfirmOverwrite();

// Creates the file at path for writing, where no file or folder has that
// name yet.
HFILE CreateNewFile(const WCHAR *path);

// The attributes a search for path finds (a file's or a folder's), or
// kNotFound.  The name rules keep "*" and "?" out of entry names, so it is
// never a pattern.
const DWORD kNotFound = 0xFFFFFFFFu;
DWORD FoundAttributes(const WCHAR *path);

// True when a search for path finds something (a file or a folder).
bool PathExists(const WCHAR *path);

// Room for a path in the long form: the prefix, an output path, and in
// place of its last name one as long as a temporary file's.
const unsigned kReplacementNameUnits = 13;  // "~sfx0000.tmp"
const unsigned kLongPathUnits = 8 + kEntryPathSize + kReplacementNameUnits;

// Writes path to `out` (capacity units) in the long form, "\\?\" before a
// drive's path and "\\?\UNC\" for "\\server\share\...", which the system
// takes as it stands: no MAX_PATH limit, no trailing dot or space dropped.
// A path the system would rewrite first (relative, with "/", an empty part
// or a part ending in a dot or a space such as ".."), or one in the long
// form already, is written as it stands.  False when it does not fit.
bool PutLongForm(WCHAR *out, size_t capacity, const WCHAR *path);

bool IsValidDrive(const char *path);

// Searches for a path given in the ANSI code page: converted to UTF-16
// into `wide` (as the byte calls convert it) and looked up there.  A path
// that does not convert is not found, and leaves `wide` empty.
const unsigned kWidePathUnits = 264;  // a path of that many bytes or fewer
HANDLE FindAnsiPath(const char *path, WCHAR (&wide)[kWidePathUnits], WIN32_FIND_DATAW *found);
