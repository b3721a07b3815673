// Centring a top-level window on the screen, shared by both dialogs.
#pragma once

#include "platform/win_types.h"

// Moves the window so that it is centred on the screen, without resizing
// or activating it.
void CentreOnScreen(HWND window);
