// A message hook whose calls go to a virtual operation of the hook object. The hook lives in a
// slot of the process-wide hook table (QGlobalData) while installed; the destructor removes it,
// so the hook procedure never finds a destroyed object.
#pragma once

#include "platform/base/types.h"

class QWindowsHook {
 public:
  QWindowsHook() = default;
  QWindowsHook(const QWindowsHook&) = delete;
  QWindowsHook& operator=(const QWindowsHook&) = delete;
  virtual ~QWindowsHook();

  // Asked before a window procedure receives a sent message; false swallows the call's chain.
  virtual bool OnHook(WPARAM wparam, LPARAM lparam) { return true; }

  // Installs a WH_CALLWNDPROC hook for the thread (0: every thread) in slot 0. A hook already in
  // the slot throws QGenException 9501; a failed installation 11501. Nothing stays installed or
  // reserved after a failure.
  void CreateCallWndProc(HINSTANCE instance, DWORD thread_id);
  // Removes the hook and frees its slot (nothing when not installed).
  void Uninstall();

  HHOOK GetHook() const { return m_hook; }
  int GetSlot() const { return m_slot; }

  static LRESULT HookProc(int code, WPARAM wparam, LPARAM lparam);

 private:
  HHOOK m_hook = nullptr;
  int m_slot = -1;
};
