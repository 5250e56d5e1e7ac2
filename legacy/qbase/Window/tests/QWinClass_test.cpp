/*
 * Checks which icons and cursor QWinClass puts into its window class, building one from an id
 * whose icons the module holds and one from an id that yields none.
 */
#include <gtest/gtest.h>

#include "legacy/qbase/Window/QWinClass.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/module/library.h"
#include "platform/window/window.h"

namespace {

LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, msg, w, l);
}

TEST(QWinClassTest, TheClassTakesTheModulesIconsAndTheArrow) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  QWinClass with_icons(100, "QWinClassIcons", self, Proc);
  EXPECT_EQ(with_icons.GetWndClass().hIcon, LoadIconA(self, MAKEINTRESOURCEA(100)));
  // The small icon comes from the id after the one given, here 101 for 100.
  EXPECT_EQ(with_icons.GetWndClass().hIconSm, LoadIconA(self, MAKEINTRESOURCEA(101)));
  EXPECT_NE(with_icons.GetWndClass().hIcon, nullptr);
  EXPECT_EQ(with_icons.GetWndClass().hCursor, LoadCursorA(nullptr, IDC_ARROW));
  QWinClass without(300, "QWinClassNoIcons", self, Proc);
  EXPECT_EQ(without.GetWndClass().hIcon, nullptr);
}

}  // namespace
