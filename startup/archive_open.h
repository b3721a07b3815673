// Opening the program's own file at start-up: the layout the record
// describes, the self-check, the entry point the headers must name, the
// end record's signature and the text block.
#pragma once

#include <stdint.h>

void OpenArchive();
void SelfCheck(uint32_t expectedCrc);
bool CheckEntryPoint();
void CheckEndRecord();
void ReadTextBlock();
