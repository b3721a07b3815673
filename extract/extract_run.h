// One Unzip run over the whole archive, and the polling of the user
// interface between output writes.
#pragma once

extern int RunActive;

// Walks the archive from its start; returns the AbortCode (0 = completed).
int RunExtraction();

// Serves the user interface; true when the user asked for and confirmed
// an abort.
bool PollAbort();
