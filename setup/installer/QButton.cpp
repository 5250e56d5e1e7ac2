/*
 * Subclasses the system's button control: OnPostCreate puts the library's window procedure in
 * front of the original one, and HandleMessage passes on to the original whatever it does not
 * forward to the parent.
 */
#include "setup/installer/QButton.h"

#include "platform/window/message.h"
#include "platform/window/window.h"
#include "setup/installer/QChildControl.h"

bool QButton::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            bool handled) {
  if (handled) return false;
  // Code 1 is an accelerator command. The parent's HandleMessage gets it first, with its own
  // window handle; if it declines, the button's original procedure does.
  if (message == WM_COMMAND && HIWORD(wParam) == 1) {
    // The parent's object, as the library's window procedure bound it to its window.
    HWND parent_window = ::GetParent(hwnd);
    auto* parent =
        parent_window ? reinterpret_cast<QWinBase*>(GetWindowLongPtrA(parent_window, GWLP_USERDATA))
                      : nullptr;
    if (parent && parent->HandleMessage(parent_window, message, wParam, lParam, result, false))
      return true;
  }
  result = m_previousProc ? CallWindowProcA(m_previousProc, hwnd, message, wParam, lParam)
                          : DefWindowProcA(hwnd, message, wParam, lParam);
  return true;
}

void QButton::OnPostCreate() {
  HWND hwnd = GetHwnd();
  // The object is stored before the procedure is swapped, so that the first message through
  // WindowProc can already find it.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<QWinBase*>(this)));
  m_previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&QWinBase::WindowProc)));
}

void QButton::SetDefault() {
  SetChildControlDefaults(*this, "BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP);
}

bool QButton::Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
                     DWORD ex_style) {
  return CreateChildControl(*this, parent, id, rect, text, style, ex_style);
}
