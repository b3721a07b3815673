// Windows resources as plain data, and the resource section's directory:
// reading the stub's and writing a self-extractor's.  Nothing here knows
// where the section lies in the program; stub_image places it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/common/mksfx.h"

namespace mksfx {

// Resource types by number.
const uint16_t kRtIcon = 3;
const uint16_t kRtGroupIcon = 14;
const uint16_t kRtVersion = 16;
const uint16_t kRtManifest = 24;

// US English, the language of the resources the builder makes.
const uint16_t kLanguageUsEnglish = 0x0409;

// A type or a name: a number, or a string when text is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string text;

  bool IsText() const { return !text.empty(); }
  bool operator==(const ResourceKey &o) const { return id == o.id && text == o.text; }
  // The directory's order: strings before numbers, strings by their
  // UTF-16 code units, numbers ascending.
  bool operator<(const ResourceKey &o) const {
    if (IsText() != o.IsText()) return IsText();
    return IsText() ? text < o.text : id < o.id;
  }
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  Bytes data;
};

typedef std::vector<Resource> ResourceList;

// Replaces every resource of type and name (in any language) with one.
void PutResource(ResourceList &list, const Resource &resource);
// The first resource of this type and name, or nullptr.
const Resource *FindResource(const ResourceList &list, uint16_t type, uint16_t name);
// The lowest number from 1 up that no resource of this type has.
uint16_t FreeResourceId(const ResourceList &list, uint16_t type);

// Reads a resource section whose first byte is mapped at rva: its
// directory's three levels (type, name, language), each leaf's data
// inside the section.  False, with why, when an offset, a count or a size
// points outside the section or the tree is not three levels deep.
bool ReadResourceSection(const Bytes &section, uint32_t rva, ResourceList *list, std::string *why);

// The section's bytes for these resources, to be mapped at rva: the three
// levels of directory tables, the data entries, the names, then every
// resource's data at an 8-byte boundary.  Entries are sorted as Windows
// searches them; time stamps are 0, so the same resources give the same
// bytes.
Bytes WriteResourceSection(const ResourceList &list, uint32_t rva);

}  // namespace mksfx
