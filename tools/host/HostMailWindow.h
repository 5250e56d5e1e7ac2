// The mail client's main window as the installer looks for it: a top-level window of class
// "mspim_wnd32" titled "Microsoft Outlook", on the stand-in's main thread. Asked to close
// (WM_CLOSE, from any process) it goes, and the stand-in then ends with 0 as the mail client
// would; with "ignore-close" it stays.
#pragma once

#include "platform/window/window_types.h"

namespace krhost {

class HostMailWindow {
 public:
  HostMailWindow() = default;
  ~HostMailWindow();
  HostMailWindow(const HostMailWindow&) = delete;
  HostMailWindow& operator=(const HostMailWindow&) = delete;

  // Creates the window (one at a time); prints what happened. False when it could not be made.
  bool Create(bool ignoreClose);
  // Destroys the window without asking; prints what happened.
  void Close();
  bool IsUp() const { return m_hwnd != nullptr; }
  // True once WM_CLOSE destroyed the window: the stand-in ends.
  bool EndRequested() const { return m_endRequested; }

 private:
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HWND m_hwnd = nullptr;
  bool m_ignoreClose = false;
  bool m_endRequested = false;
};

}  // namespace krhost
