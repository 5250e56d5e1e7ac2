/*
 * Checks QFont and its base QGDIObject by asking GDI itself: ReadFont reads back what was created,
 * and GetObjectType tells whether a handle still exists. Ownership is tested from both sides,
 * since owned fonts must vanish when replaced and stock fonts must survive. The failure tests
 * catch the exception, compare the method and code it carries, then look at the handle the object
 * is left with.
 */
#include "legacy/qbase/Gdi/QFont.h"

#include <gtest/gtest.h>

#include <cstring>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

LOGFONTA ReadFont(const QFont& font) {
  LOGFONTA log;
  // Filled with a non-zero pattern, so a field that GetInfo left unwritten would not pass for a
  // zero.
  std::memset(&log, 0xbd, sizeof log);
  EXPECT_EQ(font.GetInfo(sizeof log, &log), static_cast<int>(sizeof log));
  return log;
}

TEST(QFontTest, CreatesTheFontAsAsked) {
  QFont font;
  // Distinct flags, italic on and underline off, would expose swapped arguments.
  font.Create("Tahoma", -11, FW_BOLD, true, false);
  ASSERT_NE(font.GetHandle(), nullptr);
  EXPECT_TRUE(font.IsOwned());
  EXPECT_EQ(GetObjectType(font.GetHandle()), static_cast<DWORD>(OBJ_FONT));
  LOGFONTA log = ReadFont(font);
  EXPECT_EQ(log.lfHeight, -11);
  EXPECT_EQ(log.lfWidth, 0);
  EXPECT_EQ(log.lfWeight, FW_BOLD);
  EXPECT_EQ(log.lfItalic, 1);
  EXPECT_EQ(log.lfUnderline, 0);
  EXPECT_EQ(log.lfStrikeOut, 0);
  EXPECT_EQ(log.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(log.lfOutPrecision, OUT_TT_ONLY_PRECIS);
  EXPECT_STREQ(log.lfFaceName, "Tahoma");
}

TEST(QFontTest, PointSizeFollowsTheDeviceResolution) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  // The expected height rounds in integers by adding half of 72: at 96 dpi, 10 points give (960 +
  // 36) / 72 = 13 and 12 points (1152 + 36) / 72 = 16.
  struct Case {
    int points;
    int height;
  };
  // 8 pt at 96 dpi is 10.67 pixels, rounded to 11.
  for (Case c : {Case{8, -(8 * dpi + 36) / 72}, Case{10, -(10 * dpi + 36) / 72},
                 Case{12, -(12 * dpi + 36) / 72}}) {
    QFont font;
    font.Create("Tahoma", c.points, dc, FW_NORMAL, false, true);
    LOGFONTA log = ReadFont(font);
    EXPECT_EQ(log.lfHeight, c.height) << c.points << " pt at " << dpi << " dpi";
    EXPECT_EQ(log.lfUnderline, 1);
  }
  // A fixed number, independent of the formula above, for the common resolution.
  if (dpi == 96) {
    QFont font;
    font.Create("Tahoma", 8, dc, FW_NORMAL, false, false);
    EXPECT_EQ(ReadFont(font).lfHeight, -11);
  }
  DeleteDC(dc);
}

TEST(QFontTest, NewFontReplacesAndDeletesTheOldOne) {
  QFont font;
  font.Create("Arial", -12, FW_NORMAL, false, false);
  HGDIOBJ first = font.GetHandle();
  LOGFONTA log{};
  log.lfHeight = -20;
  log.lfWeight = FW_NORMAL;
  std::strcpy(log.lfFaceName, "Courier New");
  // The new font is created before Attach deletes the old one, so both exist at once and the
  // handles must differ.
  font.CreateFontIndirect(log);
  EXPECT_NE(font.GetHandle(), first);
  // Zero means GDI no longer knows the handle.
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(ReadFont(font).lfHeight, -20);
  EXPECT_STREQ(ReadFont(font).lfFaceName, "Courier New");
}

TEST(QFontTest, StockFontsAreBorrowedAndNeverDeleted) {
  HGDIOBJ stock = nullptr;
  {
    QFont font;
    font.CreateStockFont(DEFAULT_GUI_FONT);
    stock = font.GetHandle();
    EXPECT_EQ(stock, GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_FALSE(font.IsOwned());
    font.Delete();  // not owned: nothing happens
    EXPECT_EQ(font.GetHandle(), stock);
  }
  // Asked after font's destructor has run, which must have left the borrowed handle alone.
  EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_FONT));
  for (int index : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                    DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
    QFont font;
    font.CreateStockFont(index);
    EXPECT_EQ(GetObjectType(font.GetHandle()), static_cast<DWORD>(OBJ_FONT)) << index;
  }
}

TEST(QFontTest, OtherStockIndexesAreRefused) {
  // 9 and 18 lie just outside the range of font indexes, 15 in the gap before SYSTEM_FIXED_FONT.
  for (int index : {0, 5, 9, 15, 18}) {
    SCOPED_TRACE(index);
    QFont font;
    try {
      font.CreateStockFont(index);
      FAIL() << "stock object " << index << " taken as a font";
    } catch (const QGenException& e) {
      const QExceptionInfo& info = e.GetFirstInfo();
      EXPECT_EQ(info.GetFile(), ".\\Gdi\\QFont");
      EXPECT_EQ(info.GetMethod(), "CreateStockFont");
      EXPECT_EQ(info.GetLine(), 118);
      EXPECT_EQ(info.GetErrorCode(), 15503);
      // No Win32 call was made, so no system error is reported.
      EXPECT_EQ(info.GetWin32ErrorCode(), 0);
    }
    EXPECT_EQ(font.GetHandle(), nullptr);
  }
}

TEST(QGDIObjectTest, HandleOwnershipAndInformation) {
  QGDIObject object;
  char buffer[8];
  EXPECT_EQ(object.GetInfo(sizeof buffer, buffer), 0);  // no handle: nothing asked
  HGDIOBJ first = reinterpret_cast<HGDIOBJ>(CreateSolidBrush(0x123456));
  HGDIOBJ second = reinterpret_cast<HGDIOBJ>(CreateSolidBrush(0x654321));
  object.SetHandle(first, true);
  // Without the early return in SetHandle, delete_old would destroy the very handle being kept.
  object.SetHandle(first, true);  // the current handle: nothing happens
  EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_BRUSH));
  object.SetHandle(second, true);
  EXPECT_EQ(GetObjectType(first), 0u);
  LOGBRUSH brush{};
  // Each missing input alone, size or buffer, answers 0 without a call or an exception.
  EXPECT_EQ(object.GetInfo(0, &brush), 0);
  EXPECT_EQ(object.GetInfo(sizeof brush, nullptr), 0);
  EXPECT_EQ(object.GetInfo(sizeof brush, &brush), static_cast<int>(sizeof brush));
  EXPECT_EQ(brush.lbColor, 0x654321u);

  EXPECT_FALSE(object.SetOldObject(nullptr));
  // first is already deleted here; the object only stores the value and does not use it.
  EXPECT_TRUE(object.SetOldObject(first));
  EXPECT_TRUE(object.HasOldObject());
  EXPECT_EQ(object.GetOldObject(), first);

  object.Delete();
  EXPECT_EQ(object.GetHandle(), nullptr);
  EXPECT_EQ(GetObjectType(second), 0u);
  object.Delete();  // nothing left
}

TEST(QGDIObjectTest, FailuresCarryTheirCodes) {
  QGDIObject object;
  HGDIOBJ brush = reinterpret_cast<HGDIOBJ>(CreateSolidBrush(0));
  DeleteObject(brush);  // the object now holds a handle that no longer exists
  object.SetHandle(brush, false);
  LOGBRUSH log{};
  try {
    object.GetInfo(sizeof log, &log);
    FAIL() << "information about a deleted object";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetFile(), ".\\Gdi\\QGDIObject");
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "GetInfo");
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 105);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6502);
  }
  try {
    object.Delete();
    FAIL() << "deleted a deleted object";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "Delete");
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 56);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6501);
  }
  // The failed Delete had already cleared the handle, so the destructor does not try it again.
  EXPECT_EQ(object.GetHandle(), nullptr);
}

}  // namespace
