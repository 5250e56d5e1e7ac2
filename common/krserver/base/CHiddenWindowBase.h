// A hidden window owned by one object: the class is registered once per class name for the whole
// process, and every message of the window reaches the object's virtual WindowProc. The window
// belongs to the thread that created it; only that thread destroys it.
#pragma once

#include <atomic>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class CHiddenWindowBase {
 public:
  CHiddenWindowBase();
  virtual ~CHiddenWindowBase();
  CHiddenWindowBase(const CHiddenWindowBase&) = delete;
  CHiddenWindowBase& operator=(const CHiddenWindowBase&) = delete;

  // The window, or null while there is none. Any thread may read it.
  HWND GetSafeHwnd() const { return m_hWnd.load(std::memory_order_acquire); }

 protected:
  // Registers the class on first use of its name, then creates the window on the calling thread.
  // False when the class cannot be registered or the window cannot be created.
  bool CreateHiddenWindow(const char* className, const char* windowName, DWORD style, HWND parent,
                          UINT controlId);
  // Destroys the window (calling thread must own it) and forgets the handle.
  void DestroyHiddenWindow();
  // Every message of the window; the default procedure unless a derived class handles it.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::atomic<HWND> m_hWnd{nullptr};
};
