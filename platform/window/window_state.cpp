// Window state: visibility, enabling, painting state, geometry, relations, dialog items, input
// state and the fixed system metrics.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/errors.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/input.h"
#include "platform/window/window_internal.h"

using namespace platform::wm;

namespace {

// Implements the user32-style calls that read and change windows held in one registry, Reg(),
// guarded by a single mutex, plus per-thread input state in MyQueue(). Most calls resolve the
// handle first, take the lock briefly to read or edit style bits, rectangles and z-order lists,
// then release it before sending messages, because a handler may call back into these functions.
// Helpers ending in Locked expect the caller to hold the mutex. Painting is tracked as one flag
// per window, so update rectangles are not kept. Focus, activation and capture belong to the
// calling thread's queue, while the foreground window, cursor and cursor position are shared
// through the registry.
std::shared_ptr<Window> Need(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// A window of the calling thread: focus and activation do not reach into other threads.
std::shared_ptr<Window> NeedOwn(HWND hwnd) {
  auto window = Need(hwnd);
  if (window && window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window;
}

// WS_CHILD alone is not enough: a window with no parent, or parented to HWND_MESSAGE, does not
// count. Coordinates, visibility, z-order lists and root lookups all depend on this test, so they
// agree on where a parent chain ends.
bool IsRealChild(const Window& w) {
  return (w.style & WS_CHILD) && w.parent && w.parent != HWND_MESSAGE;
}

// Screen position of a window's client origin (under Reg().mu).
POINT OriginLocked(HWND hwnd) {
  // Child rectangles are stored relative to the parent, so the offsets are summed up the chain. A
  // child at (10,20) in a top-level window at (100,50) gives (110,70). An unknown handle gives
  // (0,0).
  POINT p{0, 0};
  auto window = FindLocked(hwnd);
  while (window) {
    p.x += window->rect.left;
    p.y += window->rect.top;
    if (!IsRealChild(*window)) break;
    window = FindLocked(window->parent);
  }
  return p;
}

// A window counts as visible only if it and each real ancestor carry WS_VISIBLE. An unknown
// handle, or a chain whose parent is no longer registered, falls out of the loop and counts as
// hidden.
bool VisibleLocked(HWND hwnd) {
  auto window = FindLocked(hwnd);
  while (window) {
    if (!(window->style & WS_VISIBLE)) return false;
    if (!IsRealChild(*window)) return true;
    window = FindLocked(window->parent);
  }
  return false;
}

void SetStyleBits(HWND hwnd, DWORD set, DWORD clear) {
  std::lock_guard lock(Reg().mu);
  // Bits are cleared before they are set, so a bit present in both masks ends up set. A window
  // that has gone is silently skipped.
  if (auto w = FindLocked(hwnd)) w->style = (w->style & ~clear) | set;
}

DWORD StyleOf(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  return w ? w->style : 0;
}

// Climbs real-child links to the top of the chain. Returns null if the handle or one of the
// parents on the way is not registered.
HWND RootOf(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  while (w && IsRealChild(*w)) w = FindLocked(w->parent);
  return w ? w->hwnd : nullptr;
}

// Call this without the lock, since it takes the lock itself. A hidden window ends the descent, so
// nothing beneath it is marked either.
void InvalidateTree(HWND hwnd, bool children) {
  auto w = Find(hwnd);
  if (!w || !IsWindowVisible(hwnd)) return;
  SetNeedsPaint(w->thread_id, hwnd, true);
  if (!children) return;
  // The child list is copied so that the recursion runs with the lock released and is unaffected
  // by later changes to the list.
  std::vector<HWND> kids;
  {
    std::lock_guard lock(Reg().mu);
    kids = w->children;
  }
  for (HWND c : kids) InvalidateTree(c, true);
}

}  // namespace

HWND GetDesktopWindow() {
  return ToHwnd(kDesktopValue);
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (hwnd == GetDesktopWindow()) return TRUE;
  // Windows registered here are checked first; the remote lookup runs only for handles the
  // registry does not know.
  if (Find(hwnd)) return TRUE;
  RemoteWindow remote;
  return LookupRemote(hwnd, &remote) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (hwnd == GetDesktopWindow()) return TRUE;
  std::lock_guard lock(Reg().mu);
  return VisibleLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // Only the window's own WS_DISABLED bit is read, so a child of a disabled parent can still
  // report as enabled.
  return (StyleOf(hwnd) & WS_DISABLED) ? FALSE : TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  const bool was_disabled = StyleOf(hwnd) & WS_DISABLED;
  // Both sides are true when a disabled window is disabled again, and both false when an enabled
  // one is enabled again. Neither case sends WM_ENABLE. The result is the earlier disabled state,
  // not success.
  if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
  if (enable) {
    SetStyleBits(hwnd, 0, WS_DISABLED);
  } else {
    SetStyleBits(hwnd, WS_DISABLED, 0);
    auto& q = MyQueue();
    // A disabled window must not keep the keyboard, so focus is dropped if it sits on this window
    // or on a descendant. Only the calling thread's queue is examined.
    if (q.focus == hwnd || (q.focus && IsChild(hwnd, q.focus))) SetFocus(nullptr);
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  DisplayWindowChanged(hwnd);
  return was_disabled ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  return IsDescendantLocked(parent, hwnd) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  return (StyleOf(hwnd) & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
  return (StyleOf(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Turns the command into style bits to set and clear, then notifies, applies, repaints and
// activates in that order. The return value tells whether the window's own WS_VISIBLE bit was set
// before, so FALSE can also follow a successful show.
BOOL ShowWindow(HWND hwnd, int cmd) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  const DWORD style = StyleOf(hwnd);
  const bool was_visible = style & WS_VISIBLE;
  bool show = true;
  DWORD set = 0, clear = 0;
  switch (cmd) {
    case SW_HIDE:
      show = false;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      set = WS_MINIMIZE;
      clear = WS_MAXIMIZE;
      break;
    case SW_SHOWMAXIMIZED:
      set = WS_MAXIMIZE;
      clear = WS_MINIMIZE;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      clear = WS_MINIMIZE | WS_MAXIMIZE;
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // Sent only on a real change of visibility and before the style is updated, so a handler still
  // sees the old WS_VISIBLE bit.
  if (show != was_visible) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  SetStyleBits(hwnd, set | (show ? WS_VISIBLE : 0), clear | (show ? 0 : WS_VISIBLE));
  // Showing an already visible window with plain SW_SHOW changes no bits and causes no repaint. A
  // first show, or a command that touches the minimize or maximize bits, marks the whole tree.
  if (show && (!was_visible || set || clear)) InvalidateTree(hwnd, true);
  // A hidden window drops its pending paint; showing it again marks it through InvalidateTree.
  if (!show) SetNeedsPaint(w->thread_id, hwnd, false);
  // Activation is limited to non-child windows of the calling thread, and to commands that are not
  // one of the no-activate or plain minimize forms.
  const bool activate = show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                        cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE && !(style & WS_CHILD) &&
                        w->thread_id == GetCurrentThreadId();
  DisplayWindowChanged(hwnd);
  if (activate) SetActiveWindow(hwnd);
  if (!show && MyQueue().active == hwnd) MyQueue().active = nullptr;
  return was_visible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // Sends WM_PAINT directly instead of leaving it to the message loop, and only when a paint is
  // pending. The flag is not cleared here.
  if (NeedsPaint(w->thread_id, hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (!hwnd) return TRUE;  // the whole screen: nothing of ours to repaint
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // A hidden window has nothing to repaint; showing it invalidates it.
  if (IsWindowVisible(hwnd)) SetNeedsPaint(w->thread_id, hwnd, true);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // The flag covers the whole window, so validating any rectangle cancels the entire pending
  // paint.
  SetNeedsPaint(w->thread_id, hwnd, false);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT*, HRGN, UINT flags) {
  constexpr UINT kKnown =
      RDW_INVALIDATE | RDW_VALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
  // Unknown flags are rejected before anything changes, so a failed call leaves the paint state as
  // it was.
  if (flags & ~kKnown) {
    std::fprintf(stderr, "RedrawWindow: unsupported flags 0x%x\n", flags & ~kKnown);
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // The order matters: validation runs after invalidation and so wins for this window, and
  // RDW_UPDATENOW acts on the result of both. RDW_VALIDATE clears only this window's flag, never
  // its children's.
  if (flags & RDW_INVALIDATE) InvalidateTree(hwnd, flags & RDW_ALLCHILDREN);
  if (flags & RDW_VALIDATE) SetNeedsPaint(w->thread_id, hwnd, false);
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return TRUE;
}

// Reports the full client area when a paint is pending and an empty rectangle otherwise. Asking
// does not clear the pending paint.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  const bool needs = NeedsPaint(w->thread_id, hwnd);
  if (rect) {
    *rect = RECT{};
    if (needs) GetClientRect(hwnd, rect);
  }
  return needs ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  constexpr UINT kKnown = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE |
                          SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_NOCOPYBITS |
                          SWP_NOOWNERZORDER | SWP_NOSENDCHANGING | SWP_DEFERERASE |
                          SWP_ASYNCWINDOWPOS;
  if (flags & ~kKnown) {
    std::fprintf(stderr, "SetWindowPos: unsupported flags 0x%x\n", flags & ~kKnown);
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  auto w = Need(hwnd);
  if (!w) return FALSE;
  // The handler of WM_WINDOWPOSCHANGING receives a pointer to this structure and may edit it. The
  // geometry and z-order steps below therefore read pos rather than the original arguments.
  WINDOWPOS pos{hwnd, insert_after, x, y, cx, cy, flags};
  if (!(flags & SWP_NOSENDCHANGING))
    SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  bool moved = false, sized = false;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    // Looked up again because the handler just called may have destroyed the window.
    auto window = FindLocked(hwnd);
    if (!window) return FALSE;
    RECT& r = window->rect;
    const int width = r.right - r.left, height = r.bottom - r.top;
    // A move keeps the size: a rectangle (10,10)-(110,60) moved to (30,40) becomes
    // (30,40)-(130,90). Asking for the current position does not count as a move.
    if (!(pos.flags & SWP_NOMOVE) && (pos.x != r.left || pos.y != r.top)) {
      r = RECT{pos.x, pos.y, pos.x + width, pos.y + height};
      moved = true;
    }
    // Negative sizes are treated as zero. The new edges are measured from r.left and r.top, which
    // already include a move made just above.
    if (!(pos.flags & SWP_NOSIZE) &&
        (std::max(pos.cx, 0) != width || std::max(pos.cy, 0) != height)) {
      r.right = r.left + std::max(pos.cx, 0);
      r.bottom = r.top + std::max(pos.cy, 0);
      sized = true;
    }
    if (!(pos.flags & SWP_NOZORDER)) {
      // Stays null for message-only windows and for a child whose parent is not registered;
      // neither is reordered.
      std::vector<HWND>* list = nullptr;
      if (IsRealChild(*window)) {
        if (auto p = FindLocked(window->parent)) list = &p->children;
      } else if (window->parent != HWND_MESSAGE) {
        list = &reg.top_level;
      }
      // HWND_TOPMOST and HWND_NOTOPMOST change the style bit and also move the window to the front
      // of its list. The list itself is not split into topmost and normal parts; WindowFromPoint
      // applies that ranking when it searches.
      HWND after = pos.hwndInsertAfter;
      if (after == HWND_TOPMOST) window->ex_style |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) window->ex_style &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      if (list && after != hwnd) {
        auto it = std::find(list->begin(), list->end(), hwnd);
        if (it != list->end()) {
          auto where = std::find(list->begin(), list->end(), after);
          const bool sibling = after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST &&
                               after != HWND_NOTOPMOST;
          // A real handle given as the insertion point must be in the same list. If it is not, the
          // order stays untouched, and the window is not erased without being put back.
          if (!sibling || where != list->end()) {
            list->erase(it);
            if (after == HWND_BOTTOM) {
              list->push_back(hwnd);
            } else if (sibling) {
              // The position is searched again because erase invalidated the earlier iterator. In
              // [A,B,C], placing A after C first gives [B,C], then [B,C,A].
              list->insert(std::find(list->begin(), list->end(), after) + 1, hwnd);
            } else {
              list->insert(list->begin(), hwnd);
            }
          }
        }
      }
    }
    // The structure is refilled with the rectangle actually stored, so WM_WINDOWPOSCHANGED reports
    // final values even where a size was clamped or a part was skipped.
    pos.x = r.left;
    pos.y = r.top;
    pos.cx = r.right - r.left;
    pos.cy = r.bottom - r.top;
  }
  // Tells the receiver of WM_WINDOWPOSCHANGED which parts did not change, including when the
  // caller asked for a move or resize that made no difference.
  if (!moved) pos.flags |= SWP_NOMOVE;
  if (!sized) pos.flags |= SWP_NOSIZE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (moved || sized || !(flags & SWP_NOZORDER)) DisplayWindowChanged(hwnd);
  if (moved || sized || (flags & SWP_FRAMECHANGED))
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if ((sized || (flags & SWP_FRAMECHANGED)) && !(flags & SWP_NOREDRAW)) InvalidateTree(hwnd, false);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The null insertion handle is never used, because SWP_NOZORDER skips the reordering step.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd == GetDesktopWindow()) {
    *rect = RECT{0, 0, ScreenSize().cx, ScreenSize().cy};
    return TRUE;
  }
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The stored rectangle is parent-relative for a child, so the screen origin is computed
  // separately and only the width and height come from it.
  const POINT origin = OriginLocked(hwnd);
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// No border or caption is subtracted: the client area has the full window size, moved to (0,0).
// ClientToScreen and ScreenToClient rely on the same rule when they shift by the window's top-left
// corner.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return FALSE;
  *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  RECT r;
  if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  RECT r;
  if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // A null handle stands for the screen and keeps a zero rectangle. Mapping from a window at
  // (100,50) to one at (30,20) shifts each point by (70,30).
  RECT a{}, b{};
  if (from && !GetWindowRect(from, &a)) return 0;
  if (to && !GetWindowRect(to, &b)) return 0;
  const LONG dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A shift of (0,0) also returns 0, so the last error is cleared to let the caller tell success
  // from a bad handle.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {

bool Contains(const RECT& r, POINT p) {
  // The right and bottom edges are excluded, so windows that touch do not both claim the shared
  // edge, and an empty rectangle contains no point.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The visible children of `hwnd` at a screen point, topmost first (under Reg().mu).
std::vector<HWND> ChildrenAtLocked(HWND hwnd, POINT screen) {
  std::vector<HWND> at;
  auto w = FindLocked(hwnd);
  if (!w) return at;
  // Children are stored front to back, so the result keeps z-order with no sorting.
  for (HWND c : w->children) {
    auto child = FindLocked(c);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    const POINT o = OriginLocked(c);
    RECT r{o.x, o.y, o.x + child->rect.right - child->rect.left,
           o.y + child->rect.bottom - child->rect.top};
    if (Contains(r, screen)) at.push_back(c);
  }
  return at;
}

// Whether a window lets the pointer through to what lies beneath it (a group box, a tip):
// WM_NCHITTEST answers HTTRANSPARENT. Only windows of the calling thread are asked, so a hit
// test never waits for another thread; the pointer's input runs on the windows' own thread.
bool TransparentToHits(HWND hwnd, POINT screen) {
  if (platform::wm::OwnerThread(hwnd) != GetCurrentThreadId()) return false;
  // Each coordinate is packed as a signed 16-bit value, so points left of or above the screen
  // origin keep their sign for a receiver that unpacks them as signed.
  return SendMessageA(hwnd, WM_NCHITTEST, 0,
                      MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(screen.x)),
                                 static_cast<WORD>(static_cast<SHORT>(screen.y)))) == HTTRANSPARENT;
}

// The deepest visible child of `hwnd` at a screen point that takes the pointer; `hwnd` itself
// when none does. Called without the lock (windows are asked).
HWND Deepest(HWND hwnd, POINT screen) {
  // Candidates are gathered under the lock and asked after it is released. A handler may destroy
  // windows in between, hence the IsWindow check before each question.
  std::vector<HWND> at;
  {
    std::lock_guard lock(Reg().mu);
    at = ChildrenAtLocked(hwnd, screen);
  }
  // The search commits to the first child that takes the pointer and descends only there; siblings
  // further back are not tried.
  for (HWND c : at)
    if (IsWindow(c) && !TransparentToHits(c, screen)) return Deepest(c, screen);
  return hwnd;
}

}  // namespace

namespace platform::wm {
// Returns null if the window is unknown or the point lies outside it. The top window is not
// checked for visibility and is not asked whether it is transparent; only its descendants are.
HWND DeepestWindowAt(HWND top, POINT screen) {
  {
    std::lock_guard lock(Reg().mu);
    auto w = FindLocked(top);
    if (!w) return nullptr;
    const POINT o = OriginLocked(top);
    const RECT r{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    if (!Contains(r, screen)) return nullptr;
  }
  return Deepest(top, screen);
}
}  // namespace platform::wm

HWND WindowFromPoint(POINT point) {
  std::vector<HWND> at;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    // Topmost windows first, then the rest, each in z-order.
    for (int pass = 0; pass < 2; ++pass)
      for (HWND top : reg.top_level) {
        auto w = FindLocked(top);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        // The first pass accepts only windows with WS_EX_TOPMOST and the second only those
        // without, so each visible window is considered once.
        if (((w->ex_style & WS_EX_TOPMOST) != 0) != (pass == 0)) continue;
        if (Contains(w->rect, point)) at.push_back(top);
      }
  }
  // A transparent top-level window is passed over in favour of the next one under the point. If
  // none accepts the pointer, the desktop is returned.
  for (HWND top : at)
    if (IsWindow(top) && !TransparentToHits(top, point)) return Deepest(top, point);
  return GetDesktopWindow();
}

// The point is in the parent's client coordinates, the same space as the children's stored
// rectangles, so no conversion is needed. Only direct children are searched, hidden ones included.
// The parent is returned when no child matches, and null when the point is outside it.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(parent);
  if (!w) return nullptr;
  const RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  if (!Contains(client, point)) return nullptr;
  for (HWND c : w->children) {
    auto child = FindLocked(c);
    if (child && Contains(child->rect, point)) return c;
  }
  return parent;
}

// A real child yields its parent and a popup its owner. Null is also the normal answer for other
// top-level windows; only an unknown handle sets the last error.
HWND GetParent(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (IsRealChild(*w)) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND SetParent(HWND hwnd, HWND new_parent) {
  auto& reg = Reg();
  std::lock_guard lock(reg.mu);
  auto w = FindLocked(hwnd);
  // Refuses an unknown target, the window itself and any of its descendants. Without the last two
  // checks the parent chain could form a loop and the climbing loops would never end.
  if (!w || (new_parent && new_parent != HWND_MESSAGE && !FindLocked(new_parent)) ||
      new_parent == hwnd || (new_parent && IsDescendantLocked(hwnd, new_parent))) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The desktop is represented by a null parent, so both mean top-level from here on.
  if (new_parent == GetDesktopWindow()) new_parent = nullptr;
  auto erase = [&](std::vector<HWND>& list) {
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
  };
  HWND old;
  // The window must leave the list that matches its old parent before parent and style change,
  // because those fields decide which list it is in.
  if (w->parent == HWND_MESSAGE) {
    old = HWND_MESSAGE;
    erase(reg.message_only);
  } else if (IsRealChild(*w)) {
    old = w->parent;
    if (auto p = FindLocked(w->parent)) erase(p->children);
  } else {
    old = GetDesktopWindow();
    erase(reg.top_level);
  }
  // The old published entry is withdrawn before the move; a window that ends up as a real child
  // stays unpublished.
  if (w->published) {
    w->published = false;
    Unpublish(hwnd);
  }
  if (new_parent == HWND_MESSAGE) {
    w->parent = HWND_MESSAGE;
    reg.message_only.push_back(hwnd);
  } else if (new_parent) {
    w->parent = new_parent;
    // WS_CHILD makes IsRealChild true for the new parent, and WS_POPUP is removed along with it.
    // Inserting at the front puts the window on top of its new siblings.
    w->style |= WS_CHILD;
    w->style &= ~static_cast<DWORD>(WS_POPUP);
    FindLocked(new_parent)->children.insert(FindLocked(new_parent)->children.begin(), hwnd);
  } else {
    w->parent = nullptr;
    w->style &= ~static_cast<DWORD>(WS_CHILD);
    reg.top_level.insert(reg.top_level.begin(), hwnd);
  }
  if (!new_parent || new_parent == HWND_MESSAGE) {
    w->published = true;
    Publish(*w);
  }
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  auto& reg = Reg();
  std::lock_guard lock(reg.mu);
  // The desktop is answered before the registry lookup; its first child is the frontmost top-level
  // window.
  if (hwnd == GetDesktopWindow() && cmd == GW_CHILD)
    return reg.top_level.empty() ? nullptr : reg.top_level.front();
  auto w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Picks the list the window is ordered in, by the same three-way split as SetParent. It stays
  // null if a child's parent is not registered, and the sibling queries then return null.
  const std::vector<HWND>* siblings = nullptr;
  if (w->parent == HWND_MESSAGE) {
    siblings = &reg.message_only;
  } else if (IsRealChild(*w)) {
    if (auto p = FindLocked(w->parent)) siblings = &p->children;
  } else {
    siblings = &reg.top_level;
  }
  switch (cmd) {
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER:
      return IsRealChild(*w) ? nullptr : w->owner;
    case GW_HWNDFIRST:
      return siblings && !siblings->empty() ? siblings->front() : nullptr;
    case GW_HWNDLAST:
      return siblings && !siblings->empty() ? siblings->back() : nullptr;
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      if (!siblings) return nullptr;
      auto it = std::find(siblings->begin(), siblings->end(), hwnd);
      if (it == siblings->end()) return nullptr;
      // Next means further back in z-order. In [A,B,C], the next of B is C and the previous is A;
      // stepping past either end returns null.
      if (cmd == GW_HWNDNEXT) return (it + 1) == siblings->end() ? nullptr : *(it + 1);
      return it == siblings->begin() ? nullptr : *(it - 1);
    }
    case GW_ENABLEDPOPUP:
      return nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
  return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD);
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      if (w->parent == HWND_MESSAGE) return HWND_MESSAGE;
      return IsRealChild(*w) ? w->parent : GetDesktopWindow();
    case GA_ROOT:
    case GA_ROOTOWNER: {
      // Stops at the last registered ancestor if a parent is missing, whereas RootOf returns null
      // in that case.
      while (IsRealChild(*w)) {
        auto p = FindLocked(w->parent);
        if (!p) break;
        w = p;
      }
      // Owners are followed only after the top of the parent chain is reached, so a control in an
      // owned dialog leads to the dialog's owner.
      if (flags == GA_ROOTOWNER)
        while (w->owner) {
          auto o = FindLocked(w->owner);
          if (!o) break;
          w = o;
        }
      return w->hwnd;
    }
  }
  return nullptr;
}

namespace {

// Lists each window before its own descendants, in z-order at each level. The lock is taken
// separately per level and released before recursing.
void CollectDescendants(HWND hwnd, std::vector<HWND>& out) {
  std::vector<HWND> kids;
  {
    std::lock_guard lock(Reg().mu);
    if (auto w = FindLocked(hwnd)) kids = w->children;
  }
  for (HWND c : kids) {
    out.push_back(c);
    CollectDescendants(c, out);
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  // For a null or desktop parent only the top-level windows are listed, without their descendants.
  if (!parent || parent == GetDesktopWindow()) {
    std::lock_guard lock(Reg().mu);
    all = Reg().top_level;
  } else {
    CollectDescendants(parent, all);
  }
  // The callback runs on a snapshot with no lock held, so it may create or destroy windows.
  // Destroyed ones are skipped by IsWindow and new ones are not visited. Stopping early still
  // returns TRUE, unlike EnumWindows.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lparam)) break;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard lock(Reg().mu);
    all = Reg().top_level;
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lparam)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard lock(Reg().mu);
    // The thread is matched while the snapshot is built, so the callback only sees top-level
    // windows of that thread.
    for (HWND h : Reg().top_level)
      if (auto w = FindLocked(h); w && w->thread_id == thread_id) all.push_back(h);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lparam)) return FALSE;
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  // A window in this registry belongs to the current process; the ids of others come from the
  // remote lookup. The return value is the thread id, and 0 means failure.
  if (auto w = Find(hwnd)) {
    if (process_id) *process_id = GetCurrentProcessId();
    return w->thread_id;
  }
  RemoteWindow remote;
  if (!LookupRemote(hwnd, &remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id) *process_id = remote.process_id;
  return remote.thread_id;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(dialog);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only direct children are searched, in z-order, so if two share an id the frontmost is
  // returned.
  for (HWND c : w->children)
    if (auto child = FindLocked(c); child && static_cast<int>(child->id) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Returns 0 for a window that is not a real child, which looks the same as a child whose id is
  // 0.
  return IsRealChild(*w) ? static_cast<int>(w->id) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // The buffer is emptied first so that it holds a valid string even when the item is not found.
  if (buffer && size > 0) buffer[0] = '\0';
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextA(item, buffer, size)) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, msg, wparam, lparam) : 0;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  // Set to FALSE up front and to TRUE only after every check passes, so a returned 0 can be told
  // apart from a failed parse.
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  const int length = GetWindowTextLengthA(item);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(item, text.data(), length + 1);
  // Cuts the buffer at the first terminator, in case the text is shorter than the length reported
  // earlier.
  text.resize(std::strlen(text.c_str()));
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  const char* begin = text.c_str() + start;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno) return 0;
  // Only blanks may follow the digits: "12 " is accepted and "12a" is rejected.
  for (const char* p = end; *p; ++p)
    if (*p != ' ' && *p != '\t') return 0;
  // The wider type lets out-of-range values be detected before narrowing. "-5" fails as unsigned
  // but as signed returns 0xFFFFFFFB, which the caller casts back to int.
  if (is_signed ? (value < INT32_MIN || value > INT32_MAX) : (value < 0 || value > UINT32_MAX))
    return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The same bits print differently by sign: 0xFFFFFFFF becomes "-1" when signed and "4294967295"
  // otherwise.
  const std::string text =
      is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

HWND SetFocus(HWND hwnd) {
  auto& q = MyQueue();
  HWND old = q.focus;
  if (hwnd) {
    if (!NeedOwn(hwnd)) return nullptr;
    if (hwnd == old) return old;
    HWND root = RootOf(hwnd);
    // The containing root is activated first, so focus always lands in the active window.
    // SetActiveWindow calls back only with SetFocus(nullptr), which skips this branch, so the two
    // cannot recurse endlessly.
    if (root && q.active != root) SetActiveWindow(root);
  }
  // Stored before the messages go out, so a handler calling GetFocus sees the new window.
  q.focus = hwnd;
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved focus elsewhere; in that case WM_SETFOCUS would be
  // wrong and is not sent.
  if (hwnd && q.focus == hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  return MyQueue().focus;
}

HWND SetActiveWindow(HWND hwnd) {
  auto& q = MyQueue();
  HWND old = q.active;
  if (hwnd) {
    if (!NeedOwn(hwnd)) return nullptr;
    // Activation applies to top-level windows, so a child is replaced by its root. The comparison
    // with the old window must come after this step.
    hwnd = RootOf(hwnd);
  }
  if (hwnd == old) return old;
  q.active = hwnd;
  if (old && IsWindow(old))
    SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if (hwnd) {
    {
      // The lock covers only this assignment and is released before WM_ACTIVATE is sent.
      std::lock_guard lock(Reg().mu);
      Reg().foreground = hwnd;
    }
    SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  }
  // Focus may stay only on the active window or one of its descendants; otherwise it is cleared.
  if (q.focus && (!hwnd || (q.focus != hwnd && !IsChild(hwnd, q.focus)))) SetFocus(nullptr);
  return old;
}

HWND GetActiveWindow() {
  return MyQueue().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  auto w = Need(hwnd);
  if (!w) return FALSE;
  HWND root = RootOf(hwnd);
  // Only the calling thread's queue can be changed here. For another thread's window the root is
  // just recorded as foreground.
  if (w->thread_id == GetCurrentThreadId()) SetActiveWindow(root);
  std::lock_guard lock(Reg().mu);
  // Needed even after SetActiveWindow, which returns early without recording the foreground when
  // the window was already active.
  Reg().foreground = root;
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(Reg().mu);
  return Reg().foreground;
}

BOOL BringWindowToTop(HWND hwnd) {
  // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the z-order
  // changes.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetCapture(HWND hwnd) {
  auto& q = MyQueue();
  HWND old = q.capture;
  if (!Need(hwnd)) return nullptr;
  // Stored before the notifications, so a WM_CAPTURECHANGED handler that calls GetCapture sees the
  // new holder.
  q.capture = hwnd;
  if (old != hwnd) DisplayCaptureChanged(hwnd);
  if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  auto& q = MyQueue();
  HWND old = q.capture;
  // Cleared before the message is sent, so a handler that calls ReleaseCapture again finds nothing
  // to release and does not loop.
  q.capture = nullptr;
  if (old) DisplayCaptureChanged(nullptr);
  if (old && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  return MyQueue().capture;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard lock(Reg().mu);
  return std::exchange(Reg().cursor, cursor);
}

HCURSOR GetCursor() {
  std::lock_guard lock(Reg().mu);
  return Reg().cursor;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Reg().mu);
  *point = Reg().cursor_pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(Reg().mu);
  const SIZE screen = ScreenSize();
  // The position is kept on the screen: with a width of 800, x = 900 is stored as 799 and x = -5
  // as 0.
  Reg().cursor_pos = POINT{std::clamp(x, 0, static_cast<int>(screen.cx) - 1),
                           std::clamp(y, 0, static_cast<int>(screen.cy) - 1)};
  return TRUE;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  // Reads the calling thread's key table, not the live keyboard state that GetAsyncKeyState asks
  // for.
  const BYTE state = MyQueue().keys[vk];
  // The pressed bit moves to the sign bit, so callers can test for a negative result, and the
  // toggle bit stays lowest. A state of 0x81 gives 0x8001.
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  return platform::input::AsyncKeyState(vk);
}

// Screen-dependent values are computed from the current ScreenSize() and the rest are constants.
// An index that is not listed returns 0 without setting an error.
int GetSystemMetrics(int index) {
  const SIZE screen = ScreenSize();
  const int screen_width = screen.cx, screen_height = screen.cy;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return screen_width;
    case SM_CYSCREEN:
      return screen_height;
    case SM_CYFULLSCREEN:
      // On a screen 600 high this gives 551, while SM_CYMAXIMIZED below gives 578.
      return screen_height - 19 - 30;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
      return 16;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
      return 75;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYSMCAPTION:
      return 16;
    case SM_CXMAXIMIZED:
      return screen_width + 8;
    case SM_CYMAXIMIZED:
      return screen_height - 30 + 8;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return 13;
    case SM_CMONITORS:
      return 1;
  }
  return 0;
}

DWORD GetSysColor(int index) {
  return platform::SystemColor(index);
}
