/*
 * Reads a PE32 stub from a file or from bytes linked into the program, checks that it can become a
 * self-extractor, and records in a StubImage the offsets the builder needs. LoadStub must run
 * first. SetResources then rewrites the resource section in place, which FindResources has
 * required to be last in the file and in memory. Once the final file size is known,
 * AddArchiveSection writes one more section header into head, the stub's bytes. Both later steps
 * rewrite SizeOfImage and, through RecountInitializedData, SizeOfInitializedData, so that the
 * headers match the new layout.
 */
#include "tools/mksfx/pe/stub_image.h"

#include <string.h>

#include "base/sfx_config.h"
#include "tools/mksfx/common/files.h"

namespace mksfx {

// Name of the appended section; LoadStub refuses a stub whose table already has a section by this
// name.
const char kArchiveSectionName[8] = {'_', 'q', 'u', 'a', 'r', 'v', 'o', '_'};
// LoadStub requires exactly one occurrence of these bytes anywhere in the file.
const uint8_t kRecordMarker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};

namespace {

const uint32_t kSectionHeaderSize = 40;
const uint16_t kPe32Magic = 0x10B;
const uint32_t kScnInitializedData = 0x40;
const uint32_t kScnMemRead = 0x40000000;

// Offsets in the PE32 optional header.
const uint32_t kOptionalInitializedDataAt = 8;
// NumberOfRvaAndSizes. The data directories start at 96, 8 bytes each, so the resource entry at
// 112 exists only when this count exceeds 2.
const uint32_t kOptionalDirectoryCountAt = 92;
// The resource directory's entry (the third data directory): RVA, size.
const uint32_t kOptionalResourceEntryAt = 96 + 2 * 8;
// Offsets in a section header.
const uint32_t kSectionVirtualSizeAt = 8;
const uint32_t kSectionVirtualAddressAt = 12;
const uint32_t kSectionRawSizeAt = 16;
const uint32_t kSectionRawAt = 20;
const uint32_t kSectionFlagsAt = 36;

// Fail ends the run, so a check placed after a call may take its condition as held.
[[noreturn]] void BadStub(const StubImage &stub, const std::string &why) {
  Fail(kExitSystem, stub.origin + ": unusable stub: " + why);
}

// Zero is excluded because 0 & (0 - 1) is 0. Example: 0x200 & 0x1FF is 0 and passes; 0x300 & 0x2FF
// is 0x200 and fails.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// There is no bounds check. index must be below the section count LoadStub checked against the
// file size, or equal to it for the spare header slot LoadStub found zeroed.
uint8_t *SectionHeader(Bytes &b, const StubImage &stub, uint16_t index) {
  return &b[stub.sectionTableAt + kSectionHeaderSize * index];
}

// SizeOfInitializedData: the raw sizes of the sections that hold
// initialised data, the first count sections of the table.
void RecountInitializedData(Bytes &b, const StubImage &stub, uint16_t count) {
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *s = SectionHeader(b, stub, i);
    // With count set to sectionCount + 1, the archive section counts too, since it carries the
    // initialised-data flag.
    if (GetU32(s + kSectionFlagsAt) & kScnInitializedData) total += GetU32(s + kSectionRawSizeAt);
  }
  SetU32(&b[stub.optionalAt + kOptionalInitializedDataAt], total);
}

// The section that starts at the resource directory's RVA must be the
// image's last, in the file and in memory, and hold a directory that reads.
void FindResources(StubImage &stub, uint32_t rva) {
  Bytes &b = stub.bytes;
  // If several sections start at this RVA, the last one in the table is taken.
  int found = -1;
  for (uint16_t i = 0; i < stub.sectionCount; ++i)
    if (GetU32(SectionHeader(b, stub, i) + kSectionVirtualAddressAt) == rva) found = i;
  if (found < 0) BadStub(stub, "its resources do not start a section");
  const uint8_t *r = SectionHeader(b, stub, (uint16_t)found);
  uint32_t rawAt = GetU32(r + kSectionRawAt), rawSize = GetU32(r + kSectionRawSizeAt);
  // Last in the file means the raw data is not empty and ends exactly at imageEnd; the loop below
  // checks that no other section starts at a higher RVA.
  bool last = rawSize != 0 && (uint64_t)rawAt + rawSize == stub.imageEnd;
  for (uint16_t i = 0; i < stub.sectionCount; ++i)
    if (i != found && GetU32(SectionHeader(b, stub, i) + kSectionVirtualAddressAt) > rva)
      last = false;
  if (!last)
    BadStub(stub,
            "its resource section is not its last section, so the builder could not "
            "let it grow");
  // LoadStub made imageEnd equal the file size, so this range lies inside the file.
  Bytes section(b.begin() + rawAt, b.begin() + rawAt + rawSize);
  std::string why;
  if (!ReadResourceSection(section, rva, &stub.resources, &why))
    BadStub(stub, "its resource directory is damaged: " + why);
  // SetResources relies on these two fields to know whether and where to write.
  stub.haveResources = true;
  stub.resourceSection = (uint16_t)found;
}

}  // namespace

StubImage LoadStub(const std::string &path) {
  StubImage stub;
  if (!path.empty()) {
    stub.origin = path;
    stub.bytes = ReadWholeFile(path);
  } else {
    stub.origin = "the built-in stub";
    if (EmbeddedStubSize == 0)
      Fail(kExitSystem,
           "no stub: this mksfx was built without sfx.exe (configure the host build with "
           "-DSFX_WIN32_BUILD=<win32 build folder>) and no --stub FILE was given");
    stub.bytes.assign(EmbeddedStub, EmbeddedStub + EmbeddedStubSize);
  }
  const Bytes &b = stub.bytes;
  // Offset 60 holds the position of the PE signature, so at least 64 bytes are needed to read it.
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') BadStub(stub, "not an executable");
  stub.peAt = GetU32(&b[60]);
  // 24 is the 4-byte signature plus the 20-byte file header; 96 bytes of the optional header must
  // fit for the fields read below.
  if ((uint64_t)stub.peAt + 24 + 96 > b.size() || memcmp(&b[stub.peAt], "PE\0\0", 4) != 0)
    BadStub(stub, "not a PE executable");
  stub.optionalAt = stub.peAt + 24;
  // NumberOfSections is at +6 and SizeOfOptionalHeader at +20 of the signature.
  stub.sectionCount = GetU16(&b[stub.peAt + 6]);
  uint16_t optionalSize = GetU16(&b[stub.peAt + 20]);
  if (GetU16(&b[stub.optionalAt]) != kPe32Magic || optionalSize < 96)
    BadStub(stub, "not a 32-bit (PE32) executable");
  // SectionAlignment is at 32, FileAlignment at 36 and SizeOfHeaders at 60 of the PE32 optional
  // header.
  stub.sectionAlignment = GetU32(&b[stub.optionalAt + 32]);
  stub.fileAlignment = GetU32(&b[stub.optionalAt + 36]);
  stub.entryPoint = GetU32(&b[stub.optionalAt + kOptionalEntryPointAt]);
  uint32_t sizeOfHeaders = GetU32(&b[stub.optionalAt + 60]);
  // AlignUp and the rounding down in AddArchiveSection need powers of two; file alignment is
  // capped at 64 KiB.
  if (!IsPowerOfTwo(stub.fileAlignment) || !IsPowerOfTwo(stub.sectionAlignment) ||
      stub.fileAlignment > 0x10000)
    BadStub(stub, "odd alignment values");
  // The table follows the optional header at the size the file header declares, whatever that size
  // is.
  stub.sectionTableAt = stub.optionalAt + optionalSize;
  uint64_t tableEnd = (uint64_t)stub.sectionTableAt + kSectionHeaderSize * stub.sectionCount;
  if (stub.sectionCount == 0 || tableEnd > b.size()) BadStub(stub, "damaged section table");

  // The image ends with the headers or the last section's raw data; the
  // first section's data bounds the room for another section header.
  uint64_t imageEnd = sizeOfHeaders;
  uint64_t firstData = sizeOfHeaders;
  for (uint16_t i = 0; i < stub.sectionCount; ++i) {
    const uint8_t *s = &b[stub.sectionTableAt + kSectionHeaderSize * i];
    if (memcmp(s, kArchiveSectionName, 8) == 0)
      BadStub(stub, "it already is a self-extractor (it has an archive section)");
    uint32_t rawSize = GetU32(s + 16), rawAt = GetU32(s + 20);
    // A section with no raw data neither ends the image nor bounds the room left in the headers.
    if (rawSize == 0) continue;
    if (rawAt < firstData) firstData = rawAt;
    if ((uint64_t)rawAt + rawSize > imageEnd) imageEnd = (uint64_t)rawAt + rawSize;
  }
  if (imageEnd > b.size()) BadStub(stub, "the file is truncated");
  // The file must end exactly at the image, so every byte appended later is the builder's.
  if (imageEnd < b.size())
    BadStub(stub,
            "data follows the image (a signed file, or one already made into a "
            "self-extractor?)");
  stub.imageEnd = (uint32_t)imageEnd;
  // The new header needs 40 zero bytes after the table and before the first section's data.
  // Example: a table ending at 0x1F8 with data at 0x400 has room; one ending at 0x3F0 does not.
  if (tableEnd + kSectionHeaderSize > firstData)
    BadStub(stub, "no room in its headers for one more section header");
  for (uint64_t i = tableEnd; i < tableEnd + kSectionHeaderSize; ++i)
    if (b[i] != 0) BadStub(stub, "no room in its headers for one more section header");

  uint32_t directoryCount = GetU32(&b[stub.optionalAt + kOptionalDirectoryCountAt]);
  // The resource entry is read only when the optional header is long enough and the directory
  // count covers index 2.
  if (optionalSize >= kOptionalResourceEntryAt + 8 && directoryCount > 2) {
    uint32_t resourceRva = GetU32(&b[stub.optionalAt + kOptionalResourceEntryAt]);
    if (resourceRva != 0) FindResources(stub, resourceRva);
  }

  // Exactly one configuration record, found by its marker.
  size_t found = 0;
  // The scan stops where a whole record would no longer fit after the marker; testing the first
  // byte skips most memcmp calls.
  for (size_t i = 0; i + sizeof(SfxConfigRecord) <= b.size(); ++i) {
    if (b[i] != kRecordMarker[0] || memcmp(&b[i], kRecordMarker, 8) != 0) continue;
    if (++found == 1) stub.recordAt = i;
  }
  if (found == 0) BadStub(stub, "no configuration record in it");
  if (found > 1) BadStub(stub, "its configuration record marker occurs more than once");
  SfxConfigRecord record;
  memcpy(&record, &b[stub.recordAt], sizeof record);
  // The builder fills these fields, so nonzero values mean the stub was used already.
  if (record.ZipOffset != 0 || record.Complete != 0)
    BadStub(stub, "its configuration record is already filled in");
  return stub;
}

void SetResources(StubImage &stub, const ResourceList &resources) {
  if (!stub.haveResources) {
    if (!resources.empty())
      BadStub(stub, "it has no resource section to carry the program's resources");
    return;
  }
  Bytes &b = stub.bytes;
  uint32_t rva = GetU32(SectionHeader(b, stub, stub.resourceSection) + kSectionVirtualAddressAt);
  uint32_t rawAt = GetU32(SectionHeader(b, stub, stub.resourceSection) + kSectionRawAt);
  Bytes section = WriteResourceSection(resources, rva);
  uint32_t size = (uint32_t)section.size();
  uint32_t rawSize = AlignUp(size, stub.fileAlignment);
  // Truncating at rawAt drops the old section, which was the file's last data. The new bytes go at
  // the same offset and RVA, followed by zero padding. Example: 0x1234 bytes with file alignment
  // 0x200 give a raw size of 0x1400.
  b.resize(rawAt);
  b.insert(b.end(), section.begin(), section.end());
  b.resize((size_t)rawAt + rawSize, 0);

  uint8_t *header = SectionHeader(b, stub, stub.resourceSection);
  SetU32(header + kSectionVirtualSizeAt, size);
  SetU32(header + kSectionRawSizeAt, rawSize);
  // This is the second field of the resource directory entry: its size.
  SetU32(&b[stub.optionalAt + kOptionalResourceEntryAt + 4], size);
  // The section is last in memory, so its end, rounded up to the section alignment, is the image's
  // end.
  SetU32(&b[stub.optionalAt + kOptionalSizeOfImageAt], AlignUp(rva + size, stub.sectionAlignment));
  RecountInitializedData(b, stub, stub.sectionCount);
  // The builder pads from imageEnd, so it must follow the new raw end.
  stub.imageEnd = rawAt + rawSize;
  stub.resources = resources;
}

void AddArchiveSection(Bytes &head, const StubImage &stub, uint32_t dataStart, uint32_t dataSize) {
  // A section's extent is its virtual size, or its raw size when the virtual size is 0.
  uint32_t virtualEnd = 0;
  for (uint16_t i = 0; i < stub.sectionCount; ++i) {
    const uint8_t *s = SectionHeader(head, stub, i);
    uint32_t virtualSize = GetU32(s + kSectionVirtualSizeAt) ? GetU32(s + kSectionVirtualSizeAt)
                                                             : GetU32(s + kSectionRawSizeAt);
    uint32_t end = GetU32(s + kSectionVirtualAddressAt) + virtualSize;
    if (end > virtualEnd) virtualEnd = end;
  }
  uint32_t virtualAt = AlignUp(virtualEnd, stub.sectionAlignment);
  uint32_t sizeOfImage = GetU32(&head[stub.optionalAt + kOptionalSizeOfImageAt]);
  // The new section never overlaps what SizeOfImage already claims.
  if (sizeOfImage > virtualAt) virtualAt = AlignUp(sizeOfImage, stub.sectionAlignment);

  // The raw size is a whole number of file alignment units inside the
  // file: bytes left over after it are data after the image, which every
  // reader of the program tolerates.  Only the small virtual size is
  // mapped, whatever the archive's size.  A section with no raw data has
  // no raw offset either.
  uint32_t rawSize = dataSize / stub.fileAlignment * stub.fileAlignment;
  // Index sectionCount is the spare slot LoadStub found zeroed inside the headers.
  uint8_t *s = SectionHeader(head, stub, stub.sectionCount);
  memset(s, 0, kSectionHeaderSize);
  memcpy(s, kArchiveSectionName, 8);
  SetU32(s + kSectionVirtualSizeAt, kArchiveSectionVirtualSize);
  SetU32(s + kSectionVirtualAddressAt, virtualAt);
  // Example: dataSize 0x12345 with file alignment 0x200 gives a raw size of 0x12200.
  SetU32(s + kSectionRawSizeAt, rawSize);
  SetU32(s + kSectionRawAt, rawSize ? dataStart : 0);
  SetU32(s + kSectionFlagsAt, kScnInitializedData | kScnMemRead);

  // NumberOfSections, at offset 6 of the signature.
  SetU16(&head[stub.peAt + 6], (uint16_t)(stub.sectionCount + 1));
  RecountInitializedData(head, stub, (uint16_t)(stub.sectionCount + 1));
  // SizeOfImage becomes the new section's address plus its 0x1000 virtual size, rounded up to the
  // section alignment.
  SetU32(&head[stub.optionalAt + kOptionalSizeOfImageAt],
         virtualAt + AlignUp(kArchiveSectionVirtualSize, stub.sectionAlignment));
  // The checksum would be stale; 0 says there is none.
  SetU32(&head[stub.optionalAt + kOptionalCheckSumAt], 0);
}

}  // namespace mksfx
