// The client-area context of a window (GetDC), released with ReleaseDC.
#pragma once

#include "legacy/qbase/Gdi/QDC.h"

class QClientDC : public QDC {
 public:
  // Throws 5501 when the window gives no context (a null window: the screen's).
  explicit QClientDC(HWND hwnd);
  ~QClientDC() override;
  // When owned and held: ReleaseDC and forget the context (true); throws 5502 and keeps it when
  // the release fails.
  bool Free() override;

 private:
  HWND m_hWnd = nullptr;
};
