// A rectangle laid out like RECT (left, top, right, bottom), so it can be passed wherever a RECT
// is expected. Plain geometry: no window or device is involved.
#pragma once

#include "legacy/qbase/Window/QPoint.h"
#include "platform/base/types.h"

class QRect : public RECT {
 public:
  QRect() : RECT{0, 0, 0, 0} {}
  QRect(LONG left_value, LONG top_value, LONG right_value, LONG bottom_value)
      : RECT{left_value, top_value, right_value, bottom_value} {}
  explicit QRect(const RECT& rect) : RECT(rect) {}

  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  // Width and height as a point.
  QPoint Size() const { return QPoint(Width(), Height()); }
  // True when the rectangle has no area (right <= left or bottom <= top).
  bool IsEmpty() const;
  // Grows each side outwards by dx and dy (negative values shrink).
  void InflateRect(int dx, int dy);
  void OffsetRect(int dx, int dy);

  friend bool operator==(const QRect& a, const QRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

static_assert(sizeof(QRect) == sizeof(RECT));
