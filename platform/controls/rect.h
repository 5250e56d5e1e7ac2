// Rectangle and point helpers, as the system's code calls them.
#pragma once

#include "platform/base/types.h"

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);  // left and top inside, right and bottom outside
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);  // FALSE and empty when apart
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
