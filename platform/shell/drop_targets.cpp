/*
 * Keeps a table of drop targets by window and plays a whole drag over them in one call.
 * RegisterDragDrop puts a reference in the table; RevokeDragDrop, the window's WM_NCDESTROY or OLE
 * ending on the registering thread takes it out. The entry is removed under the registry's mutex
 * and Release is called after letting it go, because Release may run the target's own code, which
 * could come back here. DragDataObject finds the target under a point and takes it through
 * DragEnter, DragOver and then Drop or DragLeave.
 */
#include "platform/shell/drop_targets.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/com/ole_state.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::shell {
namespace {

struct Registration {
  // The table holds one reference, given up by whoever removes the entry.
  IDropTarget* target = nullptr;
  DWORD thread = 0;  // the thread that registered it
};

struct Registry {
  std::mutex mu;
  std::map<HWND, Registration> by_window;
  // Installed by the first registration and kept for the later ones.
  HHOOK hook = nullptr;
  bool ending_hook_added = false;
};

Registry& Reg() {
  static Registry r;
  return r;
}

// Takes the registration of a window out of the table; the caller releases the target.
IDropTarget* TakeLocked(Registry& r, HWND hwnd) {
  auto it = r.by_window.find(hwnd);
  if (it == r.by_window.end()) return nullptr;
  IDropTarget* target = it->second.target;
  r.by_window.erase(it);
  return target;
}

// A registration goes with its window: the window's last message lets the target go, so a
// destroyed window never keeps a target alive nor hands it a later drag.
LRESULT WatchDestroy(int code, WPARAM wparam, LPARAM lparam) {
  const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lparam);
  IDropTarget* gone = nullptr;
  HHOOK hook = nullptr;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    // Read under the mutex, as another thread may be installing it.
    hook = r.hook;
    if (code == HC_ACTION && cwp && cwp->message == WM_NCDESTROY) gone = TakeLocked(r, cwp->hwnd);
  }
  if (gone) gone->Release();
  // Passed on whatever the message, so other hooks still see it.
  return CallNextHookEx(hook, code, wparam, lparam);
}

// OLE ending on a thread lets go of the targets that thread registered.
void RevokeThreadTargets() {
  std::vector<IDropTarget*> gone;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    const DWORD me = GetCurrentThreadId();
    for (auto it = r.by_window.begin(); it != r.by_window.end();) {
      if (it->second.thread == me) {
        gone.push_back(it->second.target);
        it = r.by_window.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IDropTarget* t : gone) t->Release();
}

// The process check turns away windows that exist but belong to another program.
bool IsOurWindow(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid == GetCurrentProcessId();
}

POINTL ToPointL(POINT p) {
  return POINTL{p.x, p.y};
}

}  // namespace

IDropTarget* RegisteredDropTarget(HWND hwnd) {
  auto& r = Reg();
  std::lock_guard lock(r.mu);
  auto it = r.by_window.find(hwnd);
  if (it == r.by_window.end()) return nullptr;
  // Taken under the mutex, so a revoke on another thread cannot free the target first; the caller
  // releases it.
  it->second.target->AddRef();
  return it->second.target;
}

DragOutcome DragDataObject(IDataObject* data, POINT screen, DWORD key_state, DWORD allowed_effects,
                           DragEnd end) {
  DragOutcome out;
  if (!data) {
    out.hr = E_INVALIDARG;
    return out;
  }
  IDropTarget* target = nullptr;
  // Climbs from the window at the point through its parents until one has a target. It stops at a
  // window without WS_CHILD, whose GetParent could answer an owner rather than a parent.
  for (HWND h = WindowFromPoint(screen); h && !target;
       h = (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr) {
    target = RegisteredDropTarget(h);
    if (target) out.target = h;
  }
  if (!target) return out;
  // The target's methods are called directly, so this must run on the thread of its window.
  if (GetWindowThreadProcessId(out.target, nullptr) != GetCurrentThreadId()) {
    target->Release();
    out.hr = RPC_E_WRONG_THREAD;
    return out;
  }
  const POINTL pt = ToPointL(screen);
  DWORD effect = allowed_effects;
  out.hr = target->DragEnter(data, key_state, pt, &effect);
  if (FAILED(out.hr)) {
    // A target that failed DragEnter was never entered, so it gets no DragLeave.
    target->Release();
    return out;
  }
  out.enter_effect = effect & allowed_effects;
  // DragEnter may have written its answer into effect, so the allowed set is put back. Answers are
  // masked as well: with only DROPEFFECT_COPY allowed, copy and move together count as copy.
  effect = allowed_effects;
  out.hr = target->DragOver(key_state, pt, &effect);
  out.over_effect = SUCCEEDED(out.hr) ? (effect & allowed_effects) : DROPEFFECT_NONE;
  // A target that refuses the data where the button is let go never sees the drop.
  if (end == DragEnd::kDrop && out.over_effect != DROPEFFECT_NONE) {
    effect = out.over_effect;
    const DWORD buttons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    // The buttons are cleared because a drop happens as they are let go; keys such as MK_CONTROL
    // stay.
    out.hr = target->Drop(data, key_state & ~buttons, pt, &effect);
    out.drop_effect = SUCCEEDED(out.hr) ? (effect & allowed_effects) : DROPEFFECT_NONE;
    // Says that Drop was called, even when it failed; out.hr tells how it went.
    out.dropped = true;
  } else {
    const HRESULT hr = target->DragLeave();
    // An error from DragOver comes first and is not replaced by DragLeave's result.
    if (SUCCEEDED(out.hr)) out.hr = hr;
  }
  target->Release();
  return out;
}

}  // namespace platform::shell

HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
  using namespace platform::shell;
  if (!platform::com::OleInitializedOnThisThread()) return E_OUTOFMEMORY;
  if (!pDropTarget) return E_INVALIDARG;
  if (!IsOurWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  auto& r = Reg();
  bool add_ending_hook = false;
  {
    std::lock_guard lock(r.mu);
    if (r.by_window.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    // The hook comes before the table entry, so no window is registered without its destruction
    // being watched.
    if (!r.hook) {
      r.hook = SetWindowsHookExA(WH_CALLWNDPROC, &WatchDestroy, nullptr, 0);
      if (!r.hook) return E_OUTOFMEMORY;
    }
    // The flag is claimed under the mutex so that one thread alone adds the ending hook, which it
    // does after the lock is released.
    add_ending_hook = !r.ending_hook_added;
    r.ending_hook_added = true;
    pDropTarget->AddRef();
    r.by_window[hwnd] = Registration{pDropTarget, GetCurrentThreadId()};
  }
  if (add_ending_hook) platform::com::AddOleEndingHook(&RevokeThreadTargets);
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  using namespace platform::shell;
  if (!IsOurWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  IDropTarget* gone = nullptr;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    gone = TakeLocked(r, hwnd);
  }
  if (!gone) return DRAGDROP_E_NOTREGISTERED;
  gone->Release();
  return S_OK;
}
