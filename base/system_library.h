// System libraries the program binds at run time.
#pragma once

#include "platform/win_types.h"

// Loads the named library from the system folder, by its full path, never
// from the folder the program was started in; 0 when it is not there.
HMODULE LoadSystemLibrary(const char *name);
