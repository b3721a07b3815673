// The process from its entry to its exit: the start-up sequence, the
// preparation of the archive, the command-line switches, and the release
// of what start-up holds.
#pragma once

#include "base/settings.h"
#include "platform/win_types.h"

// The argument tail of a full command line: after the program name, which
// ends at the closing double quote when it starts with one, else at the
// first space.
LPSTR CommandTail(LPSTR commandLine);

extern "C" void WINAPI ProgramEntry();
int StartupSequence(HINSTANCE instance, LPSTR tail);
void PrepareArchive();
void ParseSwitches(LPSTR tail);
// Finds a word of the tail that is one of `words` (each ending in a zero,
// the list in an empty one; letters in any case when anyCase): a word of
// its own outside double quotes, as the system splits a command line into
// arguments (a quote after an even run of backslashes opens or closes a
// quoted part).  Returns its start, or none.
char *FindSwitchWord(char *tail, const char *words, bool anyCase);
// Finds the switch -silent (or /silent in any case, or /S) as a word of
// its own and blanks it out, so that the other switches read as without
// it; true when it was there.
bool TakeSilentSwitch(LPSTR tail);
void LongNamePath(char *path);

void ReleaseArchive();
