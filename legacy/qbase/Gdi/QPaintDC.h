// The painting context of a window between BeginPaint and EndPaint.
#pragma once

#include "legacy/qbase/Gdi/QDC.h"
#include "platform/gdi/gdi_types.h"

class QPaintDC : public QDC {
 public:
  explicit QPaintDC(HWND hwnd);
  ~QPaintDC() override;
  // When owned and held: EndPaint (once), the paint record zeroed, the context forgotten (true).
  bool Free() override;
  const PAINTSTRUCT& GetPaintStruct() const { return m_paint; }

 private:
  PAINTSTRUCT m_paint{};
  HWND m_hWnd = nullptr;
};
