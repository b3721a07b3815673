// The progress meter control ("Meter" window class).
#pragma once

#include "platform/win_types.h"

bool RegisterMeterClass(HINSTANCE instance);
