// The library's one process-wide record: the module instance, the registered window classes, the
// window-creation lock, the installed window hooks and the wait cursor. Each lock guards its own
// members: the window lock the classes (and window creation, held from before CreateWindowExA
// until the new window is bound to its object), the hook lock the hook table, the cursor lock the
// wait-cursor count. At unload every class is released and every installed hook removed.
#pragma once

#include <memory>
#include <string>

#include "legacy/qbase/Synchronization/QCriticalSection.h"
#include "platform/base/types.h"

class QWinClass;
class QWindowsHook;

class QGlobalData {
 public:
  static constexpr int kHookSlots = 17;

  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE instance);

  // Serialises window-class registration and window creation.
  static QCriticalSection& GetWindowLock();
  // Keeps a registered class under its name (the record owns it from now on).
  static void AddWindowClass(const std::string& name, std::shared_ptr<QWinClass> window_class);
  static std::shared_ptr<QWinClass> FindWindowClass(const std::string& name);
  // Registers a class whose windows go through QWinBase::WindowProc: the module instance, the
  // icon id of the QDll object (in a program the QApp's name resource id), style CS_DBLCLKS and the
  // background brush value 5 (a system colour) unless one is given; the record keeps it.
  // QWinException 1003 on failure.
  static void RegisterWindowClass(const std::string& name);
  static void RegisterWindowClass(const std::string& name, HBRUSH background);
  static void RegisterWindowClass(const std::string& name, HBRUSH background, HICON icon,
                                  HICON small_icon);

  // Stores the hook in its slot; a slot already taken throws QGenException 9501.
  static void AddHook(QWindowsHook* hook);
  // The hook in a slot (null when free or out of range); RemoveHook frees the slot if it holds
  // this hook.
  static QWindowsHook* GetHookSlot(int slot);
  static void RemoveHook(QWindowsHook* hook);

  // Nested wait-cursor requests (+1 or -1): the cursor shown before the first request comes back
  // only when the last one ends.
  static void ChangeWaitCursor(int step);
  static void SetWaitCursor(HCURSOR cursor);
};
