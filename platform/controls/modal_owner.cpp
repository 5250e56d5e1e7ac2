/*
 * Two maps keyed by window handle share one mutex: Table counts the holds on each owner, and Loops
 * keeps the function that ends the loop running for a window. A hold's constructor raises the
 * count and Release lowers it; a registration stores its function and its destructor puts the
 * earlier one back. Window and loop code is called after the lock is dropped, because it may come
 * back into these functions and the mutex is not recursive.
 */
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

std::map<HWND, std::function<void(INT_PTR)>>& Loops() {
  static std::map<HWND, std::function<void(INT_PTR)>> loops;
  return loops;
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
    // An owner that every hold found disabled is left disabled at the end. With two nested holds
    // the first sets the flag, and it stays set although the second finds the window disabled.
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
  // Cleared first, so the destructor after an explicit Release does not lower the count twice.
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

ModalLoopRegistration::ModalLoopRegistration(HWND window, std::function<void(INT_PTR)> end)
    : window_(window) {
  std::lock_guard lock(Mu());
  auto& slot = Loops()[window];
  // Nested registrations for one window must go in reverse order, since each puts back what it
  // found here.
  previous_ = std::move(slot);
  slot = std::move(end);
}

ModalLoopRegistration::~ModalLoopRegistration() {
  std::lock_guard lock(Mu());
  if (previous_) {
    Loops()[window_] = std::move(previous_);
  } else {
    Loops().erase(window_);
  }
}

bool EndRegisteredModalLoop(HWND window, INT_PTR result) {
  std::function<void(INT_PTR)> end;
  {
    std::lock_guard lock(Mu());
    auto it = Loops().find(window);
    if (it == Loops().end() || !it->second) return false;
    // Copied, so the function object outlives a registration that is removed before or during the
    // call.
    end = it->second;
  }
  // Outside the lock: the loop's own code runs.
  end(result);
  return true;
}

}  // namespace platform
