/*
 * Ties a window to a C++ object through the window's user data. CreateHiddenWindow passes the
 * object as the creation parameter, StaticWindowProc stores it when WM_NCCREATE arrives, and later
 * messages find it there and go to WindowProc. WM_NCDESTROY cuts the tie again.
 */
#include "common/krserver/base/CHiddenWindowBase.h"

#include <mutex>

#include "platform/window/window.h"

namespace {

// Class registration is process-wide: two objects of one class name share one registration.
std::mutex g_registerLock;

}  // namespace

CHiddenWindowBase::CHiddenWindowBase() = default;

CHiddenWindowBase::~CHiddenWindowBase() {
  // Only the owning thread can destroy a window; a thread window is stopped before this runs.
  if (HWND hwnd = GetSafeHwnd()) {
    // Cutting the tie first sends the messages of DestroyWindow to the default procedure. The
    // derived part of the object is already gone, so its handlers could no longer run.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

bool CHiddenWindowBase::CreateHiddenWindow(const char* className, const char* windowName,
                                           DWORD style, HWND parent, UINT controlId) {
  {
    // Lookup and registration form one step under the lock; otherwise two threads could both find
    // the name missing and the second registration would fail.
    std::lock_guard<std::mutex> guard(g_registerLock);
    WNDCLASSA existing{};
    if (!GetClassInfoA(nullptr, className, &existing)) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &CHiddenWindowBase::StaticWindowProc;
      wc.lpszClassName = className;
      if (RegisterClassA(&wc) == 0) return false;
    }
  }
  HWND hwnd =
      CreateWindowExA(0, className, windowName, style, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)), nullptr, this);
  return hwnd != nullptr;
}

void CHiddenWindowBase::DestroyHiddenWindow() {
  if (HWND hwnd = GetSafeHwnd()) DestroyWindow(hwnd);
  m_hWnd.store(nullptr, std::memory_order_release);
}

LRESULT CHiddenWindowBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CHiddenWindowBase::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CHiddenWindowBase*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    self = static_cast<CHiddenWindowBase*>(create->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self != nullptr) self->m_hWnd.store(hwnd, std::memory_order_release);
  }
  // Messages can arrive before WM_NCCREATE, when no object is known yet.
  if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  const LRESULT result = self->WindowProc(message, wParam, lParam);
  // This is a window's last message, so the handle is forgotten after the handler has run and
  // could still use it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd.store(nullptr, std::memory_order_release);
  }
  return result;
}
