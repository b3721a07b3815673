#include "tools/mksfx/pe/program_manifest.h"

#include <string.h>

#include <algorithm>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/pe/manifest.h"
#include "tools/mksfx/pe/resources.h"

namespace mksfx {

namespace {

// What is read: the headers from the file's first bytes, the resource
// directory from the first bytes where it starts (its tables lead its
// data), and a manifest of a sensible size.
const size_t kHeadersMax = 64 * 1024;
const size_t kDirectoryMax = 256 * 1024;
const uint32_t kManifestMax = 64 * 1024;

const uint16_t kPe32Magic = 0x10B;
const uint16_t kPe32PlusMagic = 0x20B;
const uint32_t kSectionHeaderSize = 40;
const uint32_t kSubdirectory = 0x80000000;
const uint16_t kManifestId = 1;  // the one Windows reads for a program

// The file's bytes from at, as many of count as there are: those among
// the first ones read (head) from there, the rest read on.
Bytes ReadOn(const ForwardRead &read, const Bytes &head, uint64_t at, size_t count) {
  Bytes b;
  if (at < head.size())
    b.assign(head.begin() + at, head.begin() + std::min<uint64_t>(head.size(), at + count));
  if (b.size() == count) return b;
  size_t got = b.size();
  b.resize(count);
  for (size_t n; got < count && (n = read(at + got, &b[got], count - got)) > 0;) got += n;
  b.resize(got);
  return b;
}

bool Fits(const Bytes &b, uint64_t at, uint64_t count) {
  return at <= b.size() && count <= b.size() - at;
}

// The field of the entry of the directory table at table whose id is id
// (any numbered entry when id is 0): a data entry's offset, or a table's
// with kSubdirectory; 0 when there is none.
uint32_t EntryOf(const Bytes &dir, uint32_t table, uint16_t id) {
  if (!Fits(dir, table, 16)) return 0;
  uint32_t count = (uint32_t)GetU16(&dir[table + 12]) + GetU16(&dir[table + 14]);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = (uint64_t)table + 16 + 8 * i;
    if (!Fits(dir, entry, 8)) return 0;
    uint32_t key = GetU32(&dir[entry]);
    if (key & kSubdirectory) continue;  // a named entry
    if (id == 0 || key == id) return GetU32(&dir[entry + 4]);
  }
  return 0;
}

}  // namespace

std::string ProgramExecutionLevel(const ForwardRead &read) {
  Bytes head = ReadOn(read, Bytes(), 0, kHeadersMax);
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return "";
  uint32_t peAt = GetU32(&head[60]);
  if (!Fits(head, peAt, 24 + 2) || memcmp(&head[peAt], "PE\0\0", 4) != 0) return "";
  uint32_t sections = GetU16(&head[peAt + 6]);
  uint32_t optionalAt = peAt + 24, optionalSize = GetU16(&head[peAt + 20]);
  uint16_t magic = GetU16(&head[optionalAt]);
  // The data directories follow the fields of the format's width.
  uint32_t directoriesAt = magic == kPe32Magic ? 96 : magic == kPe32PlusMagic ? 112 : 0;
  if (directoriesAt == 0 || optionalSize < directoriesAt + 3 * 8 ||
      !Fits(head, optionalAt, optionalSize) || GetU32(&head[optionalAt + directoriesAt - 4]) < 3)
    return "";
  uint32_t rva = GetU32(&head[optionalAt + directoriesAt + 2 * 8]);
  uint64_t tableAt = (uint64_t)optionalAt + optionalSize;
  if (rva == 0 || !Fits(head, tableAt, (uint64_t)kSectionHeaderSize * sections)) return "";

  // The section that holds the directory in the file.
  uint32_t base = 0, rawAt = 0, rawSize = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t *s = &head[tableAt + kSectionHeaderSize * i];
    uint32_t va = GetU32(s + 12), size = GetU32(s + 16);
    if (rva >= va && rva - va < size) base = va, rawSize = size, rawAt = GetU32(s + 20);
  }
  if (rawSize == 0) return "";
  uint64_t dirAt = (uint64_t)rawAt + (rva - base);
  Bytes dir =
      ReadOn(read, head, dirAt, (size_t)std::min<uint64_t>(kDirectoryMax, rawSize - (rva - base)));

  uint32_t names = EntryOf(dir, 0, kRtManifest);
  if (!(names & kSubdirectory)) return "";
  uint32_t languages = EntryOf(dir, names & ~kSubdirectory, kManifestId);
  if (!(languages & kSubdirectory)) return "";
  uint32_t data = EntryOf(dir, languages & ~kSubdirectory, 0);
  if (data == 0 || (data & kSubdirectory) || !Fits(dir, data, 16)) return "";
  uint32_t dataRva = GetU32(&dir[data]), size = GetU32(&dir[data + 4]);
  if (dataRva < base || size > kManifestMax || dataRva - base > rawSize ||
      size > rawSize - (dataRva - base))
    return "";
  uint64_t manifestAt = (uint64_t)rawAt + (dataRva - base);
  // Read past the directory, or inside it or the headers (a small file's
  // may hold them all); never back from there.
  Bytes manifest;
  if (manifestAt >= dirAt && Fits(dir, manifestAt - dirAt, size))
    manifest.assign(dir.begin() + (manifestAt - dirAt), dir.begin() + (manifestAt - dirAt) + size);
  else if (manifestAt >= dirAt + dir.size() || manifestAt + size <= head.size())
    manifest = ReadOn(read, head, manifestAt, size);
  if (manifest.size() != size) return "";
  return ExecutionLevelOf(std::string(manifest.begin(), manifest.end()));
}

}  // namespace mksfx
