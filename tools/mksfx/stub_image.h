// The stub as the builder sees it: a PE32 image holding the configuration
// record, to which the text block and the archive are appended as one last
// section.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mksfx/mksfx.h"

namespace mksfx {

extern const char kArchiveSectionName[8];  // "_quarvo_"
// The configuration record's first 8 bytes, by which it is found.
extern const uint8_t kRecordMarker[8];
// PE signature, file header and PE32 optional header: where the self-check
// starts when it skips the headers (counted from the PE signature).
const uint32_t kPeHeadersSize = 248;
const uint32_t kArchiveSectionVirtualSize = 0x1000;

// The stub mksfx was built with, or empty.
extern const unsigned char EmbeddedStub[];
extern const size_t EmbeddedStubSize;

struct StubImage {
  std::string origin;  // for messages: the file, or "the built-in stub"
  Bytes bytes;         // the stub's file
  uint32_t peAt = 0;   // the PE signature
  uint32_t optionalAt = 0;
  uint32_t sectionTableAt = 0;
  uint16_t sectionCount = 0;
  uint32_t fileAlignment = 0;
  uint32_t sectionAlignment = 0;
  uint32_t entryPoint = 0;  // AddressOfEntryPoint
  uint32_t imageEnd = 0;    // end of the headers and of every section's raw data
  size_t recordAt = 0;      // the configuration record
};

// Reads and checks the stub: --stub FILE, else the built-in one.  Refuses
// a file that is not a PE32 image, lacks the record (or holds it twice),
// has no room for one more section header, or already carries data after
// its image.
StubImage LoadStub(const std::string &path);

// The stub's offsets inside a file that starts with it.
const uint32_t kOptionalEntryPointAt = 16;
const uint32_t kOptionalSizeOfImageAt = 56;
const uint32_t kOptionalCheckSumAt = 64;

// Writes the header of the archive section into head (the stub's bytes,
// padded): its raw data starts at dataStart and covers the dataSize bytes
// from there to the end of the finished file.  Grows the section count and SizeOfImage and clears
// the checksum.
void AddArchiveSection(Bytes &head, const StubImage &stub, uint32_t dataStart, uint32_t dataSize);

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace mksfx
