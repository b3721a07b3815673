// The stub as the builder sees it: a PE32 image holding the configuration
// record, to which the text block and the archive are appended as one last
// section.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/pe/resources.h"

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
  // The resource section, the image's last, when it has one.
  bool haveResources = false;
  uint16_t resourceSection = 0;  // its index in the section table
  ResourceList resources;        // what it holds
};

// Reads and checks the stub: --stub FILE, else the built-in one.  Refuses
// a file that is not a PE32 image, lacks the record (or holds it twice),
// has no room for one more section header, already carries data after
// its image, or has resources anywhere but in a last section of their own
// (where they can grow) or a resource directory that does not read.
StubImage LoadStub(const std::string &path);

// Gives the stub these resources: its resource section written anew at the
// same place, its raw size rounded up to the file alignment, and the
// headers that describe it (section header, resource directory entry, the
// image's size and its initialised data) made to match.  A stub without a
// resource section takes none (an empty list changes nothing).
void SetResources(StubImage &stub, const ResourceList &resources);

// The stub's offsets inside a file that starts with it.
const uint32_t kOptionalEntryPointAt = 16;
const uint32_t kOptionalSizeOfImageAt = 56;
const uint32_t kOptionalCheckSumAt = 64;

// Writes the header of the archive section into head (the stub's bytes,
// padded): its raw data starts at dataStart, where the dataSize bytes to
// the end of the finished file start.  Its raw size is dataSize rounded
// down to the file alignment, so that it never claims bytes past the end
// of the file: single-file builds pad the Zip comment so that nothing is
// left over.  Grows the section count and SizeOfImage and clears the
// checksum.
void AddArchiveSection(Bytes &head, const StubImage &stub, uint32_t dataStart, uint32_t dataSize);

}  // namespace mksfx
