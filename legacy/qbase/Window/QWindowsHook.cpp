#include "legacy/qbase/Window/QWindowsHook.h"

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/window/message.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\Window\\QWindowsHook";
}  // namespace

QWindowsHook::~QWindowsHook() {
  Uninstall();
}

void QWindowsHook::Uninstall() {
  if (m_hook != nullptr) UnhookWindowsHookEx(m_hook);
  m_hook = nullptr;
  if (m_slot >= 0) QGlobalData::RemoveHook(this);
  m_slot = -1;
}

void QWindowsHook::CreateCallWndProc(HINSTANCE instance, DWORD thread_id) {
  const int previous_slot = m_slot;
  m_slot = 0;
  try {
    QGlobalData::AddHook(this);
  } catch (...) {
    // The slot belongs to the hook already there, which may be this one: an installed hook keeps
    // its slot, so that its destructor still clears it.
    m_slot = previous_slot;
    throw;
  }
  m_hook = SetWindowsHookExA(WH_CALLWNDPROC, &QWindowsHook::HookProc, instance, thread_id);
  if (m_hook == nullptr) {
    const DWORD error = GetLastError();
    QGlobalData::RemoveHook(this);
    m_slot = -1;
    throw QGenException(kSourceFile, "CreateCallWndProc", 88, 11501, static_cast<int>(error));
  }
}

LRESULT QWindowsHook::HookProc(int code, WPARAM wparam, LPARAM lparam) {
  QWindowsHook* hook = QGlobalData::GetHookSlot(0);
  if (code >= 0 && hook != nullptr && !hook->OnHook(wparam, lparam)) return 0;
  return CallNextHookEx(hook != nullptr ? hook->m_hook : nullptr, code, wparam, lparam);
}
