/*
 * Creates a top-level window with a fixed class and title, and lets WM_CLOSE either end it or be
 * ignored. WindowProc finds its object through the global pointer that Create sets and the
 * destructor clears. Because the handle is reset on WM_NCDESTROY, every way of destroying the
 * window leaves IsUp false and lets Create make a new one.
 */
#include "tools/host/HostMailWindow.h"

#include <cstdio>
#include <string>

#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace krhost {

namespace {

constexpr const char* kClass = "mspim_wnd32";
constexpr const char* kTitle = "Microsoft Outlook";

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The one window of the process; the class is registered once per process.
HostMailWindow* g_window = nullptr;

}  // namespace

HostMailWindow::~HostMailWindow() {
  // Destroyed while g_window still points here, so that WindowProc can reset m_hwnd on the way
  // out.
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  if (g_window == this) g_window = nullptr;
}

bool HostMailWindow::Create(bool ignoreClose) {
  if (m_hwnd != nullptr) {
    Print("mail-window: already up");
    return true;
  }
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &HostMailWindow::WindowProc;
    wc.lpszClassName = kClass;
    return RegisterClassA(&wc) != 0;
  }();
  m_ignoreClose = ignoreClose;
  g_window = this;
  m_hwnd = registered ? CreateWindowExA(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                        nullptr, nullptr, nullptr, nullptr)
                      : nullptr;
  if (m_hwnd == nullptr) {
    Print("mail-window: could not be created");
    return false;
  }
  Print(std::string("mail-window: up in process ") + std::to_string(GetCurrentProcessId()) +
        (ignoreClose ? " (ignores WM_CLOSE)" : ""));
  return true;
}

void HostMailWindow::Close() {
  if (m_hwnd == nullptr) {
    Print("close-mail-window: no window");
    return;
  }
  DestroyWindow(m_hwnd);
  Print("close-mail-window: closed");
}

LRESULT HostMailWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  HostMailWindow* self = g_window;
  // During CreateWindowExA m_hwnd is still null, so the creation messages fall through to the
  // default handling.
  if (self != nullptr && self->m_hwnd == hwnd) {
    if (msg == WM_CLOSE) {
      if (self->m_ignoreClose) {
        Print("mail-window: WM_CLOSE ignored");
        return 0;
      }
      Print("mail-window: closed by WM_CLOSE");
      // Set on this path only: Close destroys the window without asking the run to end.
      self->m_endRequested = true;
      DestroyWindow(hwnd);
      return 0;
    }
    if (msg == WM_NCDESTROY) self->m_hwnd = nullptr;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace krhost
