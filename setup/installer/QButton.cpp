#include "setup/installer/QButton.h"

#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

bool QButton::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            bool handled) {
  if (handled) return false;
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
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<QWinBase*>(this)));
  m_previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&QWinBase::WindowProc)));
}

void QButton::SetDefault() {
  CREATESTRUCTA& cs = GetCreateStruct();
  cs.cx = 80;
  cs.cy = 23;
  cs.x = 0;
  cs.y = 0;
  cs.dwExStyle = 0;
  cs.hInstance = QGlobalData::GetInstance();
  cs.hwndParent = GetParent() ? GetParent()->GetHwnd() : nullptr;
  cs.hMenu = nullptr;
  cs.lpCreateParams = nullptr;
  cs.lpszName = "CA";
  cs.lpszClass = "BUTTON";
  cs.style = static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
}

bool QButton::Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
                     DWORD ex_style) {
  SetDefault();
  CREATESTRUCTA& cs = GetCreateStruct();
  cs.hwndParent = parent ? parent->GetHwnd() : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.Width();
  cs.cy = rect.Height();
  cs.hMenu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id));
  cs.lpszName = text;
  cs.style = static_cast<LONG>(style);
  cs.dwExStyle = ex_style;
  return InternalCreate();
}
