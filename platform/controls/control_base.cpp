/*
 * Routes window messages to a C++ control object kept in the window's first extra slot, and
 * supplies what the controls share. Dispatch creates the object at WM_NCCREATE, hands it the later
 * messages and deletes it once the window is gone and no call into it is still running. Default
 * answers fonts, painting and enabling, and calls the control's own Paint with the font selected.
 * Notifications and colour requests go to the parent synchronously, so the parent's code runs in
 * the middle of a control's handler.
 */
#include "platform/controls/control_base.h"

#include <strings.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {

Control* Control::From(HWND hwnd) {
  char name[64] = {};
  if (!GetClassNameA(hwnd, name, sizeof name)) return nullptr;
  WNDPROC proc = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hwnd, GCLP_WNDPROC));
  // The class must reserve room for a pointer, otherwise slot 0 read below would hold no object.
  if (!proc || GetClassLongA(hwnd, GCL_CBWNDEXTRA) < static_cast<DWORD>(sizeof(void*)))
    return nullptr;
  const std::string n = name;
  static const char* kOurs[] = {WC_BUTTONA,   WC_STATICA,  WC_EDITA,     WC_LISTBOXA,
                                WC_COMBOBOXA, "ComboLBox", WC_MENUPOPUPA};
  bool ours = false;
  for (const char* c : kOurs)
    if (strcasecmp(c, name) == 0) ours = true;
  if (!ours) return nullptr;
  // Still null before WM_NCCREATE and after WM_NCDESTROY, so callers must test the result.
  return reinterpret_cast<Control*>(GetWindowLongPtrA(hwnd, 0));
}

LRESULT Control::Dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                          Control* (*make)(HWND)) {
  auto* self = reinterpret_cast<Control*>(GetWindowLongPtrA(hwnd, 0));
  if (!self) {
    if (msg != WM_NCCREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
    self = make(hwnd);
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
  }
  ++self->depth_;
  const LRESULT result = self->Handle(msg, wparam, lparam);
  --self->depth_;
  if (msg == WM_NCDESTROY) {
    self->destroyed_ = true;
    SetWindowLongPtrA(hwnd, 0, 0);
  }
  // When a handler notifies the parent and the parent destroys the window, WM_NCDESTROY runs at
  // depth 2 and goes back to 1, so the object stays valid for the outer handler; that outer call
  // then reaches 0 and deletes it.
  if (self->destroyed_ && self->depth_ == 0) delete self;
  return result;
}

DWORD Control::Style() const {
  return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE));
}
int Control::Id() const {
  return GetDlgCtrlID(hwnd_);
}
HWND Control::Parent() const {
  return notify_target_ ? notify_target_ : GetParent(hwnd_);
}
std::string Control::Text() const {
  const int n = GetWindowTextLengthA(hwnd_);
  // One extra character holds the terminator; the resize then cuts the string to what was really
  // copied.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  s.resize(static_cast<size_t>(GetWindowTextA(hwnd_, s.data(), n + 1)));
  return s;
}

bool Control::Notify(int code) {
  HWND parent = Parent();
  if (parent)
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(hwnd_));
  // Within a handler destroyed_ can still be read here, because Dispatch keeps the object until
  // its outermost call ends.
  return !destroyed_ && IsWindow(hwnd_);
}

HBRUSH Control::ParentColor(UINT msg, HDC hdc) {
  HWND parent = Parent();
  LRESULT brush = 0;
  if (parent)
    brush =
        SendMessageA(parent, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd_));
  if (!brush)
    brush = platform::wm::DefaultControlColor(hwnd_, msg, reinterpret_cast<WPARAM>(hdc),
                                              reinterpret_cast<LPARAM>(hwnd_));
  return reinterpret_cast<HBRUSH>(brush);
}

void Control::SelectFont(HDC hdc) const {
  SelectObject(hdc, font_ ? reinterpret_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
}

void Control::Redraw() const {
  InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT Control::Default(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) Redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      // A DC passed in wparam belongs to the sender, so it is used without BeginPaint and
      // EndPaint.
      HDC hdc = wparam ? reinterpret_cast<HDC>(wparam) : BeginPaint(hwnd_, &ps);
      if (hdc) {
        const int saved = SaveDC(hdc);
        SelectFont(hdc);
        Paint(hdc);
        RestoreDC(hdc, saved);
      }
      if (!wparam) EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      Redraw();
      return 0;
  }
  return DefWindowProcA(hwnd_, msg, wparam, lparam);
}

COLORREF SysColor(int index) {
  return GetSysColor(index);
}

void DrawControlText(HDC hdc, const std::string& text, RECT rect, UINT format, bool enabled) {
  SetBkMode(hdc, TRANSPARENT);
  if (enabled) {
    DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    return;
  }
  // The light copy, one pixel right and down, has to be drawn first so that the grey text lies on
  // top of it.
  const COLORREF old = SetTextColor(hdc, SysColor(COLOR_3DHIGHLIGHT));
  RECT shifted = rect;
  shifted.left += 1;
  shifted.top += 1;
  shifted.right += 1;
  shifted.bottom += 1;
  DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
  SetTextColor(hdc, SysColor(COLOR_GRAYTEXT));
  DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  SetTextColor(hdc, old);
}

}  // namespace platform::controls
