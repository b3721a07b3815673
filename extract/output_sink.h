// The output side of entry extraction: the file being written and the
// 2 KiB staging sink that the stored copy and the decoder fill.
#pragma once

#include "platform/win_types.h"

extern HFILE OutputFile;
