// The entry being extracted: its local header as the program reads it, and
// its name in the forms the checks, the file calls and the messages use.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

// The fixed part of a local file header, after its signature.
#pragma pack(push, 1)
struct LocalFileHeader {
  uint16_t VersionNeeded;
  uint16_t Flags;  // bit 0: encrypted; bit 3: data descriptor follows; bit 11: UTF-8 name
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
const unsigned kUtf8NameFlag = 0x0800;
// A path shown in the ANSI code page takes up to three bytes for each
// UTF-16 unit of the path (the UTF-8 code page).
const unsigned kShownNameSize = 3 * kEntryPathSize;

extern LocalFileHeader LocalHeader;
// The entry's name as stored, zero-terminated.
extern char EntryPath[kEntryPathSize];
// The same name in UTF-16, the form every check and every file call uses;
// for a file entry it then becomes the output path.  The limit counts
// UTF-16 units.
extern WCHAR WideEntryPath[kEntryPathSize];
// The name or path messages, the status line and the meter show (see
// ShowEntryName).
extern char CurrentEntryName[kShownNameSize];
extern int EntryHasDescriptor;
// The entry is encrypted (bit 0 of its flags): its data is decrypted as it
// is read.  (Whether the archive asks for a password at all is the
// process-wide PasswordNeeded.)
extern int EntryEncrypted;
