// One Unzip run over the whole archive.
#pragma once

extern int RunActive;

// Walks the archive from its start; returns the AbortCode (0 = completed).
int RunExtraction();
