#include "extract/output_sink.h"

HFILE OutputFile = HFILE_ERROR;
