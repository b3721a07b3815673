#include "tools/mksfx/pe/resources.h"

#include <algorithm>
#include <map>
#include <set>

namespace mksfx {

// Format notes.  A resource directory is a tree of tables three levels
// deep: types, then names within a type, then languages within a name.
// A table is 16 bytes (characteristics, time stamp, version, then the
// counts of string-keyed and number-keyed entries) followed by its
// entries, string-keyed first.  An entry is 8 bytes: its key (a number,
// or with the top bit set the offset of a string: a 16-bit length and as
// many UTF-16 code units) and its target (with the top bit set the offset
// of a deeper table, else of a data entry).  Offsets count from the
// section's start; a data entry (16 bytes) gives its data's address as an
// RVA, its size and code page.
namespace {

const uint32_t kTableSize = 16;
const uint32_t kEntrySize = 8;
const uint32_t kDataEntrySize = 16;
const uint32_t kHighBit = 0x80000000u;
const uint32_t kDataAlignment = 8;
const int kLevels = 3;  // type, name, language

class Reader {
 public:
  Reader(const Bytes &section, uint32_t rva, ResourceList *list)
      : s_(section), rva_(rva), list_(list) {}

  bool Table(uint32_t at, int level, Resource &path) {
    if (!Fits(at, kTableSize)) return Bad("a directory table lies outside the section");
    if (!visited_.insert(at).second) return Bad("a directory table is reached twice");
    uint32_t count = (uint32_t)GetU16(&s_[at + 12]) + GetU16(&s_[at + 14]);
    if (!Fits(at + kTableSize, (uint64_t)count * kEntrySize))
      return Bad("a directory table's entries run past the section");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *e = &s_[at + kTableSize + i * kEntrySize];
      uint32_t key = GetU32(e), target = GetU32(e + 4);
      ResourceKey k;
      if (key & kHighBit) {
        if (!String(key & ~kHighBit, &k.text)) return false;
      } else if (key > 0xFFFF) {
        return Bad("a resource number over 65535");
      } else {
        k.id = (uint16_t)key;
      }
      bool deeper = (target & kHighBit) != 0;
      if (deeper != (level + 1 < kLevels)) return Bad("the directory is not three levels deep");
      if (level == 0) path.type = k;
      if (level == 1) path.name = k;
      if (level == 2) {
        if (k.IsText()) return Bad("a language given by a string");
        path.language = k.id;
        if (!Leaf(target, path)) return false;
      } else if (!Table(target & ~kHighBit, level + 1, path)) {
        return false;
      }
    }
    return true;
  }

  std::string why;

 private:
  bool Fits(uint64_t at, uint64_t count) const {
    return at <= s_.size() && count <= s_.size() - at;
  }
  bool Bad(const char *what) {
    why = what;
    return false;
  }

  bool String(uint32_t at, std::u16string *text) {
    if (!Fits(at, 2)) return Bad("a resource name lies outside the section");
    uint16_t length = GetU16(&s_[at]);
    if (length == 0 || !Fits(at + 2, 2u * length))
      return Bad("a resource name is empty or runs past the section");
    for (uint16_t i = 0; i < length; ++i) text->push_back((char16_t)GetU16(&s_[at + 2 + 2 * i]));
    return true;
  }

  bool Leaf(uint32_t at, Resource &path) {
    if (!Fits(at, kDataEntrySize)) return Bad("a data entry lies outside the section");
    uint32_t dataRva = GetU32(&s_[at]), size = GetU32(&s_[at + 4]);
    if (dataRva < rva_ || !Fits(dataRva - rva_, size))
      return Bad("a resource's data lies outside the section");
    path.codePage = GetU32(&s_[at + 8]);
    path.data.assign(s_.begin() + (dataRva - rva_), s_.begin() + (dataRva - rva_) + size);
    list_->push_back(path);
    return true;
  }

  const Bytes &s_;
  uint32_t rva_;
  ResourceList *list_;
  std::set<uint32_t> visited_;
};

// The tree the writer lays out: types, names, languages, all sorted.
typedef std::map<uint16_t, const Resource *> Languages;
typedef std::map<ResourceKey, Languages> Names;
typedef std::map<ResourceKey, Names> Types;

uint32_t TableBytes(size_t entries) { return kTableSize + kEntrySize * (uint32_t)entries; }

void PutTable(Bytes &out, uint32_t at, uint16_t named, uint16_t numbered) {
  // Characteristics, time stamp and version stay 0.
  SetU16(&out[at + 12], named);
  SetU16(&out[at + 14], numbered);
}

template <typename Map>
uint16_t CountNamed(const Map &map) {
  uint16_t n = 0;
  for (const auto &item : map) n += item.first.IsText() ? 1 : 0;
  return n;
}

}  // namespace

void PutResource(ResourceList &list, const Resource &resource) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Resource &r) {
                              return r.type == resource.type && r.name == resource.name;
                            }),
             list.end());
  list.push_back(resource);
}

const Resource *FindResource(const ResourceList &list, uint16_t type, uint16_t name) {
  for (const Resource &r : list)
    if (!r.type.IsText() && r.type.id == type && !r.name.IsText() && r.name.id == name) return &r;
  return nullptr;
}

uint16_t FreeResourceId(const ResourceList &list, uint16_t type) {
  std::set<uint16_t> used;
  for (const Resource &r : list)
    if (!r.type.IsText() && r.type.id == type && !r.name.IsText()) used.insert(r.name.id);
  uint16_t id = 1;
  while (used.count(id)) ++id;
  return id;
}

bool ReadResourceSection(const Bytes &section, uint32_t rva, ResourceList *list, std::string *why) {
  Reader reader(section, rva, list);
  Resource path;
  if (reader.Table(0, 0, path)) return true;
  *why = reader.why;
  return false;
}

Bytes WriteResourceSection(const ResourceList &list, uint32_t rva) {
  Types types;
  for (const Resource &r : list) types[r.type][r.name][r.language] = &r;

  // Where everything goes: the tables level by level, then the data
  // entries, then the strings, then the data.
  uint32_t size = TableBytes(types.size());
  std::vector<uint32_t> nameTables, languageTables;
  for (const auto &type : types) {
    nameTables.push_back(size);
    size += TableBytes(type.second.size());
  }
  for (const auto &type : types)
    for (const auto &name : type.second) {
      languageTables.push_back(size);
      size += TableBytes(name.second.size());
    }
  uint32_t dataEntries = size;
  for (const auto &type : types)
    for (const auto &name : type.second) size += kDataEntrySize * (uint32_t)name.second.size();
  std::map<std::u16string, uint32_t> strings;
  for (const auto &type : types) {
    strings[type.first.text];
    for (const auto &name : type.second) strings[name.first.text];
  }
  strings.erase(std::u16string());
  for (auto &s : strings) {
    s.second = size;
    size += 2 + 2 * (uint32_t)s.first.size();
  }
  Bytes out(size, 0);
  auto keyOf = [&](const ResourceKey &k) { return k.IsText() ? kHighBit | strings[k.text] : k.id; };
  for (const auto &s : strings) {
    SetU16(&out[s.second], (uint16_t)s.first.size());
    for (size_t i = 0; i < s.first.size(); ++i)
      SetU16(&out[s.second + 2 + 2 * i], (uint16_t)s.first[i]);
  }

  PutTable(out, 0, CountNamed(types), (uint16_t)(types.size() - CountNamed(types)));
  size_t typeIndex = 0, nameIndex = 0, leaf = 0;
  for (const auto &type : types) {
    uint32_t entry = TableBytes(typeIndex);
    SetU32(&out[entry], keyOf(type.first));
    SetU32(&out[entry + 4], kHighBit | nameTables[typeIndex]);
    uint32_t table = nameTables[typeIndex++];
    const Names &names = type.second;
    PutTable(out, table, CountNamed(names), (uint16_t)(names.size() - CountNamed(names)));
    size_t n = 0;
    for (const auto &name : names) {
      uint32_t nameEntry = table + TableBytes(n++);
      SetU32(&out[nameEntry], keyOf(name.first));
      SetU32(&out[nameEntry + 4], kHighBit | languageTables[nameIndex]);
      uint32_t languageTable = languageTables[nameIndex++];
      PutTable(out, languageTable, 0, (uint16_t)name.second.size());
      size_t l = 0;
      for (const auto &language : name.second) {
        uint32_t languageEntry = languageTable + TableBytes(l++);
        SetU32(&out[languageEntry], language.first);
        uint32_t dataEntry = dataEntries + kDataEntrySize * (uint32_t)leaf++;
        SetU32(&out[languageEntry + 4], dataEntry);
        const Resource &r = *language.second;
        out.resize(AlignUp((uint32_t)out.size(), kDataAlignment), 0);
        SetU32(&out[dataEntry], rva + (uint32_t)out.size());
        SetU32(&out[dataEntry + 4], (uint32_t)r.data.size());
        SetU32(&out[dataEntry + 8], r.codePage);
        out.insert(out.end(), r.data.begin(), r.data.end());
      }
    }
  }
  return out;
}

}  // namespace mksfx
