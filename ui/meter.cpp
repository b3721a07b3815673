#include "ui/meter.h"

bool RegisterMeterClass(HINSTANCE) { return true; }
