/*
 * Checks that CWinPosition returns the position and size it was given, and derives a size from a
 * RECT's edges.
 */
#include <gtest/gtest.h>

#include "foundation/time/CWinPosition.h"

namespace {

TEST(WinPosition, FromPositionAndSize) {
  CWinPosition p(1, 2, 3, 4);
  EXPECT_EQ(p.GetLeft(), 1);
  EXPECT_EQ(p.GetTop(), 2);
  EXPECT_EQ(p.GetWidth(), 3);
  EXPECT_EQ(p.GetHeight(), 4);
  // Negative coordinates must read back as set, not clamped to zero.
  p.SetLeft(-5);
  p.SetTop(-6);
  p.SetWidth(70);
  p.SetHeight(80);
  EXPECT_EQ(p.GetLeft(), -5);
  EXPECT_EQ(p.GetTop(), -6);
  EXPECT_EQ(p.GetWidth(), 70);
  EXPECT_EQ(p.GetHeight(), 80);
}

TEST(WinPosition, FromRectangleEdges) {
  struct Case {
    // Left, top, right, bottom: the first case expects width 110 - 10 = 100 and height 220 - 20 =
    // 200.
    RECT rect;
    int x, y, cx, cy;
  } cases[] = {
      {{10, 20, 110, 220}, 10, 20, 100, 200},
      {{110, 20, 10, 220}, 110, 20, -100, 200},  // a negative width is kept
      {{0, 0, 0, 0}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CWinPosition p(c.rect);
    EXPECT_EQ(p.GetLeft(), c.x);
    EXPECT_EQ(p.GetTop(), c.y);
    // The loop goes on after a failure, so the printed edges tell which case broke.
    EXPECT_EQ(p.GetWidth(), c.cx) << "rect " << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(p.GetHeight(), c.cy);
  }
}

}  // namespace
