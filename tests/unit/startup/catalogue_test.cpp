/*
 * Checks the message catalogue and dialog templates decoded at start-up. Each fixture test loads
 * the catalogue in SetUp and releases it in TearDown, then reads texts by index through
 * MessageText. Dialog templates stored as catalogue entries are walked by Parse, which reads the
 * in-memory layout: a header, then menu, class, caption and font, then 4-byte-aligned items.
 * DecodeResource is checked to repeat its output exactly and to stop at the block size it is
 * given.
 */
#include "base/catalogue.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/text.h"
#include "extract/output_sink.h"
#include "platform/host/host_backend.h"
#include "startup/load_catalogue.h"
#include "tests/unit/test_support.h"

// These are declared outside the anonymous namespace so that they name data defined in another
// translation unit.
extern const unsigned kPlainCatalogueSize;
extern const unsigned char PlainCatalogue[];
extern const unsigned kPasswordTemplateSize;
extern const unsigned char PlainPasswordTemplate[];

namespace {

// The fields of an in-memory dialog template (standard layout) that the
// dialogs rely on.
struct Control {
  uint32_t style;
  int id;
  std::string cls, text;
};
struct Template {
  uint32_t style;
  int x, y, cx, cy;
  std::string caption, face;
  int points;
  std::vector<Control> controls;
};

// Rounds p up to the next 4-byte boundary counted from start. For example, an offset of 37 becomes
// 40, while 40 stays 40.
const uint8_t *AlignTo4(const uint8_t *start, const uint8_t *p) {
  return start + ((p - start + 3) & ~3);
}

// Reads a zero-terminated UTF-16 string two bytes at a time, keeping the low byte of each unit and
// putting '?' for any unit with a high byte set. It then steps p past the terminator.
std::string Wide(const uint8_t *&p) {
  std::string s;
  for (; p[0] || p[1]; p += 2) s += p[1] ? '?' : (char)p[0];
  p += 2;
  return s;
}

// A class or menu field: 0xFFFF and an ordinal, or a string.
std::string NameOrAtom(const uint8_t *&p) {
  // Ordinals 0x80, 0x81 and 0x82 map to class names and any other ordinal reads as "?". A string,
  // such as "meter", is returned as it stands.
  if (p[0] == 0xFF && p[1] == 0xFF) {
    int atom = p[2] | p[3] << 8;
    p += 4;
    return atom == 0x80 ? "button" : atom == 0x81 ? "edit" : atom == 0x82 ? "static" : "?";
  }
  return Wide(p);
}

Template Parse(const uint8_t *start) {
  Template t;
  const uint8_t *p = start;
  t.style = ReadU32(p);
  // Offset 4, the extended style, is skipped. The item count is the 16-bit word at offset 8, and
  // the four coordinates follow as signed 16-bit values.
  int count = ReadU16(p + 8);
  t.x = (int16_t)ReadU16(p + 10);
  t.y = (int16_t)ReadU16(p + 12);
  t.cx = (int16_t)ReadU16(p + 14);
  t.cy = (int16_t)ReadU16(p + 16);
  p += 18;
  EXPECT_EQ("", NameOrAtom(p));  // no menu
  EXPECT_EQ("", NameOrAtom(p));  // default class
  t.caption = Wide(p);
  // The point size and face are read unconditionally, so any template parsed here must carry the
  // font fields.
  t.points = ReadU16(p);
  p += 2;
  t.face = Wide(p);
  for (int i = 0; i < count; ++i) {
    // Alignment is measured from start, so start must be the template's first byte.
    p = AlignTo4(start, p);
    Control c;
    c.style = ReadU32(p);
    // The id sits at offset 16, after the style, the extended style and four 16-bit coordinates.
    // The 18-byte item header is then skipped.
    c.id = ReadU16(p + 16);
    p += 18;
    c.cls = NameOrAtom(p);
    c.text = Wide(p);
    EXPECT_EQ(0, ReadU16(p));  // no creation data
    p += 2;
    t.controls.push_back(c);
  }
  return t;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
  }
  void TearDown() override { ReleaseCatalogue(); }
};

TEST_F(CatalogueTest, TextsByIndex) {
  EXPECT_STREQ("this self-extractor file", MessageText(MSG_THIS_FILE));
  EXPECT_STREQ("AUTO", MessageText(MSG_AUTO));
  EXPECT_STREQ("NOAUTO", MessageText(MSG_NOAUTO));
  EXPECT_STREQ("\\TEMP", MessageText(18));
  EXPECT_STREQ("Error changing to \"Unzip To\" folder", MessageText(MSG_CHDIR_ERROR));
  EXPECT_STREQ(
      "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
      "transfer error.",
      MessageText(MSG_BAD_CRC));
  EXPECT_STREQ(
      "ZIP damaged: file %s: its data is damaged or has been changed.  Possible cause: file "
      "transfer error.",
      MessageText(MSG_DAMAGED_DATA));
  // Our own texts name this project's builder and nothing else.
  for (int own : {27, 40, 43, 44}) {
    std::string text = MessageText(own);
    EXPECT_NE(std::string::npos, text.find("Quarvo")) << own;
    EXPECT_EQ(std::string::npos, text.find("http")) << own;
  }
  // Everything after the decoded catalogue is zero.
  for (unsigned i = kPlainCatalogueSize; i < kCatalogueBlockSize; ++i)
    ASSERT_EQ(0, Catalogue[i]) << i;
}

TEST_F(CatalogueTest, MainDialogTemplate) {
  Template t = Parse((const uint8_t *)MessageText(MSG_MAIN_DIALOG));
  EXPECT_EQ(0x90C800C4u, t.style);
  EXPECT_EQ(std::vector<int>({94, 23, 230, 114}), std::vector<int>({t.x, t.y, t.cx, t.cy}));
  EXPECT_EQ("", t.caption);
  EXPECT_EQ(8, t.points);
  EXPECT_EQ("MS Sans Serif", t.face);
  std::vector<int> ids;
  for (const Control &c : t.controls) {
    ids.push_back(c.id);
    EXPECT_EQ(0x50000000u, c.style & 0x50000000u) << c.id;
  }
  EXPECT_EQ(std::vector<int>({101, 105, 106, 115, 102, 111, 1, 113, 2, 112, 104, 103, 109, 201}),
            ids);
  // The indices below are positions in the id order checked above, so reordering the template
  // moves them.
  EXPECT_EQ("Unzip to &folder: ", t.controls[1].text);
  EXPECT_EQ("edit", t.controls[2].cls);
  EXPECT_EQ("Run &Quarvo", t.controls[7].text);
  EXPECT_EQ("meter", t.controls[13].cls);
  EXPECT_EQ(0x50800000u, t.controls[13].style);
}

// The progress window: the main dialog's style and font, so that it grows
// with the font as the main dialog does, and only the meter and Cancel.
TEST_F(CatalogueTest, ProgressWindowTemplate) {
  Template main = Parse((const uint8_t *)MessageText(MSG_MAIN_DIALOG));
  Template t = Parse((const uint8_t *)MessageText(MSG_PROGRESS_DIALOG));
  EXPECT_EQ(main.style, t.style);
  EXPECT_EQ(main.points, t.points);
  EXPECT_EQ(main.face, t.face);
  EXPECT_EQ("", t.caption);  // the title is set as the main dialog's is
  ASSERT_EQ(2u, t.controls.size());
  EXPECT_EQ(IDC_METER, t.controls[0].id);
  EXPECT_EQ("meter", t.controls[0].cls);
  // The meter must have the same style as control 13, the main dialog's meter.
  EXPECT_EQ(main.controls[13].style, t.controls[0].style);
  EXPECT_EQ(IDCANCEL, t.controls[1].id);
  EXPECT_EQ("button", t.controls[1].cls);
  EXPECT_EQ("Cancel", t.controls[1].text);
  EXPECT_EQ(0x50010001u, t.controls[1].style);  // the default push button, visible
}

TEST(PasswordTemplate, Fields) {
  Template t = Parse(PlainPasswordTemplate);
  EXPECT_EQ(406u, kPasswordTemplateSize);
  EXPECT_EQ("Quarvo Self-Extractor - Password", t.caption);
  ASSERT_EQ(4u, t.controls.size());
  EXPECT_EQ("This self-extracting Zip file is password protected.\n\nPlease type the &password:",
            t.controls[0].text);
  EXPECT_EQ(402, t.controls[1].id);
  EXPECT_EQ(0x508100A0u, t.controls[1].style);
  EXPECT_EQ("Cancel", t.controls[3].text);
}

}  // namespace

extern const unsigned kCompressedPasswordTemplateSize;
extern const unsigned char CompressedPasswordTemplate[];
extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];

namespace {

TEST(DecodeResource, PasswordTemplateTwiceGivesTheSameBytes) {
  for (int round = 0; round < 2; ++round) {
    // Each round decodes into a fresh zero-filled 600-byte buffer. Any state kept between calls
    // would show up as differing bytes, or as writes past the template's 406 bytes.
    std::vector<uint8_t> work(600, 0);
    DecodeResource(CompressedPasswordTemplate, kCompressedPasswordTemplateSize, work.data(),
                   (uint32_t)work.size());
    EXPECT_EQ(0, memcmp(work.data(), PlainPasswordTemplate, kPasswordTemplateSize)) << round;
    for (size_t i = kPasswordTemplateSize; i < work.size(); ++i) ASSERT_EQ(0, work[i]);
  }
}

TEST(DecodeResource, NeverWritesPastTheBlock) {
  // The catalogue into a block far too small: the rest is dropped.
  std::vector<uint8_t> block(100 + 16, 0xEE);
  DecodeResource(CompressedCatalogue, kCompressedCatalogueSize, block.data(), 100);
  for (size_t i = 100; i < block.size(); ++i) ASSERT_EQ(0xEE, block[i]) << i;
  EXPECT_EQ(0, memcmp(block.data(), PlainCatalogue, 100));
}

}  // namespace
