// The builder's resource directory: what it writes reads back the way
// Windows searches it, and a stub's damaged directory is refused rather
// than followed outside the section.
#include <gtest/gtest.h>
#include <string.h>

#include "tools/mksfx/pe/resources.h"

namespace {

using mksfx::Resource;
using mksfx::ResourceList;

const uint32_t kRva = 0x17000;

Resource Make(uint16_t type, const std::u16string &typeText, uint16_t name,
              const std::u16string &nameText, uint16_t language, const std::string &data) {
  Resource r;
  r.type.id = type;
  r.type.text = typeText;
  r.name.id = name;
  r.name.text = nameText;
  r.language = language;
  r.data.assign(data.begin(), data.end());
  return r;
}

uint16_t U16(const mksfx::Bytes &b, size_t at) { return mksfx::GetU16(&b[at]); }
uint32_t U32(const mksfx::Bytes &b, size_t at) { return mksfx::GetU32(&b[at]); }

// Given out of order: two numbered types, one named; two names under
// type 3, one of them a string; two languages under one name.
ResourceList Sample() {
  return {
      Make(24, u"", 1, u"", 0x409, "<assembly/>"),
      Make(3, u"", 2, u"", 0x409, "second icon"),
      Make(0, u"DATA", 7, u"", 0x407, "named type"),
      Make(3, u"", 1, u"", 0x409, "first icon, English"),
      Make(3, u"", 1, u"", 0x407, "first icon, German"),
      Make(3, u"", 0, u"LOGO", 0, "named icon"),
  };
}

TEST(MksfxResources, WrittenInTheOrderWindowsSearchesAndReadBack) {
  ResourceList list = Sample();
  mksfx::Bytes section = mksfx::WriteResourceSection(list, kRva);

  // The root: one named type, then the numbered ones ascending.
  EXPECT_EQ(1, U16(section, 12));
  EXPECT_EQ(2, U16(section, 14));
  uint32_t named = U32(section, 16);
  ASSERT_TRUE(named & 0x80000000u);
  uint32_t text = named & 0x7FFFFFFF;
  EXPECT_EQ(4, U16(section, text));
  EXPECT_EQ('D', U16(section, text + 2));
  EXPECT_EQ(3u, U32(section, 24));
  EXPECT_EQ(24u, U32(section, 32));
  // Type 3's names: the string first, then 1 and 2; under 1 the
  // languages ascending.
  uint32_t icons = U32(section, 28) & 0x7FFFFFFF;
  EXPECT_EQ(1, U16(section, icons + 12));
  EXPECT_EQ(2, U16(section, icons + 14));
  EXPECT_EQ(1u, U32(section, icons + 24));
  EXPECT_EQ(2u, U32(section, icons + 32));
  uint32_t languages = U32(section, icons + 28) & 0x7FFFFFFF;
  EXPECT_EQ(0x407u, U32(section, languages + 16));
  EXPECT_EQ(0x409u, U32(section, languages + 24));
  // Every leaf's data at an 8-byte boundary of the section, given as an
  // RVA, with its size; time stamps all 0.
  uint32_t leaf = U32(section, languages + 20);
  uint32_t dataRva = U32(section, leaf);
  EXPECT_EQ(0u, (dataRva - kRva) % 8);
  EXPECT_EQ(0, memcmp(&section[dataRva - kRva], "first icon, German", 18));
  EXPECT_EQ(18u, U32(section, leaf + 4));
  EXPECT_EQ(0u, U32(section, 4));

  ResourceList read;
  std::string why;
  ASSERT_TRUE(mksfx::ReadResourceSection(section, kRva, &read, &why)) << why;
  ASSERT_EQ(list.size(), read.size());
  for (const Resource &r : list) {
    bool found = false;
    for (const Resource &s : read)
      found |= s.type == r.type && s.name == r.name && s.language == r.language && s.data == r.data;
    EXPECT_TRUE(found) << std::string(r.data.begin(), r.data.end());
  }
  // Written again, the same bytes.
  EXPECT_EQ(section, mksfx::WriteResourceSection(read, kRva));
}

TEST(MksfxResources, DamagedDirectoriesAreRefused) {
  mksfx::Bytes good = mksfx::WriteResourceSection({Make(24, u"", 1, u"", 0x409, "<a/>")}, kRva);
  // The layout of that section: root table and entry (0, 16), the name
  // table and entry (24, 40), the language table and entry (48, 64), the
  // data entry (72), the data (88).
  ASSERT_EQ(0x80000018u, U32(good, 20));
  ASSERT_EQ(0x80000030u, U32(good, 44));
  ASSERT_EQ(72u, U32(good, 68));
  ASSERT_EQ(kRva + 88, U32(good, 72));
  struct Case {
    const char *what;
    size_t at;  // the 32-bit field to set; SIZE_MAX: cut the section there instead
    uint32_t value;
    const char *message;
  } cases[] = {
      {"cut inside the root table", SIZE_MAX, 10, "outside the section"},
      {"cut inside the data", SIZE_MAX, 90, "data lies outside"},
      {"too many root entries", 12, 0x00FF0000, "entries run past"},
      {"a subtable past the end", 20, 0x80001000, "outside the section"},
      {"a name table that is the root", 20, 0x80000000, "reached twice"},
      {"a leaf one level early", 44, 72, "three levels"},
      {"a table at the third level", 68, 0x80000000, "three levels"},
      {"a name string past the end", 16, 0x80000F00, "name"},
      {"a number over 65535", 16, 0x10000, "over 65535"},
      {"data before the section", 72, kRva - 8, "data lies outside"},
      {"data past the section", 76, 0xFFFFFFF0, "data lies outside"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mksfx::Bytes bad = good;
    if (c.at == SIZE_MAX)
      bad.resize(c.value);
    else
      mksfx::SetU32(&bad[c.at], c.value);
    ResourceList read;
    std::string why;
    EXPECT_FALSE(mksfx::ReadResourceSection(bad, kRva, &read, &why));
    EXPECT_NE(std::string::npos, why.find(c.message)) << why;
  }
}

}  // namespace
