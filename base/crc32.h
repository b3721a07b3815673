// CRC-32 of the Zip format (reflected polynomial 0xEDB88320), shared by the
// self-check, entry extraction and the traditional cipher.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Each row of CrcTable gives the register after one byte followed by a
// number of zero bytes: rows 0..3 by 0..3 zeros (row 0 is the standard byte
// table), rows 4..7 by 12..15.  CrcUpdate takes a 4-byte word with rows
// 0..3, and with rows 4..7 a word followed by the three words of the other
// lanes it runs side by side.  Results are those of the byte-at-a-time
// algorithm.
const unsigned kCrcRows = 8;
extern uint32_t CrcTable[kCrcRows][256];
extern uint32_t CrcState;
// True where the processor multiplies without carries (PCLMULQDQ, with
// SSE2): CrcUpdate then folds 16 bytes at a time with it.  BuildCrcTable
// asks the processor; tests clear it to run the tables alone.
extern bool CrcCarryless;

void BuildCrcTable();

// Runs CrcState over count bytes.  Callers start from 0xFFFFFFFF and take
// the complement after the last block.
void CrcUpdate(const void *data, size_t count);
