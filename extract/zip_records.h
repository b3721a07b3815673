// The walk over the archive's records, front to back, and the Zip record
// layouts as the program reads them.
#pragma once

#include <stdint.h>

// The fixed part of a local file header, after its signature.
#pragma pack(push, 1)
struct LocalFileHeader {
  uint16_t VersionNeeded;
  uint16_t Flags;  // bit 0: encrypted; bit 3: data descriptor follows
  uint16_t Method;
  uint16_t Time;  // DOS format
  uint16_t Date;
  uint32_t Crc;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalFileHeader) == 26, "local header layout");

const unsigned kMaxNameLength = 200;
const unsigned kEntryPathSize = 264;

extern LocalFileHeader LocalHeader;
extern char EntryPath[kEntryPathSize];
extern char CurrentEntryName[kEntryPathSize];
extern int EntryHasDescriptor;

void WalkArchive();
void ReadLocalEntry();
void SkipCentralEntry();
void ReadEndRecord();
void ReadEntryName(unsigned length, char *buffer);
