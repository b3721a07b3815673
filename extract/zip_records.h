// The walk over the archive's records, front to back.
#pragma once

#include <stdint.h>

#include "extract/entry.h"
#include "platform/win_types.h"

void WalkArchive();
void ReadLocalEntry();
void SkipCentralEntry();
void ReadEndRecord();
// Reads a name of length bytes into EntryPath and its UTF-16 form into
// WideEntryPath, shows it in CurrentEntryName, and passes over the `after`
// bytes that follow it in the record.  A name whose flags (bit 11) say
// UTF-8 is converted from UTF-8, any other from the ANSI code page, as the
// system's byte calls would take it.  A NUL among the stored bytes or
// invalid UTF-8 is damage.  For a local header (local) the bytes after the
// name are its extra field, which may make the entry an AES entry
// (TakeAesExtra).
void ReadEntryName(unsigned length, unsigned flags, unsigned after, bool local);
