/*
 * Tests the meter window class: its registration, its two-part drawing of a bar split at position
 * over range, the text naming the current entry, and the font made for each paint. Each test
 * builds a meter through MakeMeter and sets range and position with the MTR messages. It then
 * reads back the text outputs the host backend recorded from one synchronous repaint.
 */
#include "ui/meter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/catalogue.h"
#include "base/dialog_ids.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/zip_records.h"
#include "platform/gdi32.h"
#include "platform/host/host_backend.h"
#include "platform/user32.h"
#include "startup/load_catalogue.h"

namespace {

// The font the host's device context starts with; a paint must leave it selected again.
const HGDIOBJ kContextFont = (HGDIOBJ)(uintptr_t)0x7000;
// Expected colour values for the two highlight system colours, compared with the background and
// foreground each output set.
const COLORREF kHighlight = 0x00100000u + COLOR_HIGHLIGHT;
const COLORREF kHighlightText = 0x00100000u + COLOR_HIGHLIGHTTEXT;

class Meter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    LoadCatalogue();
    // An empty entry name, so the text starts as the bare prefix.
    CurrentEntryName[0] = 0;
  }
  void TearDown() override { ReleaseCatalogue(); }

  // A meter of the given client size, created as the dialog manager does.
  HWND MakeMeter(LONG width, LONG height) {
    // 201 is only a child id under a throwaway parent window.
    HWND meter = HostCreateWindow(HostCreateWindow(), 201, MeterWndProc);
    HostWindowOf(meter).clientRect = {0, 0, width, height};
    SendMessageA(meter, WM_CREATE, 0, 0);
    return meter;
  }

  // The text outputs of the meter's last paint.
  std::vector<HostTextOut> Paint(HWND meter) {
    Host.textOuts.clear();
    // Invalidating and then updating forces one synchronous paint, so textOuts holds only that
    // paint's outputs.
    InvalidateRect(meter, nullptr, 0);
    UpdateWindow(meter);
    return Host.textOuts;
  }
};

bool SameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Meter, ClassIsRegisteredForThePaintHandlerToCoverEverything) {
  ASSERT_TRUE(RegisterMeterClass(nullptr));
  ASSERT_EQ(1u, Host.registeredClasses.size());
  const WNDCLASSA &c = Host.registeredClasses[0];
  EXPECT_STREQ("Meter", c.lpszClassName);
  EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW), c.style);
  EXPECT_EQ(MeterWndProc, c.lpfnWndProc);
  EXPECT_EQ(4, c.cbWndExtra);  // range and position, 16 bits each
  // No background brush is needed: the two opaque text outputs together fill the client area.
  EXPECT_EQ(nullptr, c.hbrBackground);
  EXPECT_EQ((HCURSOR)IDC_ARROW, c.hCursor);
}

TEST_F(Meter, NewMeterHoldsHalfOfAHundredAndRepaintsOnEverySet) {
  HWND meter = MakeMeter(300, 20);
  EXPECT_EQ(100, SendMessageA(meter, MTR_GETRANGE, 0, 0));
  EXPECT_EQ(50, SendMessageA(meter, MTR_GETPOS, 0, 0));
  EXPECT_EQ(2u, HostWindowOf(meter).paints);  // one per set message, synchronously
  std::vector<HostTextOut> outs = Paint(meter);
  ASSERT_EQ(2u, outs.size());
  // Half of 100 on a 300-wide meter puts the split at 150.
  EXPECT_TRUE(SameRect(RECT{0, 0, 150, 20}, outs[0].rect));
  EXPECT_EQ(DLGC_STATIC, SendMessageA(meter, WM_GETDLGCODE, 0, 0));
}

// Both drawings together cover the client area: the bar in the highlight
// colour with the text in the highlight-text colour, the rest inverted.
TEST_F(Meter, BarSplitsTheWidthAtPositionOverRange) {
  // split is width * position / range on 16-bit values. For example, 301 * 1 / 3 = 100, and in the
  // 0x10064 row 300 * 0x32 / 0x64 = 150. y is (height - 13) >> 2, so a height of 24 gives 2 and a
  // height of 10 gives -3 >> 2 = -1.
  struct Case {
    LONG width, height;
    WPARAM range, position;
    LONG split;
    int y;
  } cases[] = {
      {300, 20, 100, 33, 99, 1},    // 300 * 33 / 100, rounded down; (20 - 13) >> 2
      {300, 20, 100, 0, 0, 1},      // no bar
      {300, 20, 100, 100, 300, 1},  // full
      {300, 20, 100, 150, 300, 1},  // beyond the range: full, nothing remains
      {300, 20, 0, 50, 0, 1},       // range 0: an empty bar
      {301, 24, 3, 1, 100, 2},
      {300, 20, 0x10064, 0x10032, 150, 1},  // only the low 16 bits count
      {218, 10, 100, 50, 109, -1},          // text taller than the meter: rounded down
  };
  for (const Case &c : cases) {
    HWND meter = MakeMeter(c.width, c.height);
    SendMessageA(meter, MTR_SETRANGE, c.range, 0);
    SendMessageA(meter, MTR_SETPOS, c.position, 0);
    std::vector<HostTextOut> outs = Paint(meter);
    ASSERT_EQ(2u, outs.size()) << c.width << " " << c.position;
    EXPECT_TRUE(SameRect(RECT{0, 0, c.split, c.height}, outs[0].rect)) << c.position;
    EXPECT_TRUE(SameRect(RECT{c.split, 0, c.width, c.height}, outs[1].rect)) << c.position;
    for (const HostTextOut &out : outs) {
      // The text is centred at half the width, rounded down: 150 for 301.
      EXPECT_EQ(c.width / 2, out.x);
      EXPECT_EQ(c.y, out.y) << c.height;
      EXPECT_EQ((UINT)(ETO_OPAQUE | ETO_CLIPPED), out.options);
      EXPECT_EQ((UINT)(TA_CENTER | TA_TOP), out.align);
    }
    // The bar draws highlight text on the highlight colour; the remainder swaps the two.
    EXPECT_EQ(kHighlight, outs[0].background);
    EXPECT_EQ(kHighlightText, outs[0].foreground);
    EXPECT_EQ(kHighlightText, outs[1].background);
    EXPECT_EQ(kHighlight, outs[1].foreground);
  }
  HWND meter = MakeMeter(300, 20);
  SendMessageA(meter, MTR_SETPOS, 0x12345, 0);
  // 0x12345 keeps only its low 16 bits, 0x2345.
  EXPECT_EQ(0x2345, SendMessageA(meter, MTR_GETPOS, 0, 0));
}

TEST_F(Meter, TextNamesTheCurrentEntryAtEveryPaint) {
  HWND meter = MakeMeter(300, 20);
  EXPECT_EQ("Unzipping ", Paint(meter)[0].text);  // before any entry
  CopyText(CurrentEntryName, "docs/sub\\read me.txt", kEntryPathSize);
  // Only the part after the last slash or backslash is named, and the remainder's output carries
  // the same text as the bar's.
  EXPECT_EQ("Unzipping read me.txt", Paint(meter)[1].text);
  // The longest output path is named whole.
  std::string longName(kEntryPathSize - 1, 'n');
  CopyText(CurrentEntryName, longName.c_str(), kEntryPathSize);
  EXPECT_EQ("Unzipping " + longName, Paint(meter)[0].text);
  char text[300];
  // FormatUnzippingText writes the same text into a caller's buffer.
  FormatUnzippingText(text, sizeof text);
  EXPECT_EQ("Unzipping " + longName, text);
}

TEST_F(Meter, FontIsSixPointsAtTheDisplayResolutionAndLivesForOnePaint) {
  for (int dpi : {96, 120}) {
    ResetHost();
    Host.logPixelsY = dpi;
    HWND meter = MakeMeter(300, 20);
    Host.createdFonts.clear();
    Host.deletedObjects.clear();
    std::vector<HostTextOut> outs = Paint(meter);
    ASSERT_EQ(1u, Host.createdFonts.size());
    const LOGFONTA &font = Host.createdFonts[0];
    // Six points is 6 * 96 / 72 = 8 pixels at 96 dpi and 6 * 120 / 72 = 10 at 120, given negative
    // to ask for character height.
    EXPECT_EQ(dpi == 96 ? -8 : -10, font.lfHeight);
    EXPECT_EQ(SHIFTJIS_CHARSET, font.lfCharSet);
    EXPECT_STREQ("MS Sans Serif", font.lfFaceName);
    EXPECT_EQ(0, font.lfWeight);
    // The handle the host gives the first font created after ResetHost.
    HGDIOBJ meterFont = (HGDIOBJ)(uintptr_t)(0x5000 + 1);
    EXPECT_EQ(meterFont, outs[0].font);
    EXPECT_EQ(kContextFont, Host.selectedFont);  // the context's own font is back
    // The meter's font is deleted once the paint is done, so each paint creates one font and frees
    // one.
    EXPECT_EQ(std::vector<HGDIOBJ>{meterFont}, Host.deletedObjects);
  }
}

TEST_F(Meter, WithoutItsFontTheMeterDrawsInTheContextFont) {
  HWND meter = MakeMeter(300, 20);
  // With font creation failing, nothing is deleted and the context font is used throughout.
  Host.failCreateFont = true;
  Host.deletedObjects.clear();
  std::vector<HostTextOut> outs = Paint(meter);
  ASSERT_EQ(2u, outs.size());
  EXPECT_EQ(kContextFont, outs[0].font);
  EXPECT_TRUE(Host.deletedObjects.empty());
  EXPECT_EQ(kContextFont, Host.selectedFont);
}

TEST_F(Meter, UnmeasuredTextDrawsOnlyTheRemainingPartAtTheTop) {
  HWND meter = MakeMeter(300, 20);
  // When the text cannot be measured, a single output is made: the part right of the split, with y
  // 0.
  Host.failTextExtent = true;
  std::vector<HostTextOut> outs = Paint(meter);
  ASSERT_EQ(1u, outs.size());
  EXPECT_TRUE(SameRect(RECT{150, 0, 300, 20}, outs[0].rect));
  EXPECT_EQ(0, outs[0].y);
  EXPECT_EQ(kHighlightText, outs[0].background);
}

}  // namespace
