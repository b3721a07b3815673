// CRC-32 of the Zip format (reflected polynomial 0xEDB88320), shared by the
// self-check, entry extraction and the traditional cipher.
#pragma once

#include <stddef.h>
#include <stdint.h>

// CrcTable[0] is the standard byte table; rows 1..15 extend it so that
// CrcUpdate can take sixteen bytes per step.  Results are those of the
// byte-at-a-time algorithm.
const unsigned kCrcRows = 16;
extern uint32_t CrcTable[kCrcRows][256];
extern uint32_t CrcState;

void BuildCrcTable();

// Runs CrcState over count bytes.  Callers start from 0xFFFFFFFF and take
// the complement after the last block.
void CrcUpdate(const void *data, size_t count);
