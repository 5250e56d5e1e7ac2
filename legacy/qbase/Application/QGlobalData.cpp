/*
 * Holds window classes, installed hooks and the wait-cursor count in one State object, each group
 * under its own lock. RegisterWindowClass builds a class and hands it to AddWindowClass;
 * FindWindowClass gives it back by name. AddHook, GetHookSlot and RemoveHook share a table with
 * one hook per slot. At exit the State destructor empties both and sets g_destroyed, which
 * GetHookSlot and RemoveHook test before they touch the record.
 */
#include "legacy/qbase/Application/QGlobalData.h"

#include <strings.h>
#include <map>

#include "legacy/qbase/Application/QApp.h"
#include "legacy/qbase/Application/QDll.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "legacy/qbase/Window/QWinClass.h"
#include "legacy/qbase/Window/QWindowsHook.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\Application\\QGlobalData";
}  // namespace

namespace {

// Window class names ignore case in Windows, so "Main" and "MAIN" must be one key here too.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct State {
  ~State();

  HCURSOR waitCursor = nullptr;
  QCriticalSection cursorLock;
  QCriticalSection windowLock;
  std::map<std::string, std::shared_ptr<QWinClass>, NoCase> windowClasses;
  int waitCount = 0;
  HCURSOR savedCursor = nullptr;
  QCriticalSection hookLock;
  QWindowsHook* hooks[QGlobalData::kHookSlots] = {};
  bool hooksReady = false;
};

// Set once the record is gone, so hooks destroyed later at exit leave it alone.
bool g_destroyed = false;

// A function-local static is built on the first call, so constructors of global objects can use
// the record before main starts.
State& Data() {
  static State state;
  return state;
}

State::~State() {
  {
    QCriticalSectionLock lock(windowLock);
    windowClasses.clear();
  }
  {
    QCriticalSectionLock lock(hookLock);
    if (hooksReady)
      for (QWindowsHook*& hook : hooks)
        if (hook != nullptr) {
          hook->Uninstall();
          hook = nullptr;
        }
  }
  g_destroyed = true;
}

}  // namespace

QCriticalSection& QGlobalData::GetWindowLock() {
  return Data().windowLock;
}

void QGlobalData::AddWindowClass(const std::string& name, std::shared_ptr<QWinClass> window_class) {
  State& data = Data();
  QCriticalSectionLock lock(data.windowLock);
  // A name already present gets the new class and the record drops its reference to the old one,
  // which lives on while a caller of FindWindowClass still holds it.
  data.windowClasses[name] = std::move(window_class);
}

std::shared_ptr<QWinClass> QGlobalData::FindWindowClass(const std::string& name) {
  State& data = Data();
  QCriticalSectionLock lock(data.windowLock);
  auto found = data.windowClasses.find(name);
  return found == data.windowClasses.end() ? nullptr : found->second;
}

void QGlobalData::RegisterWindowClass(const std::string& name) {
  // A system colour as a brush: the colour index plus one.
  RegisterWindowClass(name, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(5)));
}

void QGlobalData::RegisterWindowClass(const std::string& name, HBRUSH background) {
  RegisterWindowClass(name, background, nullptr, nullptr);
}

void QGlobalData::RegisterWindowClass(const std::string& name, HBRUSH background, HICON icon,
                                      HICON small_icon) {
  // The class icon has the id of the library's icon, or of the program's name string.
  UINT icon_id = 0;
  if (QDll* dll = QDll::GetDll()) {
    icon_id = dll->GetResourceId();
  } else if (QApp* app = QApp::GetApp()) {
    // The stored id is 0 until InitApp has asked for it, so a class registered earlier asks the
    // object itself.
    icon_id = app->GetNameResourceId() != 0 ? app->GetNameResourceId() : app->GetResourceId();
  }
  auto window_class = std::make_shared<QWinClass>();
  window_class->Create(icon_id, name, GetInstance(), &QWinBase::WindowProc, background, CS_DBLCLKS,
                       icon, small_icon);
  // Create comes first: when it throws, no entry for the failed class reaches the map.
  AddWindowClass(name, std::move(window_class));
}

void QGlobalData::AddHook(QWindowsHook* hook) {
  State& data = Data();
  QCriticalSectionLock lock(data.hookLock);
  if (!data.hooksReady) {
    for (QWindowsHook*& slot : data.hooks) slot = nullptr;
    data.hooksReady = true;
  }
  const int slot = hook->GetSlot();
  if (slot < 0 || slot >= kHookSlots)
    throw QGenException(kSourceFile, "AddHook", __LINE__, "Hook slot out of range.", 0, 0);
  if (data.hooks[slot] != nullptr) throw QGenException(kSourceFile, "AddHook", 108, 9501, 0);
  data.hooks[slot] = hook;
}

QWindowsHook* QGlobalData::GetHookSlot(int slot) {
  if (g_destroyed || slot < 0 || slot >= kHookSlots) return nullptr;
  State& data = Data();
  QCriticalSectionLock lock(data.hookLock);
  return data.hooksReady ? data.hooks[slot] : nullptr;
}

void QGlobalData::RemoveHook(QWindowsHook* hook) {
  if (g_destroyed) return;
  State& data = Data();
  QCriticalSectionLock lock(data.hookLock);
  const int slot = hook->GetSlot();
  // The identity test matters for a hook that does not own the entry: its slot number may be one
  // that another hook holds.
  if (data.hooksReady && slot >= 0 && slot < kHookSlots && data.hooks[slot] == hook)
    data.hooks[slot] = nullptr;
}

void QGlobalData::ChangeWaitCursor(int step) {
  State& data = Data();
  QCriticalSectionLock lock(data.cursorLock);
  data.waitCount += step;
  if (data.waitCount <= 0) {
    // Without this reset a surplus release would leave -1, and the next request would reach 0 and
    // land in this branch instead of showing the wait cursor.
    data.waitCount = 0;
    SetCursor(data.savedCursor);
    return;
  }
  HCURSOR previous = SetCursor(data.waitCursor);
  // Steps +1, +1, -1, -1 give counts 1, 2, 1, 0. The cursor is saved at the first 1 alone: at 2
  // the previous cursor is already the wait cursor, and the step test keeps the falling 1 from
  // overwriting the saved one.
  if (step > 0 && data.waitCount == 1) data.savedCursor = previous;
}

void QGlobalData::SetWaitCursor(HCURSOR cursor) {
  State& data = Data();
  QCriticalSectionLock lock(data.cursorLock);
  data.waitCursor = cursor;
}
