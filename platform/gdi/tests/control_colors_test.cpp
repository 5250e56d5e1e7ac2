/*
 * Sends the control-colour messages listed in a table to DefWindowProcA through a memory DC, then
 * checks the returned brush and the text and background colours left in that DC.
 */
#include <gtest/gtest.h>

#include "platform/base/system_colors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace {

TEST(ControlColors, DefWindowProcAnswersWithTheSystemColours) {
  platform::testing::ScopedSandbox sandbox;
  HDC dc = CreateCompatibleDC(nullptr);
  struct Case {
    UINT msg;
    int background;
  } cases[] = {{WM_CTLCOLOREDIT, COLOR_WINDOW},        {WM_CTLCOLORLISTBOX, COLOR_WINDOW},
               {WM_CTLCOLORSTATIC, COLOR_3DFACE},      {WM_CTLCOLORDLG, COLOR_3DFACE},
               {WM_CTLCOLORBTN, COLOR_3DFACE},         {WM_CTLCOLORMSGBOX, COLOR_3DFACE},
               {WM_CTLCOLORSCROLLBAR, COLOR_SCROLLBAR}};
  for (const auto& c : cases) {
    // Resetting both colours for each case keeps values left by the previous message from
    // satisfying the checks below.
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    const LRESULT brush = DefWindowProcA(nullptr, c.msg, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetSysColorBrush(c.background))) << c.msg;
    EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT)) << c.msg;
    EXPECT_EQ(GetBkColor(dc), GetSysColor(c.background)) << c.msg;
  }
  DeleteDC(dc);
}

}  // namespace
