#include "extract/spanned.h"

#include "startup/messages.h"

unsigned CurrentDisk = 1;

// Spanned sets are not read yet: a file that claims to be one is refused as
// damaged rather than read as if it were whole.
void RequestDisk(unsigned, int) { FailHeaderCorrupt(); }
