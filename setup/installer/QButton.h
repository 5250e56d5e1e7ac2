// A push button of the installer's windows: a "BUTTON" child window created through the utility
// library's window protocol and then subclassed, so its messages pass through this object. A
// WM_COMMAND that comes from an accelerator (notification code 1) is offered to the parent
// object's handler first; everything else goes to the button's own procedure.
#pragma once

#include "legacy/qbase/Window/QRect.h"
#include "legacy/qbase/Window/QWinBase.h"

class QButton : public QWinBase {
 public:
  QButton() = default;
  ~QButton() override = default;

  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override;
  // Binds the window to this object and puts the library's window procedure in place of the
  // button's, keeping the button's for everything this object passes on.
  void OnPostCreate() override;
  // 80 x 23 at 0, 0, class "BUTTON", text "CA", WS_CHILD | WS_VISIBLE | WS_TABSTOP, identifier 0,
  // the application's module and the parent object's window.
  void SetDefault() override;

  // The defaults, then the parent, rectangle, identifier, text and styles given; creates the
  // window (QWinException on failure).
  bool Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
              DWORD ex_style);

 private:
  WNDPROC m_previousProc = nullptr;
};
