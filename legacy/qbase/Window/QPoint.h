// A point, also used as a size (x the width, y the height). Laid out like POINT, so it can be
// passed wherever a POINT is expected.
#pragma once

#include "platform/base/types.h"

class QPoint : public POINT {
 public:
  QPoint() : POINT{0, 0} {}
  QPoint(LONG x_value, LONG y_value) : POINT{x_value, y_value} {}
  explicit QPoint(const POINT& point) : POINT(point) {}

  void Set(LONG x_value, LONG y_value) {
    x = x_value;
    y = y_value;
  }
  void Clear() { Set(0, 0); }
  // True when both values are 0 (as a tracking size: "not set").
  bool IsZero() const { return x == 0 && y == 0; }

  friend bool operator==(const QPoint& a, const QPoint& b) { return a.x == b.x && a.y == b.y; }
};

static_assert(sizeof(QPoint) == sizeof(POINT));
