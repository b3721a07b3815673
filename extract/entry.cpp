/*
 * Defines the single shared storage for each current-entry variable declared in entry.h.
 */
#include "extract/entry.h"

LocalFileHeader LocalHeader;
char EntryPath[kEntryPathSize];
WCHAR WideEntryPath[kEntryPathSize];
char CurrentEntryName[kShownNameSize];
int EntryHasDescriptor;
int EntryEncrypted;
