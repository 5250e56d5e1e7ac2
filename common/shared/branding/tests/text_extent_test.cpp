/*
 * Compares GetTextExtent with a direct GDI measurement in a memory device context, then checks
 * that the result follows the selected font and that an empty text and a null context give the
 * expected zeros.
 */
#include "common/shared/branding/TextExtent.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/testing/sandbox.h"

namespace {

class TextExtentTest : public platform::testing::SandboxTest {};

TEST_F(TextExtentTest, MeasuresInTheSelectedFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // A negative height asks for a character height instead of a cell height, so the second font's
  // characters are twice as tall.
  HFONT small = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "MS Sans Serif");
  HFONT large = CreateFontA(-22, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "MS Sans Serif");
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  const std::string text = "Message sent \x80 5";  // 1252 text, euro sign included
  HGDIOBJ old = SelectObject(dc, small);
  // Starts at -1 so that an unfilled size cannot pass for a measured one.
  SIZE expected{-1, -1};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &expected));
  const SIZE got = GetTextExtent(dc, text);
  EXPECT_EQ(got.cx, expected.cx);
  EXPECT_EQ(got.cy, expected.cy);
  EXPECT_GT(got.cx, 0);
  SelectObject(dc, large);
  const SIZE bigger = GetTextExtent(dc, text);
  EXPECT_GT(bigger.cx, got.cx) << "small " << got.cx << ", large " << bigger.cx;
  EXPECT_GT(bigger.cy, got.cy) << "small " << got.cy << ", large " << bigger.cy;
  // An empty text has no width but the font's height.
  const SIZE empty = GetTextExtent(dc, "");
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, bigger.cy);
  // The fonts must be out of the device context before they are deleted.
  SelectObject(dc, old);
  DeleteObject(small);
  DeleteObject(large);
  DeleteDC(dc);
}

TEST_F(TextExtentTest, NoDeviceContextMeasuresNothing) {
  const SIZE size = GetTextExtent(nullptr, "text");
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
}

}  // namespace
