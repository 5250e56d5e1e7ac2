// Hooks, accelerators, key translation, the dialog-message hook point and registered messages.
#include <atomic>
#include <cstdio>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"
#include "platform/window/input.h"
#include "platform/window/window_internal.h"

namespace platform::wm {
namespace {

// One installed hook. The id is also the value handed out as the HHOOK, and NextHook copies the
// whole record out, so the procedure can run after the lock is released.
struct Hook {
  std::uint32_t id;
  int type;
  HOOKPROC proc;
  DWORD thread_id;  // 0: every thread
};

// One mutex guards all of this. Hook procedures, the dialog handler and accelerator sends run with
// it released, because they may call back into functions here that lock it again.
struct Extras {
  std::mutex mu;
  std::vector<Hook> hooks;  // newest first
  // Counting starts above zero because 0 has other meanings: a null handle is a failed install,
  // and NextHook reads 0 as "start from the newest".
  std::uint32_t next_hook = 0x10;
  std::map<std::uint32_t, std::vector<ACCEL>> accelerators;
  std::uint32_t next_accel = 0x10;
  std::function<bool(HWND, MSG*)> dialog_handler;
  std::map<std::string, UINT> registered;  // lower-case name -> number, this process's cache
};

Extras& X() {
  static auto* extras = new Extras;  // lives to the end of the process
  return *extras;
}

// The thread test uses the calling thread, so this has to run on the thread that is about to call
// the hook.
bool Applies(const Hook& h, int type) {
  return h.type == type && (h.thread_id == 0 || h.thread_id == GetCurrentThreadId());
}

// The first hook of a kind for this thread after `after` (0: from the newest).
const Hook* NextHook(int type, std::uint32_t after, Hook* copy) {
  std::lock_guard lock(X().mu);
  // With hooks 0x12, 0x11, 0x10 and `after` 0x11, the loop skips 0x12, passes over 0x11 itself and
  // first considers 0x10. If `after` has been unhooked meanwhile, `passed` stays false and the
  // chain ends.
  bool passed = after == 0;
  for (auto& h : X().hooks) {
    if (!passed) {
      passed = h.id == after;
      continue;
    }
    if (Applies(h, type)) {
      *copy = h;
      return copy;
    }
  }
  return nullptr;
}

}  // namespace

// Only the newest matching hook is called here; older ones run when it calls CallNextHookEx. The
// result is the window procedure's, and the hook's own return value is dropped.
LRESULT CallWithHooks(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool from_this_thread) {
  Hook hook;
  if (NextHook(WH_CALLWNDPROC, 0, &hook)) {
    CWPSTRUCT cwp{lparam, wparam, msg, hwnd};
    hook.proc(HC_ACTION, from_this_thread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp));
  }
  WNDPROC proc = nullptr;
  {
    // The window is looked up after the hook, which may have destroyed it or changed its
    // procedure. The pointer is copied so that the procedure runs without the registry lock.
    std::lock_guard lock(Reg().mu);
    auto window = FindLocked(hwnd);
    if (!window) return 0;
    proc = window->proc;
  }
  if (!proc) return 0;
  auto& q = MyQueue();
  // For a message from another thread DeliverSent has already pushed the real sender, so pushing
  // here as well would hide it from GetMessageSender.
  if (from_this_thread) {
    q.senders.push_back(ThisThreadSender());
  }
  const LRESULT r = proc(hwnd, msg, wparam, lparam);
  if (from_this_thread) q.senders.pop_back();
  return r;
}

// The hook receives the caller's own MSG and may change it; GetMessageA tests for WM_QUIT after
// this call, so it sees the changed message.
void RunGetMessageHooks(UINT remove, MSG* msg) {
  Hook hook;
  if (NextHook(WH_GETMESSAGE, 0, &hook))
    hook.proc(HC_ACTION, remove, reinterpret_cast<LPARAM>(msg));
}

}  // namespace platform::wm

using namespace platform::wm;

HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
  if (id != WH_CALLWNDPROC && id != WH_GETMESSAGE) {
    std::fprintf(stderr, "SetWindowsHookExA: unsupported hook kind %d\n", id);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  std::lock_guard lock(X().mu);
  const std::uint32_t handle = X().next_hook++;
  // Inserting at the front keeps the list newest first, the order NextHook relies on.
  X().hooks.insert(X().hooks.begin(), Hook{handle, id, proc, thread_id});
  return reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(handle));
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hook));
  std::lock_guard lock(X().mu);
  const auto before = X().hooks.size();
  std::erase_if(X().hooks, [&](const Hook& h) { return h.id == id; });
  if (X().hooks.size() == before) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// The caller passes no hook kind, so it is found from the handle. A hook that was removed while
// its procedure ran has no kind any more, and the call returns 0 without going further down the
// chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
  const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hook));
  int type = 0;
  {
    std::lock_guard lock(X().mu);
    for (auto& h : X().hooks)
      if (h.id == id) type = h.type;
  }
  if (!type) return 0;
  Hook next;
  if (!NextHook(type, id, &next)) return 0;
  return next.proc(code, wparam, lparam);
}

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(X().mu);
  const std::uint32_t handle = X().next_accel++;
  // The entries are copied, so the caller's array may be freed or changed afterwards.
  X().accelerators[handle].assign(entries, entries + count);
  return reinterpret_cast<HACCEL>(static_cast<std::uintptr_t>(handle));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard lock(X().mu);
  return X().accelerators.erase(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table)))
             ? TRUE
             : FALSE;
}

// With null `entries` the result is the table's size; otherwise it is the number copied. Asking
// for 2 entries of a table of 5 copies and returns 2.
int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count) {
  std::lock_guard lock(X().mu);
  auto it =
      X().accelerators.find(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table)));
  if (it == X().accelerators.end()) return 0;
  if (!entries) return static_cast<int>(it->second.size());
  const int n = std::min(count, static_cast<int>(it->second.size()));
  for (int i = 0; i < n; ++i) entries[i] = it->second[static_cast<size_t>(i)];
  return n;
}

// Returns 1 once an entry has matched and its command has been sent, and 0 when the message is
// left for the caller to translate and dispatch. The first matching entry in table order wins.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!msg) return 0;
  std::vector<ACCEL> entries;
  {
    std::lock_guard lock(X().mu);
    auto it =
        X().accelerators.find(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table)));
    if (it == X().accelerators.end()) {
      SetLastError(ERROR_INVALID_ACCEL_HANDLE);
      return 0;
    }
    // Work goes on with a copy, because the SendMessageA below runs a window procedure that may
    // create or destroy tables.
    entries = it->second;
  }
  if (!hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) return 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  // Bit 29 of lParam is the context code of a key message, set while Alt was held.
  const bool alt = GetKeyState(VK_MENU) < 0 ||
                   ((m == WM_SYSKEYDOWN || m == WM_SYSCHAR) && (msg->lParam & (1 << 29)));
  for (const auto& a : entries) {
    bool hit;
    // Virtual-key entries need the modifiers to match exactly: an FCONTROL entry for S does not
    // fire on Ctrl+Shift+S. Character entries below check just FALT, since Shift and Ctrl are
    // already reflected in the character.
    if (a.fVirt & FVIRTKEY) {
      hit = (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && a.key == (msg->wParam & 0xFFFF) &&
            static_cast<bool>(a.fVirt & FSHIFT) == shift &&
            static_cast<bool>(a.fVirt & FCONTROL) == control &&
            static_cast<bool>(a.fVirt & FALT) == alt;
    } else {
      hit = a.key == (msg->wParam & 0xFFFF) &&
            ((m == WM_CHAR && !(a.fVirt & FALT)) || (m == WM_SYSCHAR && (a.fVirt & FALT)));
    }
    if (!hit) continue;
    // The 1 in the high word tells the window that the command came from an accelerator and not
    // from a menu.
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

// TRUE means the message was a key message, not that a character was made: key releases and keys
// without a character return TRUE too.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  const UINT m = msg->message;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
  const auto vk = static_cast<int>(msg->wParam & 0xFF);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool caps = GetKeyState(0x14) & 1;  // VK_CAPITAL toggled
  int ch = -1;
  int layout_character = 0;
  // When the layout gives an answer it is final: 0 means the key types nothing, and the rules for
  // letters and digits below are not tried.
  if (platform::input::LayoutCharacter(msg->lParam, &layout_character)) {
    ch = layout_character == 0 ? -1 : layout_character;
  } else if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 'C' - 'A' + 1 = 3. Shift and Caps Lock cancel out, so with both on the letter
    // is lower case.
    ch = control ? vk - 'A' + 1 : ((shift != caps) ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    ch = shift ? ")!@#$%^&*("[vk - '0'] : vk;
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
             vk == VK_ESCAPE) {
    ch = vk;
  } else {
    ch = platform::input::CharacterForKey(vk, shift, control, GetKeyState(VK_MENU) < 0);
  }
  if (ch < 0) return TRUE;
  PostedMessage p;
  // Copying the key message keeps its window, lParam, time and cursor position for the character;
  // only the message number and wParam change.
  p.msg = *msg;
  p.msg.message = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  p.msg.wParam = static_cast<WPARAM>(ch);
  p.sender = ThisThreadSender();
  auto& q = MyQueue();
  std::lock_guard lock(platform::WaitMutex());
  q.posted.push_front(p);  // the character comes before anything queued later
  q.changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  platform::NotifyWaiters();
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  std::function<bool(HWND, MSG*)> handler;
  {
    std::lock_guard lock(X().mu);
    // Copied out so that the handler runs unlocked and may itself be replaced during the call.
    handler = X().dialog_handler;
  }
  return handler && dialog && msg && handler(dialog, msg) ? TRUE : FALSE;
}

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Numbers are per user and sandbox root, so the cache is keyed by the run folder too.
  const std::string key = platform::RunDir() + "\n" + Lower(name);
  {
    std::lock_guard lock(X().mu);
    auto it = X().registered.find(key);
    if (it != X().registered.end()) return it->second;
  }
  // Asked without the lock, so two threads may both miss the cache and both store under the same
  // key. A 0 is not cached, and the next call tries again.
  const UINT number = RegisteredMessageNumber(Lower(name));
  if (!number) return 0;
  std::lock_guard lock(X().mu);
  X().registered[key] = number;
  return number;
}

namespace platform {

// An empty function removes the handler, after which IsDialogMessageA returns FALSE.
void SetDialogMessageHandler(std::function<bool(HWND, MSG*)> handler) {
  std::lock_guard lock(wm::X().mu);
  wm::X().dialog_handler = std::move(handler);
}

namespace {
// Atomic, so one thread can set the handler while another reads it without a lock. It is null
// until one is set.
std::atomic<MenuKeyHandler> g_menu_key_handler{nullptr};
}  // namespace

void SetMenuKeyHandler(MenuKeyHandler handler) {
  g_menu_key_handler = handler;
}

MenuKeyHandler GetMenuKeyHandler() {
  return g_menu_key_handler;
}

}  // namespace platform
