// The private temporary folder of a run that installs (FlagTemp): made
// fresh under the user's temporary folder before the run, removed with
// everything in it once the command run after unzipping has ended.
#pragma once

#include "platform/win_types.h"

// Attempts at a folder name before the program gives up: each name is new
// random bytes, and one already there is never used.
const unsigned kTempFolderTries = 16;
// Removal passes: files the command's processes still hold may be freed a
// moment later.
const unsigned kRemovalPasses = 10;
const DWORD kRemovalRetryDelay = 200;  // milliseconds between passes
// Removal goes this many folders deep at most; deeper ones stay.
const unsigned kRemovalDepth = 64;

// Creates a new folder "sfx" and sixteen hexadecimal digits from the
// system's random generator under the user's temporary folder; it must not
// exist before (a folder someone else made there could hold files planted
// for the command to load).  Sets TempFolder, and UnzipFolder to the same
// folder in the ANSI code page (its short form where the long one has
// characters the code page lacks).  Ends the run when no folder can be
// made.
void MakeTempFolder();

// Removes TempFolder and everything in it, if it was made.  A symbolic
// link or junction inside is removed as a link: what it points to stays.
// Retries for a while what cannot be removed yet; what still cannot is
// left.  Leaves ExitCode alone.
void RemoveTempFolder();
