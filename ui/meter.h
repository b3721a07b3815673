// The progress meter control ("Meter" window class).
#pragma once

#include "platform/win_types.h"

// The meter's private messages.
enum {
  MTR_SETRANGE = 0x400,
  MTR_GETRANGE = 0x401,
  MTR_SETPOS = 0x402,
  MTR_GETPOS = 0x403,
};

bool RegisterMeterClass(HINSTANCE instance);
