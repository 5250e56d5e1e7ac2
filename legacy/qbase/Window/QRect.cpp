#include "legacy/qbase/Window/QRect.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"

// The window manager offers no rectangle arithmetic, so the three user32 helpers are computed
// here with their Windows results. They can only fail for a missing rectangle, which a member
// never is; the failure paths stay for symmetry with the calls they stand for.
namespace {

BOOL RectIsEmpty(const RECT* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL InflateRectBy(RECT* rect, int dx, int dy) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  rect->left -= dx;
  rect->top -= dy;
  rect->right += dx;
  rect->bottom += dy;
  return TRUE;
}

BOOL OffsetRectBy(RECT* rect, int dx, int dy) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  rect->left += dx;
  rect->top += dy;
  rect->right += dx;
  rect->bottom += dy;
  return TRUE;
}

}  // namespace

bool QRect::IsEmpty() const {
  return RectIsEmpty(this) != FALSE;
}

void QRect::InflateRect(int dx, int dy) {
  if (!InflateRectBy(this, dx, dy))
    throw QGenException(".\\Utility\\QRect", "InflateRect", 191, 17502,
                        static_cast<int>(GetLastError()));
}

void QRect::OffsetRect(int dx, int dy) {
  if (!OffsetRectBy(this, dx, dy))
    throw QGenException(".\\Utility\\QRect", "OffsetRect", 222, 17501,
                        static_cast<int>(GetLastError()));
}
