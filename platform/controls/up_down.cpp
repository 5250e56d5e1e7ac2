// The up-down control (see small_controls.h).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/controls/control_support.h"
#include "platform/controls/small_controls.h"

namespace platform::controls {
namespace {

// Buddies that pass their up and down keys to an up-down (UDS_ARROWKEYS).
struct BuddyHook {
  // The procedure the buddy had before BuddyProc replaced it; null means the buddy is not
  // subclassed yet.
  WNDPROC previous = nullptr;
  // The up-down that gets the keys. It becomes null when that control lets go of the buddy, and
  // the subclass then only passes messages on.
  HWND up_down = nullptr;
};
// Keyed by the buddy's window, so a buddy serves at most one up-down at a time: a second HookBuddy
// on the same window takes the keys over from the first.
std::map<HWND, BuddyHook>& BuddyHooks() {
  static std::map<HWND, BuddyHook> hooks;
  return hooks;
}
LRESULT BuddyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto it = BuddyHooks().find(hwnd);
  if (it == BuddyHooks().end()) return DefWindowProcA(hwnd, msg, w, l);
  // A copy, because the WM_NCDESTROY branch erases the map entry while `previous` is still needed
  // for the final call.
  const BuddyHook hook = it->second;
  // IsWindow is false for null and for a destroyed window, so after an unhook the arrow keys go to
  // the buddy's own procedure again.
  if (msg == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN) && IsWindow(hook.up_down))
    return SendMessageA(hook.up_down, WM_KEYDOWN, w, l);
  // The last message a window gets: the entry must go now, or a later window that reuses the
  // handle would find a stale hook.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook.previous));
    BuddyHooks().erase(hwnd);
  }
  return CallWindowProcA(hook.previous, hwnd, msg, w, l);
}
void HookBuddy(HWND buddy, HWND up_down) {
  auto& hook = BuddyHooks()[buddy];
  // Subclass once only. A second SetWindowLongPtrA would return BuddyProc itself as `previous`,
  // and CallWindowProcA would then recurse without end.
  if (!hook.previous)
    hook.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc)));
  hook.up_down = up_down;
}
void UnhookBuddy(HWND buddy, HWND up_down) {
  auto it = BuddyHooks().find(buddy);
  // The entry and the subclass stay, ready for another HookBuddy. The comparison keeps an up-down
  // that leaves late from cutting off the one that has since taken the buddy over.
  if (it != BuddyHooks().end() && it->second.up_down == up_down) it->second.up_down = nullptr;
}

class UpDown {
 public:
  UpDown(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}
  ~UpDown() {
    if (buddy_) UnhookBuddy(buddy_, hwnd_);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case WM_CREATE:
        // The previous window in the z-order among the siblings. It is null when there is none,
        // which SetBuddy takes as no buddy.
        if (Style() & UDS_AUTOBUDDY) SetBuddy(GetWindow(hwnd_, GW_HWNDPREV));
        return 0;
      case UDM_SETRANGE:
        // The low word holds the upper end and the high word the lower. The casts through short
        // keep the sign, so a word of 0xFFFF means -1 and not 65535.
        return SetRange(static_cast<short>(HIWORD(l)), static_cast<short>(LOWORD(l)));
      case UDM_SETRANGE32:
        return SetRange(static_cast<int>(w), static_cast<int>(l));
      case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(upper_), static_cast<WORD>(lower_));
      case UDM_GETRANGE32:
        if (w) *reinterpret_cast<int*>(w) = lower_;
        if (l) *reinterpret_cast<int*>(l) = upper_;
        return 0;
      case UDM_SETPOS:
        return SetPos(static_cast<short>(LOWORD(l)));
      case UDM_SETPOS32:
        return SetPos(static_cast<int>(l));
      case UDM_GETPOS: {
        bool error = false;
        const int pos = ReadPos(&error);
        // The low word is the position cut to 16 bits; the high word is 1 when the buddy's text
        // could not be used and the last good position is given instead.
        return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
      }
      case UDM_GETPOS32: {
        bool error = false;
        const int pos = ReadPos(&error);
        if (l) *reinterpret_cast<BOOL*>(l) = error ? TRUE : FALSE;
        return pos;
      }
      case UDM_SETBUDDY: {
        HWND old = buddy_;
        SetBuddy(reinterpret_cast<HWND>(w));
        return reinterpret_cast<LRESULT>(old);
      }
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(buddy_);
      case UDM_SETBASE: {
        // Any other base is refused with 0 and changes nothing; a successful call returns the old
        // base, which is never 0.
        if (w != 10 && w != 16) return 0;
        const int old = base_;
        base_ = static_cast<int>(w);
        WriteBuddy();
        return old;
      }
      case UDM_GETBASE:
        return base_;
      case UDM_SETACCEL:
      case UDM_GETACCEL:
        return msg == UDM_SETACCEL ? TRUE : 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l));
      case WM_LBUTTONUP:
        return OnButtonUp();
      case WM_KEYDOWN:
        // The comma keeps EndScroll under the same condition, so a key press sends the whole
        // sequence of a click: the new position, then SB_ENDSCROLL.
        if (w == VK_UP || w == VK_RIGHT) Step(+1), EndScroll();
        if (w == VK_DOWN || w == VK_LEFT) Step(-1), EndScroll();
        return 0;
      case WM_ENABLE:
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case WM_ERASEBKGND:
        // The two halves painted by Paint cover the whole client area, so erasing first would only
        // add flicker.
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  // The range may run downwards (lower_ above upper_), so each clamp and range test goes through
  // Low and High rather than the raw ends.
  int Low() const { return std::min(lower_, upper_); }
  int High() const { return std::max(lower_, upper_); }

  LRESULT SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // The buddy's text is left alone here. If it now lies outside the new range, the next ReadPos
    // reports an error and gives this clamped position.
    pos_ = std::clamp(pos_, Low(), High());
    return 0;
  }
  LRESULT SetPos(int pos) {
    bool error = false;
    // Read before the change, so the value returned is what the user last typed, if valid, and not
    // merely the last position set.
    const int old = ReadPos(&error);
    pos_ = std::clamp(pos, Low(), High());
    WriteBuddy();
    InvalidateRect(hwnd_, nullptr, TRUE);
    return old;
  }

  // The position, read back from the buddy's text with UDS_SETBUDDYINT (the user may have typed
  // there). Text that is no number, or a number out of range, sets `error` and keeps it.
  int ReadPos(bool* error) {
    *error = false;
    if (!(Style() & UDS_SETBUDDYINT) || !buddy_ || !IsWindow(buddy_)) return pos_;
    char text[64] = {};
    GetWindowTextA(buddy_, text, sizeof(text));
    std::string digits;
    // Drops the grouping that WriteBuddy puts in: "1,234" is read as 1234.
    for (const char* p = text; *p; ++p)
      if (*p != ',' && *p != ' ') digits += *p;
    if (digits.empty()) {
      *error = true;
      return pos_;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &end, base_);
    // The whole text must be one number: "12a" leaves `end` on the "a" and fails. In base 16,
    // strtoll accepts the "0x" prefix that WriteBuddy writes, so "0x1F" gives 31. The value stays
    // a long long until it is known to lie in the range, so the cast below loses nothing.
    if (errno || *end || value < Low() || value > High()) {
      *error = true;
      return pos_;
    }
    pos_ = static_cast<int>(value);
    return pos_;
  }

  void WriteBuddy() {
    if (!(Style() & UDS_SETBUDDYINT) || !buddy_ || !IsWindow(buddy_)) return;
    std::string text;
    if (base_ == 16) {
      char buffer[16];
      std::snprintf(buffer, sizeof(buffer), "0x%X", static_cast<unsigned>(pos_));
      text = buffer;
    } else {
      // Widened before negating, since the negative of INT_MIN does not fit an int. The sign is
      // added last so that the grouping sees digits only: -1234567 becomes "1234,567", then
      // "1,234,567", then "-1,234,567".
      text = std::to_string(pos_ < 0 ? -static_cast<long long>(pos_) : pos_);
      if (!(Style() & UDS_NOTHOUSANDS))
        for (int i = static_cast<int>(text.size()) - 3; i > 0; i -= 3)
          text.insert(static_cast<std::size_t>(i), ",");
      if (pos_ < 0) text.insert(0, "-");
    }
    SetWindowTextA(buddy_, text.c_str());
  }

  void SetBuddy(HWND buddy) {
    // The old buddy must lose its link first, or its arrow keys would go on moving this control.
    if (buddy_) UnhookBuddy(buddy_, hwnd_);
    buddy_ = buddy && IsWindow(buddy) ? buddy : nullptr;
    if (!buddy_) return;
    if (Style() & UDS_ARROWKEYS) HookBuddy(buddy_, hwnd_);
    const DWORD style = Style();
    if (style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT)) {
      RECT b{}, mine{};
      GetWindowRect(buddy_, &b);
      GetWindowRect(hwnd_, &mine);
      HWND parent = GetParent(buddy_);
      POINT tl{b.left, b.top};
      // GetWindowRect gives screen coordinates, while SetWindowPos places a child in its parent's
      // client area.
      ScreenToClient(parent, &tl);
      const int width = mine.right - mine.left > 0 ? mine.right - mine.left : 16;
      const int bw = b.right - b.left, bh = b.bottom - b.top;
      // The pair keeps the buddy's old span and overlaps by 2 pixels. A buddy 100 wide with an
      // up-down of 16 shrinks to 86, and the up-down starts at 84 on the right; on the left the
      // buddy starts at 14. With both align styles set, the right one wins.
      if (style & UDS_ALIGNRIGHT) {
        SetWindowPos(buddy_, nullptr, tl.x, tl.y, std::max(0, bw - width + 2), bh,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd_, nullptr, tl.x + bw - width, tl.y, width, bh,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        SetWindowPos(buddy_, nullptr, tl.x + width - 2, tl.y, std::max(0, bw - width + 2), bh,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd_, nullptr, tl.x, tl.y, width, bh, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    WriteBuddy();
  }

  // One step towards the upper end (+1) or the lower end (-1), asked of the parent first.
  void Step(int direction) {
    HWND self = hwnd_;
    bool error = false;
    int current = ReadPos(&error);
    if (error) current = std::clamp(current, Low(), High());
    // On the classic range, from 100 down to 0, "up" has to lower the number: delta is -1 and 5
    // becomes 4. On 0 to 100 the same key gives 6.
    const int delta = (upper_ >= lower_ ? 1 : -1) * direction;
    NMUPDOWN note{};
    note.iPos = current;
    note.iDelta = delta;
    bool alive = true;
    // The parent is asked before anything changes, so a nonzero reply leaves position and text as
    // they were. It may also alter iDelta, which is why the next line reads it back from the note.
    if (Notify(self, UDN_DELTAPOS, &note.hdr, &alive) || !alive) return;
    // A long long, so a step from INT_MAX does not overflow before the wrap or clamp. With
    // UDS_WRAP on 0 to 100, 101 becomes 0 and -1 becomes 100.
    long long next = static_cast<long long>(current) + note.iDelta;
    if (next > High()) next = (Style() & UDS_WRAP) ? Low() : High();
    if (next < Low()) next = (Style() & UDS_WRAP) ? High() : Low();
    pos_ = static_cast<int>(next);
    WriteBuddy();
    // Setting the buddy's text can run the parent's handlers, which may destroy this control; the
    // local copy of the handle is what gets tested.
    if (!IsWindow(self)) return;
    Scroll(SB_THUMBPOSITION);
  }
  void Scroll(WORD code) {
    HWND parent = GetParent(hwnd_);
    if (!parent) return;
    // Only the low 16 bits of the position fit in the message; a parent with a wider range has to
    // ask with UDM_GETPOS32.
    SendMessageA(parent, (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                 MAKEWPARAM(code, code == SB_THUMBPOSITION ? static_cast<WORD>(pos_) : 0),
                 reinterpret_cast<LPARAM>(hwnd_));
  }
  void EndScroll() {
    if (IsWindow(hwnd_)) Scroll(SB_ENDSCROLL);
  }

  // The first (up or right) and second (down or left) halves.
  RECT Half(bool first) const {
    RECT c{};
    GetClientRect(hwnd_, &c);
    if (Style() & UDS_HORZ) {
      const int mid = c.right / 2;
      return first ? RECT{mid, 0, c.right, c.bottom} : RECT{0, 0, mid, c.bottom};
    }
    // An odd pixel goes to the second half: a height of 17 gives 8 and 9.
    const int mid = c.bottom / 2;
    return first ? RECT{0, 0, c.right, mid} : RECT{0, mid, c.right, c.bottom};
  }

  LRESULT OnButtonDown(POINT p) {
    if (!IsWindowEnabled(hwnd_)) return 0;
    // 1 and -1 serve both as the step direction and as the mark of the half that Paint draws
    // sunken; 0 means nothing is pressed.
    pressed_ = Contains(Half(true), p) ? 1 : Contains(Half(false), p) ? -1 : 0;
    if (!pressed_) return 0;
    // With the capture held, the button's release arrives here even when the pointer has left the
    // control.
    SetCapture(hwnd_);
    InvalidateRect(hwnd_, nullptr, TRUE);
    if (buddy_ && IsWindow(buddy_)) SetFocus(buddy_);
    Step(pressed_);
    return 0;
  }
  LRESULT OnButtonUp() {
    // A release that follows no press on this control must not send the parent an SB_ENDSCROLL.
    if (!pressed_) return 0;
    pressed_ = 0;
    if (GetCapture() == hwnd_) ReleaseCapture();
    InvalidateRect(hwnd_, nullptr, TRUE);
    EndScroll();
    return 0;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    const bool horizontal = (Style() & UDS_HORZ) != 0;
    for (int part : {1, -1}) {
      RECT r = Half(part == 1);
      FillSys(dc, r, COLOR_BTNFACE);
      DrawEdge(dc, &r, pressed_ == part ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      // Shifts the arrow by a pixel so that it sinks with the pressed edge.
      if (pressed_ == part) OffsetRect(&r, 1, 1);
      const int direction = horizontal ? (part == 1 ? 3 : 2) : (part == 1 ? 0 : 1);
      DrawArrow(dc, r, direction, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
  }

  HWND hwnd_;
  HWND buddy_ = nullptr;
  int lower_ = 100;  // the classic default range runs from 100 down to 0
  int upper_ = 0;
  // Stays within Low() to High(): SetRange, SetPos, ReadPos and Step each clamp or test before
  // storing.
  int pos_ = 0;
  int base_ = 10;
  int pressed_ = 0;
};

}  // namespace

bool RegisterUpDownClass() {
  return RegisterControlClass(UPDOWN_CLASSA, &ControlWindowProc<UpDown>);
}

}  // namespace platform::controls
