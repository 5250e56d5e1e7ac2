// Fonts and text: fixed measurements on every machine, DrawTextA layout, rendering to PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/gdi/text.h"
#include "platform/gdi/window_surface.h"

using gdi_test::Canvas;
using gdi_test::Describe;
using gdi_test::EqualRectForTest;

namespace {

// A font selected into a canvas for the test's lifetime.
class FontOn {
 public:
  // Takes over the font and remembers the one it replaces. Declare it after the canvas whose
  // context it uses, so that it is destroyed while that context still exists.
  FontOn(HDC dc, HFONT font) : dc_(dc), font_(font), old_(SelectObject(dc, font)) {}
  // The old font goes back first, because GDI does not delete a font that is still selected.
  ~FontOn() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }

 private:
  HDC dc_;
  HFONT font_;
  // What was selected before, not owned here. With two of these on one context the later one holds
  // the earlier one's font, so they must end in reverse order, as local variables do.
  HGDIOBJ old_;
};

// A negative height asks for the height of the characters, a positive one for the height of the
// whole cell. A width of 0 leaves the natural proportions of the face.
HFONT Font(const char* face, int height, int weight = FW_NORMAL) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face);
}

// Measures with whatever font is selected at the moment. The size starts at -1, -1 so that a
// failed call cannot pass for an empty text.
SIZE Extent(HDC dc, const std::string& text) {
  SIZE size{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size));
  return size;
}

// The dialog fonts the system uses, measured once at 96 dpi: DejaVu Sans, and Liberation Sans for
// Tahoma.
TEST(GdiText, DialogFontsMeasureTheSameEverywhere) {
  // The widths and heights are exact pixel values, so a change of font files, face mapping or
  // rounding shows up here first.
  struct Case {
    const char* face;
    int height;
    const char* text;
    LONG cx, cy;
  } cases[] = {
      // "MS Sans Serif" 8 pt at 96 dpi is -MulDiv(8, 96, 72) = -11.
      {"MS Sans Serif", -11, "Hello, World!", 71, 13},
      {"MS Sans Serif", -11, "The quick brown fox jumps over the lazy dog", 249, 13},
      {"Tahoma", -11, "Hello, World!", 61, 12},
      {"Tahoma", -11, "Send SMS", 51, 12},
      {"Arial", -13, "Send SMS", 63, 15},
  };
  // Measuring needs only a device context, so the canvas can be far smaller than the texts.
  Canvas c(8, 8);
  for (const Case& k : cases) {
    FontOn f(c.dc(), Font(k.face, k.height));
    SIZE s = Extent(c.dc(), k.text);
    EXPECT_EQ(s.cx, k.cx) << k.face << " " << k.height << " \"" << k.text << "\"";
    EXPECT_EQ(s.cy, k.cy) << k.face << " " << k.height << " \"" << k.text << "\"";
  }
}

// A program may start loading the fonts on a thread of its own and draw at once: its first texts
// wait for the fonts and measure as ever (each test runs in a process of its own, so the fonts
// are still loading here).
TEST(GdiText, TextsMeasuredWhileTheFontsLoadInTheBackgroundMeasureAsEver) {
  platform::gdi::PrepareTextInBackground();
  Canvas c(8, 8);
  SIZE first{};
  // The second thread uses a canvas and font of its own; the only thing shared with the test is
  // first, which it writes and the test reads after the join.
  std::thread other([&first] {
    Canvas own(8, 8);
    FontOn f(own.dc(), Font("Tahoma", -11));
    first = Extent(own.dc(), "Send SMS");
  });
  {
    // Measured on the main thread while the other one is measuring too, so both may be the first
    // to need the fonts.
    FontOn f(c.dc(), Font("MS Sans Serif", -11));
    EXPECT_EQ(Extent(c.dc(), "Hello, World!").cx, 71);
  }
  // The join must come before first is read: it ends the thread and makes its write visible here.
  other.join();
  EXPECT_EQ(first.cx, 51);
  EXPECT_EQ(first.cy, 12);
  platform::gdi::PrepareTextInBackground();  // again: nothing more
}

TEST(GdiText, MetricsOfTheDialogFont) {
  Canvas c(8, 8);
  FontOn f(c.dc(), Font("MS Shell Dlg", -11));
  TEXTMETRICA tm;
  // Filled with a junk pattern so that a field the call forgets to write cannot look like a
  // sensible 0.
  std::memset(&tm, 0xbd, sizeof(tm));
  ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
  // The cell is ascent plus descent, 10 + 3 = 13. Taking off the internal leading of 2 gives 11,
  // the character height that -11 asked for.
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAscent, 10);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmInternalLeading, 2);
  EXPECT_EQ(tm.tmAveCharWidth, 7);
  // The field packs pitch flags and font family together, so only the one bit is compared.
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_TRUETYPE, TMPF_TRUETYPE);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // A positive height asks for the cell height.
  FontOn g(c.dc(), Font("MS Sans Serif", 16));
  // The context now has the font of g, selected over that of f. On leaving, g goes first and puts
  // the font of f back, then f restores the original.
  GetTextMetricsA(c.dc(), &tm);
  EXPECT_EQ(tm.tmHeight, 16);
}

TEST(GdiText, MsSansSerifCellHeightsSnapToTheRasterSizes) {
  // The raster face has cells of 13, 16, 20, 23, 29 and 37 pixels: the largest not above the
  // request, else 13. Other faces and heights in points are taken as asked.
  Canvas c(8, 8);
  // A request of 6 or 12 lies below the smallest cell and gives 13, 22 falls back to 20, and 40 is
  // capped at 37. The odd spelling in the second entry shows that case does not matter in the face
  // name, and Arial shows that other faces do not snap.
  const struct {
    const char* face;
    int asked;
    int cell;
  } cases[] = {{"MS Sans Serif", 6, 13},  {"Ms Sans Serif", 12, 13}, {"MS Sans Serif", 16, 16},
               {"MS Sans Serif", 40, 37}, {"MS Sans Serif", 22, 20}, {"Arial", 6, 6}};
  for (const auto& k : cases) {
    FontOn f(c.dc(), Font(k.face, k.asked));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
    EXPECT_EQ(tm.tmHeight, k.cell) << k.face << " asked " << k.asked;
  }
}

TEST(GdiText, FacesMapToSansSansBoldOrMono) {
  Canvas c(8, 8);
  // Each face is measured on the same text in a scope of its own, so its font is out of the
  // context and deleted before the next one is selected.
  LONG sans, tahoma, unknown, bold;
  {
    FontOn f(c.dc(), Font("Microsoft Sans Serif", -11));
    sans = Extent(c.dc(), "Message text").cx;
  }
  {
    FontOn f(c.dc(), Font("Tahoma", -11));
    tahoma = Extent(c.dc(), "Message text").cx;
  }
  {
    FontOn f(c.dc(), Font("No Such Face", -11));
    unknown = Extent(c.dc(), "Message text").cx;
  }
  {
    FontOn f(c.dc(), Font("Verdana", -11, FW_BOLD));
    bold = Extent(c.dc(), "Message text").cx;
  }
  // Tahoma's texts stand in rectangles made for its narrow widths: it is drawn narrower.
  EXPECT_LT(tahoma, sans);
  // A face nobody knows falls back to the ordinary sans face instead of failing.
  EXPECT_EQ(sans, unknown);
  EXPECT_GT(bold, sans);
  FontOn mono(c.dc(), Font("Courier New", -12));
  // In a fixed pitch face the narrowest and widest letters take the same room.
  EXPECT_EQ(Extent(c.dc(), "iii").cx, Extent(c.dc(), "WWW").cx);
  // Widths add up: no kerning between characters.
  EXPECT_EQ(Extent(c.dc(), "AV").cx, Extent(c.dc(), "A").cx + Extent(c.dc(), "V").cx);
}

TEST(GdiText, Windows1252TextsMeasureTheirOwnCharacters) {
  Canvas c(8, 8);
  FontOn f(c.dc(), Font("Tahoma", -11));
  // Each byte is one character in this code page, so 0xE9 must be measured as a single letter and
  // not as a piece of a UTF-8 sequence.
  EXPECT_EQ(Extent(c.dc(), "\xE9").cx, Extent(c.dc(), "e").cx);  // e acute is as wide as e
  EXPECT_GT(Extent(c.dc(), "\x80").cx, 0);                       // the euro sign
}

TEST(GdiText, ExtentExPointReportsFitAndEachCharactersRightEdge) {
  Canvas c(8, 8);
  FontOn f(c.dc(), Font("MS Sans Serif", -11));
  const char* text = "abcdef";
  SIZE whole = Extent(c.dc(), text);
  int fit = -1;
  // One slot more than the text has characters, all holding a marker, so that a write beyond the
  // characters that fit can be seen.
  std::vector<int> edges(7, 0xbd);
  SIZE size{};
  // Half the width is offered, so some but not all of the six characters fit. The size still
  // reports the whole text; only the count and the edges depend on the limit.
  ASSERT_TRUE(GetTextExtentExPointA(c.dc(), text, 6, whole.cx / 2, &fit, edges.data(), &size));
  EXPECT_EQ(size.cx, whole.cx);
  ASSERT_GT(fit, 0);
  ASSERT_LT(fit, 6);
  // The edges are running totals from the start of the text. The last one that fits must lie
  // within the limit, and the slot after it must still hold the marker.
  EXPECT_LE(edges[fit - 1], whole.cx / 2);
  EXPECT_EQ(edges[fit], 0xbd) << "wrote past the characters that fit";
  EXPECT_EQ(edges[0], Extent(c.dc(), "a").cx);
  // With a null fit pointer the limit is not applied, so the -1 does no harm and all six edges are
  // written.
  ASSERT_TRUE(GetTextExtentExPointA(c.dc(), text, 6, -1, nullptr, edges.data(), &size));
  EXPECT_EQ(edges[5], whole.cx);
  EXPECT_EQ(edges[2], Extent(c.dc(), "abc").cx);
  // Characters that take several bytes once laid out (e acute, the euro sign) keep their own
  // right edges: each is the width of the text up to it.
  const std::string accented = "a\xE9\x80z\xE9 Q";
  // Seven characters of one byte each, so the vector gets seven slots. The z after \x80 and the
  // space after \xE9 also end the hex escapes, which would swallow a following hex digit.
  edges.assign(accented.size(), 0);
  ASSERT_TRUE(GetTextExtentExPointA(c.dc(), accented.c_str(), static_cast<int>(accented.size()), -1,
                                    nullptr, edges.data(), &size));
  for (std::size_t i = 0; i < accented.size(); ++i)
    EXPECT_EQ(edges[i], Extent(c.dc(), accented.substr(0, i + 1).c_str()).cx) << i;
}

TEST(GdiText, DrawTextCalcRectSingleLineAndPrefixes) {
  Canvas c(8, 8);
  FontOn f(c.dc(), Font("MS Sans Serif", -11));
  TEXTMETRICA tm;
  GetTextMetricsA(c.dc(), &tm);
  // Each text is paired with the plain text it should measure like: a single & only marks the next
  // letter and takes no room, && shows as one &, DT_NOPREFIX leaves & alone, and a tab without
  // DT_EXPANDTABS adds no width.
  struct Case {
    const char* text;
    UINT format;
    const char* measured;  // the text whose extent the rectangle takes
  } cases[] = {
      {"&File", DT_SINGLELINE, "File"},
      {"Save && Send", DT_SINGLELINE, "Save & Send"},
      {"&File", DT_SINGLELINE | DT_NOPREFIX, "&File"},
      {"Tab\there", DT_SINGLELINE, "Tabhere"},
  };
  for (const Case& k : cases) {
    // Starts empty and away from the origin. DT_CALCRECT must keep left and top at 10 and 20 and
    // move only right and bottom; nothing is drawn.
    RECT r{10, 20, 10, 20};
    int height = DrawTextA(c.dc(), k.text, -1, &r, k.format | DT_CALCRECT);
    EXPECT_EQ(height, tm.tmHeight) << k.text;
    RECT expected{10, 20, 10 + Extent(c.dc(), k.measured).cx, 20 + tm.tmHeight};
    EXPECT_TRUE(EqualRectForTest(r, expected))
        << k.text << ": " << Describe(r) << " instead of " << Describe(expected);
  }
}

TEST(GdiText, DrawTextWordBreakWrapsAtSpacesAndKeepsLongWordsWhole) {
  Canvas c(8, 8);
  FontOn f(c.dc(), Font("Tahoma", -11));
  TEXTMETRICA tm;
  GetTextMetricsA(c.dc(), &tm);
  const char* text = "The message could not be sent to the recipient";
  // Taken from the text itself rather than as a number, so the first line fits exactly and the
  // break is tested at its limit.
  int width = Extent(c.dc(), "The message could").cx;
  // The height of 0 is no limit here: with DT_CALCRECT the width steers the wrapping and the
  // bottom grows to hold the lines.
  RECT r{0, 0, width, 0};
  int height = DrawTextA(c.dc(), text, -1, &r, DT_WORDBREAK | DT_CALCRECT);
  // "The message could" / "not be sent to the" / "recipient" at most that wide.
  EXPECT_EQ(height, 3 * tm.tmHeight);
  EXPECT_EQ(r.bottom, 3 * tm.tmHeight);
  EXPECT_LE(r.right, width);
  // The right edge shrinks to the widest line instead of staying at the width offered.
  EXPECT_EQ(r.right, std::max(Extent(c.dc(), "The message could").cx,
                              Extent(c.dc(), "not be sent to the").cx));
  // A word wider than the rectangle stays on its own line.
  RECT narrow{0, 0, 5, 0};
  height = DrawTextA(c.dc(), "Unbreakable word", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  // Two words give two lines. The rectangle is widened from 5 to the longer word, because words
  // are not split without a flag that asks for it.
  EXPECT_EQ(height, 2 * tm.tmHeight);
  EXPECT_EQ(narrow.right, Extent(c.dc(), "Unbreakable").cx);
  // Line ends break lines; DT_SINGLELINE ignores them.
  RECT lines{0, 0, 200, 0};
  // The pair \r\n counts as one line end and a lone \n as another, which makes three lines.
  // Nothing wraps, as DT_WORDBREAK is absent.
  EXPECT_EQ(DrawTextA(c.dc(), "one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  RECT one{0, 0, 200, 0};
  EXPECT_EQ(DrawTextA(c.dc(), "one\r\ntwo", -1, &one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  // A marker no call would set, so the check below proves that the refusal wrote its own error
  // code.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(DrawTextA(c.dc(), "x", 1, &one, DT_CALCRECT | DT_MODIFYSTRING), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(GdiText, DrawTextPlacesTextInItsRectangle) {
  Canvas c(120, 40);
  FontOn f(c.dc(), Font("MS Sans Serif", -11));
  // Otherwise the background cell would be painted too, and the ink box should hold nothing but
  // the glyphs.
  SetBkMode(c.dc(), TRANSPARENT);
  SIZE s = Extent(c.dc(), "OK");
  // The flags repeat in plain form what each format means, so that the expected position below
  // does not come from the format bits themselves.
  struct Case {
    UINT format;
    bool right, center, vcenter, bottom;
  } cases[] = {
      {DT_SINGLELINE | DT_LEFT, false, false, false, false},
      {DT_SINGLELINE | DT_RIGHT, true, false, false, false},
      {DT_SINGLELINE | DT_CENTER | DT_VCENTER, false, true, true, false},
      {DT_SINGLELINE | DT_BOTTOM, false, false, false, true},
  };
  for (const Case& k : cases) {
    RECT all{0, 0, 120, 40};
    // Wipes the text of the previous case, whose ink would otherwise widen the box.
    FillRect(c.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT r{10, 5, 110, 35};
    DrawTextA(c.dc(), "OK", 2, &r, k.format);
    RECT ink = c.InkBox();
    ASSERT_GT(ink.right, 0) << "nothing drawn for format " << k.format;
    // The rectangle is 100 wide and 30 high, starting at 10, 5. A text 20 wide would be centred at
    // 10 + (100 - 20) / 2 = 50 and right-aligned at 110 - 20 = 90; the vertical position works the
    // same way.
    int left = k.right ? 110 - s.cx : k.center ? 10 + (100 - s.cx) / 2 : 10;
    int top = k.bottom ? 35 - s.cy : k.vcenter ? 5 + (30 - s.cy) / 2 : 5;
    // The bounds are those of the text cell. Glyphs seldom fill their cell, so the ink only has to
    // lie inside it and need not touch its edges.
    EXPECT_GE(ink.left, left) << k.format << " " << Describe(ink);
    // Antialiased glyph edges may reach one pixel past the advance.
    EXPECT_LE(ink.right, left + s.cx + 1) << k.format << " " << Describe(ink);
    EXPECT_GE(ink.top, top) << k.format << " " << Describe(ink);
    EXPECT_LE(ink.bottom, top + s.cy) << k.format << " " << Describe(ink);
  }
}

TEST(GdiText, EndEllipsisKeepsTheTextInsideTheRectangle) {
  Canvas c(200, 20);
  FontOn f(c.dc(), Font("Tahoma", -11));
  RECT r{0, 0, 60, 20};
  // DT_NOCLIP turns clipping off, so the text stays within 60 pixels only if it was really
  // shortened. The lower bound of 30 rules out that nearly everything was dropped.
  DrawTextA(c.dc(), "A rather long status text", -1, &r,
            DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  RECT ink = c.InkBox();
  EXPECT_GT(ink.right, 30) << Describe(ink);
  EXPECT_LE(ink.right, 60) << Describe(ink);
}

TEST(GdiText, OpaqueTextFillsItsCellWithTheBackgroundColour) {
  Canvas c(100, 30);
  FontOn f(c.dc(), Font("Tahoma", -11));
  // The background mode is left alone, as a new context starts out opaque. With a blue background
  // the whole cell counts as ink, so its rectangle can be compared exactly.
  SetBkColor(c.dc(), RGB(0, 0, 255));
  SetTextColor(c.dc(), RGB(255, 255, 0));
  EXPECT_TRUE(TextOutA(c.dc(), 5, 5, "Hi", 2));
  SIZE s = Extent(c.dc(), "Hi");
  RECT ink = c.InkBox();
  EXPECT_TRUE(EqualRectForTest(ink, RECT{5, 5, 5 + s.cx, 5 + s.cy})) << Describe(ink);
  // Right and baseline alignment move the cell.
  RECT all{0, 0, 100, 30};
  FillRect(c.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TEXTMETRICA tm;
  GetTextMetricsA(c.dc(), &tm);
  // The point passed to TextOutA now names the right end of the text and its baseline. With x 90
  // and y 20 the cell ends at 90 and its top lies one ascent above 20.
  SetTextAlign(c.dc(), TA_RIGHT | TA_BASELINE);
  TextOutA(c.dc(), 90, 20, "Hi", 2);
  ink = c.InkBox();
  EXPECT_TRUE(EqualRectForTest(ink, RECT{90 - s.cx, 20 - tm.tmAscent, 90, 20 - tm.tmAscent + s.cy}))
      << Describe(ink);
}

TEST(GdiText, TextRenderedToPngHasDarkInkInsideAndBackgroundElsewhere) {
  platform::testing::ScopedSandbox sandbox;
  Canvas c(160, 40);
  FontOn f(c.dc(), Font("MS Sans Serif", -11));
  SetBkMode(c.dc(), TRANSPARENT);
  RECT r{8, 10, 152, 30};
  DrawTextA(c.dc(), "Delivered to +46 70 123 45 67", -1, &r, DT_SINGLELINE | DT_LEFT);
  // The second call only measures the same text, giving the exact box the ink should stay within;
  // the rectangle drawn in is much wider.
  RECT text{8, 10, 8, 10};
  DrawTextA(c.dc(), "Delivered to +46 70 123 45 67", -1, &text, DT_SINGLELINE | DT_CALCRECT);
  std::string path = sandbox.Path("text.png");
  ASSERT_TRUE(platform::SaveDCToPng(c.dc(), path));
  auto png = gdi_test::ReadPngPixels(path);
  ASSERT_EQ(png.width, 160);
  ASSERT_EQ(png.height, 40);
  int dark_inside = 0, not_white_outside = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      // A pixel reads as 0xRRGGBB. It counts as dark when each of the three channels is below 100,
      // so the paler antialiased edges are left out.
      std::uint32_t p = png.At(x, y);
      bool inside = x >= text.left && x < text.right && y >= text.top && y < text.bottom;
      bool dark = ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
      if (inside && dark) ++dark_inside;
      // Outside the text box even a faint tint is a failure, so the comparison is with pure white.
      if (!inside && p != 0xFFFFFF) ++not_white_outside;
    }
  EXPECT_GT(dark_inside, 60);
  EXPECT_EQ(not_white_outside, 0);
  // A folder that does not exist fails with an error.
  SetLastError(0xdeadbeef);
  // The error code must have changed from the marker; which code it becomes is left open.
  EXPECT_FALSE(platform::SaveDCToPng(c.dc(), sandbox.Path("missing/dir/text.png")));
  EXPECT_NE(GetLastError(), 0xdeadbeefu);
}

TEST(GdiText, StockFontsAndFontObjects) {
  LOGFONTA lf{};
  HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
  ASSERT_NE(gui, nullptr);
  // For a font GetObjectA returns the number of bytes it wrote, so a full LOGFONTA is expected.
  EXPECT_EQ(GetObjectA(gui, sizeof(lf), &lf), static_cast<int>(sizeof(LOGFONTA)));
  EXPECT_EQ(lf.lfHeight, -11);
  for (int index : {ANSI_VAR_FONT, SYSTEM_FONT, ANSI_FIXED_FONT, OEM_FIXED_FONT,
                    DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT})
    EXPECT_EQ(GetObjectType(GetStockObject(index)), static_cast<DWORD>(OBJ_FONT)) << index;
  // There is no stock palette here, so callers get null for it.
  EXPECT_EQ(GetStockObject(DEFAULT_PALETTE), nullptr);
  LOGFONTA in{};
  in.lfHeight = -13;
  in.lfWeight = FW_BOLD;
  in.lfItalic = 1;
  std::strcpy(in.lfFaceName, "Verdana");
  HFONT font = CreateFontIndirectA(&in);
  ASSERT_NE(font, nullptr);
  LOGFONTA out{};
  GetObjectA(font, sizeof(out), &out);
  EXPECT_EQ(out.lfHeight, -13);
  EXPECT_EQ(out.lfWeight, FW_BOLD);
  EXPECT_STREQ(out.lfFaceName, "Verdana");
  // Deleting the font leaves in untouched, so it is used again below with a single field changed.
  EXPECT_TRUE(DeleteObject(font));
  // The angle is in tenths of a degree, so 900 asks for text turned by 90 degrees. Turned text is
  // refused with an error instead of being drawn level.
  in.lfEscapement = 900;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateFontIndirectA(&in), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace

namespace {

TEST(GdiText, ThreadsMeasureAndDrawAtTheSameTime) {
  // Each pass builds its own canvas and font, so the threads share no GDI object made here and
  // meet only inside the text code. Twenty passes give them more chances to overlap.
  auto work = [](LONG* width) {
    for (int i = 0; i < 20; ++i) {
      Canvas c(80, 20);
      FontOn f(c.dc(), Font("Tahoma", -11));
      TextOutA(c.dc(), 0, 0, "Parallel", 8);
      *width = Extent(c.dc(), "Parallel").cx;
    }
  };
  // Each thread writes only to its own variable, and both are read after the joins, so no lock is
  // needed.
  LONG a = 0, b = 0;
  std::thread first(work, &a), second(work, &b);
  first.join();
  second.join();
  // No fixed width is expected: the threads must agree with each other, and the width must be more
  // than 0.
  EXPECT_EQ(a, b);
  EXPECT_GT(a, 0);
}

}  // namespace
