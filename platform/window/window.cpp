// Window life cycle, window longs, texts and the default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/input.h"
#include "platform/window/window_internal.h"

namespace platform::wm {

// The caller holds Reg().mu. A handle with bits above the low 32 is rejected, because cutting it
// down to a table key could make it match some other window.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
  auto& reg = Reg();
  if (reinterpret_cast<std::uintptr_t>(hwnd) > 0xFFFFFFFFu) return nullptr;
  auto it = reg.windows.find(HwndValue(hwnd));
  return it == reg.windows.end() ? nullptr : it->second;
}

// The lock is released on return. The shared pointer keeps the object alive, but the window may
// leave the tables at any moment after that.
std::shared_ptr<Window> Find(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  return FindLocked(hwnd);
}

// Follows parent links upwards while the window has WS_CHILD, so owners are not followed and a
// window is not its own descendant. The caller holds Reg().mu.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
  auto window = FindLocked(hwnd);
  while (window && (window->style & WS_CHILD) && window->parent) {
    if (window->parent == ancestor) return true;
    window = FindLocked(window->parent);
  }
  return false;
}

// Answers 0 for a handle that is not in this process's table, which includes windows of other
// processes.
DWORD OwnerThread(HWND hwnd) {
  auto window = Find(hwnd);
  return window ? window->thread_id : 0;
}

void SetTextInternal(HWND hwnd, const std::string& text) {
  {
    std::lock_guard lock(Reg().mu);
    auto window = FindLocked(hwnd);
    if (!window) return;
    window->text = text;
    // A window that is already published is published again under the same lock, so that the
    // outside record follows the text. During WM_NCCREATE it is not published yet, and only the
    // text is stored.
    if (window->published) Publish(*window);
  }
  DisplayWindowChanged(hwnd);
}

namespace {

// Removes a window from the tables once its last message is delivered.
void Unlink(const std::shared_ptr<Window>& window) {
  auto& reg = Reg();
  bool published = false;
  {
    std::lock_guard lock(reg.mu);
    // A window sits in exactly one list, chosen here by the same tests as at its creation:
    // message-only, children of its parent, or top level.
    auto erase = [&](std::vector<HWND>& list) {
      list.erase(std::remove(list.begin(), list.end(), window->hwnd), list.end());
    };
    if (window->parent == HWND_MESSAGE) {
      erase(reg.message_only);
    } else if ((window->style & WS_CHILD) && window->parent) {
      if (auto parent = FindLocked(window->parent)) erase(parent->children);
    } else {
      erase(reg.top_level);
    }
    if (reg.foreground == window->hwnd) reg.foreground = nullptr;
    // Balances the increment in CreateWindowExA. A class can only be unregistered when no window
    // is counted.
    window->cls->windows--;
    published = window->published;
    window->published = false;
    reg.windows.erase(HwndValue(window->hwnd));
  }
  // The tables are already updated and the lock is free when the broker, the display and the queue
  // are told that the window has gone.
  if (published) Unpublish(window->hwnd);
  DisplayWindowGone(window->hwnd);
  ForgetWindowInQueue(window->thread_id, window->hwnd);
  // Focus, activation and capture are kept per thread, so this clears them in the calling thread's
  // queue.
  auto& q = MyQueue();
  if (q.focus == window->hwnd) q.focus = nullptr;
  if (q.active == window->hwnd) q.active = nullptr;
  if (q.capture == window->hwnd) q.capture = nullptr;
}

// Returns a copy, so the callers can send messages while they walk it, even if a procedure creates
// or destroys children meanwhile.
std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto window = FindLocked(hwnd);
  return window ? window->children : std::vector<HWND>{};
}

// Parents first. The children are read after the window has handled its own WM_DESTROY, so changes
// made by that handler are taken into account.
void SendDestroyTree(HWND hwnd) {
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(hwnd)) SendDestroyTree(child);
}

// Children first, so a window has no children left in the tables when it gets WM_NCDESTROY. The
// window is looked up after its children are gone, and the shared pointer keeps it alive for
// Unlink.
void FreeTree(HWND hwnd) {
  for (HWND child : ChildrenOf(hwnd)) FreeTree(child);
  auto window = Find(hwnd);
  if (!window) return;
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  Unlink(window);
}

// Fails the creation after WM_NCCREATE refused it: only WM_NCDESTROY is sent.
void AbandonCreation(const std::shared_ptr<Window>& window) {
  SendMessageA(window->hwnd, WM_NCDESTROY, 0, 0);
  Unlink(window);
}

}  // namespace
}  // namespace platform::wm

using namespace platform::wm;

// Creates the window in steps that procedures can observe: it is entered in the tables, receives
// WM_NCCREATE and WM_CREATE, is published, hears its size and position, notifies its parent, and
// is shown last. Either of the first two messages can refuse, which undoes the creation and
// returns nullptr.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  if (!class_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto cls = LookupClass(class_name);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  window->thread_id = GetCurrentThreadId();
  window->cls = cls;
  // WS_VISIBLE is held back until the end, where ShowWindow makes the window visible. The
  // CREATESTRUCTA still shows the style as the caller gave it.
  window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
  window->ex_style = ex_style;
  window->proc = cls->proc;
  window->instance = instance;
  // The extra bytes start as zeros, as many as the class asks for.
  window->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
  if ((style & WS_CHILD) && !parent) {
    SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
    return nullptr;
  }
  // A child of the desktop is a top-level window of its thread that keeps WS_CHILD and its id:
  // it is published like any other top-level window, so other processes find it.
  if (parent == GetDesktopWindow()) parent = nullptr;
  // From here on a window with WS_CHILD may still count as top level, namely under the desktop or
  // under HWND_MESSAGE. The steps below therefore test this flag and not the style.
  const bool child = (style & WS_CHILD) && parent && parent != HWND_MESSAGE;
  if (child) {
    window->id = reinterpret_cast<LONG_PTR>(menu);
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    // A default width decides the height as well: a top-level window gets 640 by 480 whatever
    // height was passed, and a child gets 0 by 0.
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
    window->id = reinterpret_cast<LONG_PTR>(menu);
  }
  // Stored as edges. For example, x 10 and width 300 give right 310. A negative size counts as 0,
  // so right and bottom never lie before left and top.
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // A top-level window may be owned by another process's window (a dialog of the engine opened
  // for the form server): it keeps that owner, with no enable or z-order effect across processes.
  RemoteWindow foreign_owner;
  // The broker is asked only when the handle is unknown here. A child never takes this way, so a
  // foreign parent for a child ends in ERROR_INVALID_WINDOW_HANDLE below.
  const bool foreign = !child && parent && parent != HWND_MESSAGE && !Find(parent) &&
                       LookupRemote(parent, &foreign_owner) && !foreign_owner.message_only;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    if (foreign) {
      window->owner = parent;
    } else if (parent && parent != HWND_MESSAGE) {
      // Looked up again under the lock, because the parent may have gone since the check above. On
      // failure nothing has been entered in the tables, so there is nothing to undo.
      auto p = FindLocked(parent);
      if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (child) {
        window->parent = parent;
      } else {
        // The owner of a top-level window is always a top-level window.
        while (p && (p->style & WS_CHILD) && p->parent) p = FindLocked(p->parent);
        window->owner = p ? p->hwnd : nullptr;
      }
    } else if (parent == HWND_MESSAGE) {
      window->parent = HWND_MESSAGE;
    }
    window->hwnd = ToHwnd(AllocateHandleValue());
    // The window must be in the table before its first message, since SendMessageA and the
    // functions its procedure calls find it by its handle.
    reg.windows[HwndValue(window->hwnd)] = window;
    cls->windows++;
    if (child) {
      // New children go to the bottom, so GW_CHILD/GW_HWNDNEXT walk in creation order.
      FindLocked(parent)->children.push_back(window->hwnd);
    } else if (parent == HWND_MESSAGE) {
      reg.message_only.push_back(window->hwnd);
    } else {
      // New top-level windows go to the front of their list, unlike children, which are appended.
      reg.top_level.insert(reg.top_level.begin(), window->hwnd);
    }
  }
  HWND hwnd = window->hwnd;
  // Carries the position, size and parent as resolved above: defaults are already replaced by
  // numbers, and the desktop as a parent has become null.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // Sent with the lock released, because the procedure calls functions that take it.
  // DefWindowProcA, for one, stores the window's text here.
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    AbandonCreation(window);
    return nullptr;
  }
  // By now the window counts as created, so a refusal takes the normal destruction with WM_DESTROY
  // and WM_NCDESTROY.
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed by its own WM_CREATE
  {
    std::lock_guard lock(Reg().mu);
    // Other processes can find the window only after WM_CREATE has succeeded, so they never see
    // one whose creation was refused. Children are not published.
    if (!child) {
      window->published = true;
      Publish(*window);
    }
  }
  if (!child) DisplayWindowCreated(hwnd);
  RECT r{};
  GetClientRect(hwnd, &r);
  // The first size and position are reported to each window, even one that stays hidden.
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  if (child && !(ex_style & WS_EX_NOPARENTNOTIFY))
    SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, window->id),
                 reinterpret_cast<LPARAM>(hwnd));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

HWND CreateWindowA(LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExA(0, class_name, window_name, style, x, y, width, height, parent, menu,
                         instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The teardown calls the window procedure and clears the calling thread's queue state, so it has
  // to run on the thread that owns the window.
  if (window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<HWND> owned;
  HWND parent = nullptr;
  bool notify_parent = false;
  {
    std::lock_guard lock(Reg().mu);
    // A nested call from a handler of the teardown ends here with success; the outer call finishes
    // the work.
    if (window->destroying) return TRUE;
    // The whole tree is marked at once: a child that destroys itself from its WM_DESTROY or
    // WM_NCDESTROY must not be torn down a second time.
    std::vector<std::shared_ptr<Window>> tree{window};
    // The vector grows while it is walked, which takes in the whole tree level by level without
    // recursion. The index stays valid when the vector reallocates, where an iterator would not.
    for (size_t i = 0; i < tree.size(); ++i) {
      tree[i]->destroying = true;
      for (HWND child : tree[i]->children)
        if (auto c = FindLocked(child)) tree.push_back(std::move(c));
    }
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Owned windows are only collected here. Destroying them sends messages, which must wait until
    // the lock is released. Windows of other threads are left out, as this thread may not destroy
    // them.
    for (HWND top : Reg().top_level) {
      auto w = FindLocked(top);
      if (w && w->owner == hwnd && w->thread_id == window->thread_id) owned.push_back(top);
    }
    // Read under the lock for use after it. Only the window named in the call notifies its parent;
    // its descendants go down with it silently.
    if ((window->style & WS_CHILD) && window->parent && window->parent != HWND_MESSAGE) {
      parent = window->parent;
      notify_parent = !(window->ex_style & WS_EX_NOPARENTNOTIFY);
    }
  }
  for (HWND o : owned) DestroyWindow(o);
  if (notify_parent)
    SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, window->id),
                 reinterpret_cast<LPARAM>(hwnd));
  // Two passes over the tree: each window hears WM_DESTROY while the tree is still in the tables,
  // and only then are windows removed, from the leaves up.
  SendDestroyTree(hwnd);
  FreeTree(hwnd);
  return TRUE;
}

// Calls the procedure directly, whatever procedure the window has at the moment. A subclass can
// thus pass a message on to the one it replaced without getting it back.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wparam, lparam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      // Values below 0x10000 are resource ordinals and not pointers, so they must not be read as a
      // string.
      if (cs && cs->lpszName && reinterpret_cast<std::uintptr_t>(cs->lpszName) >= 0x10000)
        SetTextInternal(hwnd, cs->lpszName);
      return TRUE;
    }
    // Closing means destroying unless the window handles the message itself. A message sent from
    // another thread runs on the owner's thread, so this is how other threads can ask for it.
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      SetTextInternal(hwnd, lparam ? reinterpret_cast<const char*>(lparam) : "");
      return TRUE;
    case WM_GETTEXT: {
      auto window = Find(hwnd);
      // wparam is the buffer size with the terminator, so 0 leaves no room even for that. It would
      // also wrap around in wparam - 1 below.
      if (!window || wparam == 0 || !lparam) return 0;
      std::string text;
      {
        std::lock_guard lock(Reg().mu);
        text = window->text;
      }
      // For "Hello world" and a size of 6, n is 5: "Hello" is copied and the terminator goes to
      // index 5.
      const size_t n = std::min(text.size(), static_cast<size_t>(wparam - 1));
      std::memcpy(reinterpret_cast<char*>(lparam), text.data(), n);
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(Reg().mu);
      auto window = FindLocked(hwnd);
      return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      // ICON_BIG names the big icon; ICON_SMALL and ICON_SMALL2 the small one.
      std::lock_guard lock(Reg().mu);
      auto window = FindLocked(hwnd);
      if (!window) return 0;
      // Anything but ICON_BIG selects the small icon. The reference points into the window, so it
      // is used only while the lock is held.
      HICON& slot = wparam == ICON_BIG ? window->icon_big : window->icon_small;
      const HICON previous = slot;
      if (msg == WM_SETICON) slot = reinterpret_cast<HICON>(lparam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_PAINT:
      // Marks the whole window as painted. A region left invalid would keep producing WM_PAINT.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    // WM_MOVE and WM_SIZE for a changed position come from here, so a procedure that keeps this
    // message to itself does not get them. A change with SWP_NOSIZE, for example, yields WM_MOVE
    // alone.
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (!pos) return 0;
      if (!(pos->flags & SWP_NOMOVE)) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      if (!(pos->flags & SWP_NOSIZE)) {
        const WPARAM kind = IsIconic(hwnd)   ? SIZE_MINIMIZED
                            : IsZoomed(hwnd) ? SIZE_MAXIMIZED
                                             : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(pos->cx, pos->cy));
      }
      return 0;
    }
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      if (auto handler = platform::GetMenuKeyHandler()) handler(hwnd, msg, wparam, lparam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are reserved for the system and are masked off before
      // comparing: 0xF063 still counts as SC_CLOSE, 0xF060.
      if ((wparam & 0xFFF0) == SC_KEYMENU)
        if (auto handler = platform::GetMenuKeyHandler()) handler(hwnd, msg, wparam, lparam);
      // Goes through WM_CLOSE instead of destroying at once, so the window can still refuse.
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      if ((wparam & 0xFFF0) == SC_MINIMIZE) ShowWindow(hwnd, SW_MINIMIZE);
      if ((wparam & 0xFFF0) == SC_MAXIMIZE) ShowWindow(hwnd, SW_MAXIMIZE);
      if ((wparam & 0xFFF0) == SC_RESTORE) ShowWindow(hwnd, SW_RESTORE);
      return 0;
    case WM_NCHITTEST:
      // There is no frame or caption, so each point of the window belongs to its client area.
      return HTCLIENT;
    case WM_SETCURSOR:
      return DefaultSetCursor(hwnd, wparam, lparam);
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return DefaultControlColor(hwnd, msg, wparam, lparam);
  }
  return 0;
}

LRESULT DefMDIChildProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

namespace {

// Tells two failures apart: a window the broker knows in another process gives
// ERROR_ACCESS_DENIED, and an unknown handle gives ERROR_INVALID_WINDOW_HANDLE. On success the
// last error is left alone.
std::shared_ptr<Window> LocalWindowOrError(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) {
    RemoteWindow remote;
    SetLastError(LookupRemote(hwnd, &remote) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  }
  return window;
}

}  // namespace

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  auto window = LocalWindowOrError(hwnd);
  if (!window) return 0;
  std::lock_guard lock(Reg().mu);
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((window->style & WS_CHILD) ? window->parent
                                                                   : window->owner);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      // Read as a signed 32-bit value, so a style with the top bit set, such as WS_POPUP, comes
      // back as a negative LONG_PTR.
      return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(window->ex_style);
    case GWLP_USERDATA:
      return window->user_data;
  }
  LONG_PTR value = 0;
  // Indexes not handled above are offsets into the extra bytes. An 8-byte value must fit whole:
  // with 16 bytes, offset 8 works and 9 does not. On failure value stays 0.
  ExtraBytes(window->extra, index, &value, nullptr, sizeof(value));
  return value;
}

namespace {

// GWL_STYLE and GWL_EXSTYLE: the window hears WM_STYLECHANGING (and may change the new style)
// before the change and WM_STYLECHANGED after it.
LONG_PTR ChangeStyle(const std::shared_ptr<Window>& window, int index, DWORD value) {
  STYLESTRUCT change{};
  {
    std::lock_guard lock(Reg().mu);
    change.styleOld = index == GWL_STYLE ? window->style : window->ex_style;
  }
  change.styleNew = value;
  SendMessageA(window->hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&change));
  {
    std::lock_guard lock(Reg().mu);
    (index == GWL_STYLE ? window->style : window->ex_style) = change.styleNew;
  }
  SendMessageA(window->hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&change));
  DisplayWindowChanged(window->hwnd);
  // Cleared last, because the procedures called above may have set it, and an old style of 0 must
  // not look like an error.
  SetLastError(0);
  return static_cast<LONG>(change.styleOld);
}

}  // namespace

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto window = LocalWindowOrError(hwnd);
  if (!window) return 0;
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return ChangeStyle(window, index, static_cast<DWORD>(value));
  SetLastError(0);  // a previous value of 0 is not an error
  std::lock_guard lock(Reg().mu);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // Replacing the procedure from another thread could change it while the owner is handling a
      // message.
      if (window->thread_id != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);  // only the owner thread may subclass
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      if (window->style & WS_CHILD) {  // changes the owner only; SetParent moves children
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(window->owner);
      window->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = window->id;
      window->id = value;
      return old;
    case GWLP_USERDATA:
      old = window->user_data;
      window->user_data = value;
      return old;
  }
  // Reads the old bytes and writes the new ones in one call, under the lock taken above.
  if (!ExtraBytes(window->extra, index, &old, &value, sizeof(value))) return 0;
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  if (index == GWL_WNDPROC || index == GWL_HINSTANCE || index == GWL_HWNDPARENT) {
    SetLastError(ERROR_INVALID_INDEX);  // pointers do not fit; use GetWindowLongPtrA
    return 0;
  }
  // Extra bytes are read here as 4 bytes and not through the pointer form, which needs 8. With 16
  // extra bytes, offset 12 is valid for a LONG, but 12 + 8 would run past the end.
  if (index >= 0) {
    auto window = LocalWindowOrError(hwnd);
    if (!window) return 0;
    std::lock_guard lock(Reg().mu);
    LONG value = 0;
    ExtraBytes(window->extra, index, &value, nullptr, sizeof(value));
    return value;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index == GWL_WNDPROC || index == GWL_HINSTANCE || index == GWL_HWNDPARENT) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (index >= 0) {
    auto window = LocalWindowOrError(hwnd);
    if (!window) return 0;
    SetLastError(0);
    std::lock_guard lock(Reg().mu);
    LONG old = 0;
    if (!ExtraBytes(window->extra, index, &old, &value, sizeof(value))) return 0;
    return old;
  }
  // The value is sign-extended on the way in, so user data or an id set to -1 here is also read as
  // -1 by the pointer form.
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

// Works only on windows of this process; a foreign handle is reported as invalid. A null text is
// sent as an empty string.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE
                                                                                       : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied first, so the buffer holds a valid string even if the lookup fails or the procedure
  // writes nothing.
  buffer[0] = '\0';
  // A local window is asked by message, so its procedure can supply its own text. For a foreign
  // one the title in the broker's record is used, and no message is sent.
  if (Find(hwnd))
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
  RemoteWindow remote;
  if (!LookupRemote(hwnd, &remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The same rule as in WM_GETTEXT: at most size - 1 characters, then the terminator, and the
  // count returned leaves the terminator out.
  const size_t n = std::min(remote.title.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, remote.title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Follows the same two ways as GetWindowTextA, so length and text come from the same source.
int GetWindowTextLengthA(HWND hwnd) {
  if (Find(hwnd)) return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
  RemoteWindow remote;
  if (!LookupRemote(hwnd, &remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(remote.title.size());
}
