// A label of the installer's windows: a "STATIC" child window created through the utility
// library's window protocol. It handles no message itself; its parent answers
// WM_CTLCOLORSTATIC for it with ChangeColor, so the label shows the parent's background.
#pragma once

#include "legacy/qbase/Window/QRect.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "platform/gdi/gdi_types.h"

class QStatic : public QWinBase {
 public:
  QStatic() = default;
  ~QStatic() override = default;

  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override;
  // 80 x 23 at 0, 0, class "STATIC", text "CA", WS_CHILD | WS_VISIBLE | SS_SIMPLE, identifier 0,
  // the application's module and the parent object's window.
  void SetDefault() override;

  // The defaults, then the parent, rectangle, identifier, text and styles given; creates the
  // window (QWinException on failure).
  bool Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
              DWORD ex_style);

  // The answer to WM_CTLCOLORSTATIC for a label: transparent text background and the stock
  // NULL_BRUSH. QWinException 16501 when the background mode cannot be set.
  static HBRUSH ChangeColor(HDC dc);
};
