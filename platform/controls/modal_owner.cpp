#include "platform/controls/modal_owner.h"

#include <map>
#include <mutex>

#include "platform/sync/thread_ids.h"
#include "platform/window/window.h"

namespace platform {

namespace {

struct Held {
  int holds = 0;
  bool disabled_by_holds = false;  // a hold found it enabled and disabled it
};

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

std::map<HWND, Held>& Table() {
  static std::map<HWND, Held> table;
  return table;
}

}  // namespace

ModalOwnerHold::ModalOwnerHold(HWND owner) {
  if (owner == nullptr || !IsWindow(owner)) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  if (pid != GetCurrentProcessId()) return;
  bool disable = false;
  {
    std::lock_guard lock(Mu());
    Held& held = Table()[owner];
    ++held.holds;
    if (IsWindowEnabled(owner)) {
      held.disabled_by_holds = true;
      disable = true;
    }
  }
  owner_ = owner;
  // Outside the lock: WM_ENABLE runs the window's own code.
  if (disable) EnableWindow(owner, FALSE);
}

void ModalOwnerHold::Release() {
  if (owner_ == nullptr) return;
  const HWND owner = owner_;
  owner_ = nullptr;
  bool enable = false;
  {
    std::lock_guard lock(Mu());
    auto it = Table().find(owner);
    if (it == Table().end()) return;
    if (--it->second.holds > 0) return;
    enable = it->second.disabled_by_holds;
    Table().erase(it);
  }
  if (enable && IsWindow(owner)) EnableWindow(owner, TRUE);
}

bool IsHeldByModalLoop(HWND hwnd) {
  if (hwnd == nullptr) return false;
  std::lock_guard lock(Mu());
  auto it = Table().find(hwnd);
  return it != Table().end() && it->second.holds > 0;
}

}  // namespace platform
