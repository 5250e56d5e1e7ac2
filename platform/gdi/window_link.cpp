// The window manager as the window surface provider.
#include "platform/gdi/window_link.h"

#include <algorithm>
#include <mutex>

#include "platform/display/display.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// Sees every window procedure call; the last message a window gets lets its canvas go.
LRESULT ForgetDestroyed(int code, WPARAM wparam, LPARAM lparam) {
  if (code >= 0 && lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (call->message == WM_NCDESTROY) ForgetWindowSurface(call->hwnd);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool ClientSize(HWND window, SIZE* size) {
  RECT r{};
  if (!IsWindow(window) || !GetClientRect(window, &r)) return false;
  *size = {r.right - r.left, r.bottom - r.top};
  return true;
}

BOOL BeginWindowPaint(HWND window, HDC hdc, RECT* update) {
  RECT r{};
  if (!GetUpdateRect(window, &r, FALSE) || r.right <= r.left || r.bottom <= r.top)
    GetClientRect(window, &r);
  *update = r;
  ValidateRect(window, nullptr);
  // The class brush first, as the default erase does; the window may paint over it.
  auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
  if (brush) FillRect(hdc, &r, brush);
  LRESULT erased = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
  return (erased || brush) ? FALSE : TRUE;
}

bool ParentArea(HWND window, HWND* parent, POINT* origin) {
  if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) return false;
  *parent = GetAncestor(window, GA_PARENT);
  if (!*parent || *parent == GetDesktopWindow()) return false;
  *origin = POINT{0, 0};
  MapWindowPoints(window, *parent, origin, 1);
  return true;
}

void PaintNow(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

std::vector<ChildWindowArea> VisibleChildren(HWND window) {
  std::vector<ChildWindowArea> out;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, window, corners, 2);
    out.push_back({child, RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}});
  }
  std::reverse(out.begin(), out.end());  // the first child is on top: compose it last
  // Transparent children (group boxes) lie under their siblings, whatever their z-order.
  std::stable_partition(out.begin(), out.end(), [](const ChildWindowArea& c) {
    return (GetWindowLongA(c.window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
  });
  return out;
}

// A window's canvas changed: the display (when there is one) presents it at its loop's next turn.
void Painted(HWND window, const RECT& rect) {
  const auto* display = wm::CurrentDisplayBackend();
  if (display && display->painted) display->painted(window, rect);
}

}  // namespace

void ConnectWindowSurfaces() {
  static std::once_flag once;
  std::call_once(once, [] {
    WindowSurfaceProvider provider;
    provider.client_size = ClientSize;
    provider.paint = PaintNow;
    provider.begin_paint = BeginWindowPaint;
    provider.children = VisibleChildren;
    provider.painted = Painted;
    provider.parent_area = ParentArea;
    SetWindowSurfaceProvider(std::move(provider));
    // Windows appear on a real display when the environment asks for one.
    display::Install();
    SetWindowsHookExA(WH_CALLWNDPROC, ForgetDestroyed, nullptr, 0);
  });
}

}  // namespace platform
