// The builder's resource directory: what it writes reads back the way
// Windows searches it, and a stub's damaged directory is refused rather
// than followed outside the section.  Another program's manifest is read
// for its execution level, forward through the file.
#include <gtest/gtest.h>
#include <string.h>

#include "tools/mksfx/pe/program_manifest.h"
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

// A program of one section, its resources, as 32-bit (PE32) or 64-bit
// (PE32+) Windows builds it: the headers in the first 0x400 bytes, the
// resource section from there.
mksfx::Bytes Program(bool wide, const ResourceList &resources) {
  const uint32_t rva = 0x1000;
  mksfx::Bytes section = mksfx::WriteResourceSection(resources, rva);
  mksfx::Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  mksfx::SetU32(&b[60], 0x80);
  memcpy(&b[0x80], "PE\0\0", 4);
  mksfx::SetU16(&b[0x84], wide ? 0x8664 : 0x14C);
  mksfx::SetU16(&b[0x86], 1);
  uint16_t optionalSize = wide ? 240 : 224;
  mksfx::SetU16(&b[0x94], optionalSize);
  size_t optional = 0x98, directories = optional + (wide ? 112 : 96);
  mksfx::SetU16(&b[optional], wide ? 0x20B : 0x10B);
  mksfx::SetU32(&b[directories - 4], 16);
  mksfx::SetU32(&b[directories + 16], rva);
  mksfx::SetU32(&b[directories + 20], (uint32_t)section.size());
  size_t header = optional + optionalSize;
  memcpy(&b[header], ".rsrc\0\0\0", 8);
  mksfx::SetU32(&b[header + 8], (uint32_t)section.size());
  mksfx::SetU32(&b[header + 12], rva);
  mksfx::SetU32(&b[header + 16], (uint32_t)(section.size() + 511) / 512 * 512);
  mksfx::SetU32(&b[header + 20], 0x400);
  b.insert(b.end(), section.begin(), section.end());
  b.resize(0x400 + (section.size() + 511) / 512 * 512, 0);
  return b;
}

std::string Manifest(const std::string &trust) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>" +
         trust + "</requestedPrivileges></security></trustInfo>\n</assembly>\n";
}

std::string Utf16WithMark(const std::string &text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string(1, c) + '\0';
  return wide;
}

// The level a program's manifest asks for, read only forward through the
// file (as a compressed entry is decoded), whatever the format's width,
// with comments and other levels around; anything out of place is no level.
TEST(MksfxResources, ProgramManifestsGiveTheirExecutionLevel) {
  const std::string admin = "<requestedExecutionLevel level=\"requireAdministrator\"/>";
  struct Case {
    const char *what;
    bool wide;
    ResourceList resources;
    size_t cut;  // the file's size, when not all of it
    const char *level;
  } cases[] = {
      {"32-bit", false, {Make(24, u"", 1, u"", 0x409, Manifest(admin))}, 0, "requireAdministrator"},
      {"64-bit",
       true,
       {Make(24, u"", 1, u"", 0,
             Manifest("<requestedExecutionLevel uiAccess='false' level='highestAvailable'/>"))},
       0,
       "highestAvailable"},
      {"beside an icon and the version",
       false,
       {Make(3, u"", 1, u"", 0x409, std::string(3000, 'i')),
        Make(24, u"", 1, u"", 0x409, Manifest(admin)), Make(16, u"", 1, u"", 0x409, "version")},
       0,
       "requireAdministrator"},
      {"with a prefix",
       false,
       {Make(24, u"", 1, u"", 0x409,
             Manifest("<v3:requestedExecutionLevel level=\"requireAdministrator\"/>"))},
       0,
       "requireAdministrator"},
      {"the other levels in a comment",
       false,
       {Make(24, u"", 1, u"", 0x409,
             Manifest("<!-- " + admin +
                      " <requestedExecutionLevel level=\"highestAvailable\"/> -->"
                      "<requestedExecutionLevel level=\"asInvoker\"/>"))},
       0,
       "asInvoker"},
      {"UTF-16",
       false,
       {Make(24, u"", 1, u"", 0x409, Utf16WithMark(Manifest(admin)))},
       0,
       "requireAdministrator"},
      {"a library's manifest (2) only",
       false,
       {Make(24, u"", 2, u"", 0x409, Manifest(admin))},
       0,
       ""},
      {"two levels", false, {Make(24, u"", 1, u"", 0x409, Manifest(admin + admin))}, 0, ""},
      {"no level", false, {Make(24, u"", 1, u"", 0x409, Manifest(""))}, 0, ""},
      {"no manifest", false, {Make(16, u"", 1, u"", 0x409, "version")}, 0, ""},
      {"cut in the directory", false, {Make(24, u"", 1, u"", 0x409, Manifest(admin))}, 0x420, ""},
      {"cut in the manifest", false, {Make(24, u"", 1, u"", 0x409, Manifest(admin))}, 0x500, ""},
      {"cut in the headers", false, {Make(24, u"", 1, u"", 0x409, Manifest(admin))}, 0x100, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mksfx::Bytes file = Program(c.wide, c.resources);
    if (c.cut) file.resize(c.cut);
    uint64_t end = 0;
    std::string level =
        mksfx::ProgramExecutionLevel([&](uint64_t at, uint8_t *buffer, size_t count) {
          EXPECT_LE(end, at) << "read back";
          size_t got = at < file.size() ? std::min<size_t>(count, file.size() - at) : 0;
          if (got) memcpy(buffer, &file[at], got);
          end = at + got;
          return got;
        });
    EXPECT_EQ(c.level, level);
  }
  // A file that is no program.
  mksfx::Bytes text(4096, 'x');
  EXPECT_EQ("", mksfx::ProgramExecutionLevel([&](uint64_t at, uint8_t *buffer, size_t count) {
              size_t got = at < text.size() ? std::min<size_t>(count, text.size() - at) : 0;
              if (got) memcpy(buffer, &text[at], got);
              return got;
            }));
}

}  // namespace
