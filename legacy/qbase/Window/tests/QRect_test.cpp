/*
 * Checks the arithmetic and conversions of QRect and QPoint on plain values, with no window
 * involved. The last test of each type also uses it through a pointer to its Win32 base structure.
 */
#include "legacy/qbase/Window/QRect.h"

#include <gtest/gtest.h>

#include "legacy/qbase/Window/QPoint.h"

namespace {

TEST(QRectTest, MeasuresAndMoves) {
  QRect empty;
  EXPECT_EQ(empty, QRect(0, 0, 0, 0));
  EXPECT_TRUE(empty.IsEmpty());

  QRect rect(10, 20, 110, 70);
  EXPECT_EQ(rect.Width(), 100);
  EXPECT_EQ(rect.Height(), 50);
  EXPECT_EQ(rect.Size(), QPoint(100, 50));
  EXPECT_FALSE(rect.IsEmpty());

  QRect copy = rect;
  copy.OffsetRect(-10, 5);
  EXPECT_EQ(copy, QRect(0, 25, 100, 75));
  EXPECT_EQ(rect, QRect(10, 20, 110, 70));  // the copy is its own

  // A positive amount moves both edges outwards and a negative one inwards: left 10 - 5 = 5, right
  // 110 + 5 = 115, top 20 + 10 = 30, bottom 70 - 10 = 60.
  rect.InflateRect(5, -10);
  EXPECT_EQ(rect, QRect(5, 30, 115, 60));
  // Taking 15 from each side uses up the height of 30, and a zero height alone makes the rectangle
  // empty.
  rect.InflateRect(0, -15);
  EXPECT_EQ(rect.Height(), 0);
  EXPECT_TRUE(rect.IsEmpty());
}

TEST(QRectTest, EmptinessFollowsTheEdges) {
  struct Case {
    QRect rect;
    bool empty;
  };
  // Equal or reversed edges on one axis are enough for emptiness; negative coordinates are not.
  const Case cases[] = {
      {QRect(0, 0, 1, 1), false}, {QRect(5, 5, 5, 10), true},   {QRect(5, 5, 10, 5), true},
      {QRect(10, 0, 5, 5), true}, {QRect(-5, -5, 0, 0), false}, {QRect(0, 10, 5, 0), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.rect.IsEmpty(), c.empty)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
}

TEST(QRectTest, PassesWhereARectIsExpected) {
  QRect rect(1, 2, 3, 4);
  RECT* as_rect = &rect;
  EXPECT_EQ(as_rect->left, 1);
  EXPECT_EQ(as_rect->bottom, 4);
  RECT plain{7, 8, 9, 10};
  EXPECT_EQ(QRect(plain), QRect(7, 8, 9, 10));
}

TEST(QPointTest, SetsClearsAndTestsForZero) {
  QPoint point;
  EXPECT_TRUE(point.IsZero());
  point.Set(3, 0);
  EXPECT_FALSE(point.IsZero());
  EXPECT_EQ(point.x, 3);
  EXPECT_EQ(point.y, 0);
  point.Set(0, -2);
  EXPECT_FALSE(point.IsZero());
  point.Clear();
  EXPECT_TRUE(point.IsZero());
  POINT* as_point = &point;
  as_point->x = 9;
  EXPECT_EQ(point, QPoint(9, 0));
}

}  // namespace
