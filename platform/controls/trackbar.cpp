// The trackbar (see small_controls.h).
#include <algorithm>
#include <set>

#include "platform/controls/control_support.h"
#include "platform/controls/small_controls.h"

namespace platform::controls {
namespace {

// Draws a slider and turns keyboard and mouse input into scroll messages for the parent window.
// Dispatch receives the window messages: TBM_* requests read or change the stored state directly,
// while user input passes through Move or Send, so the parent hears of user actions but not of
// changes made by TBM_* requests. Coordinate and ValueAt translate between values and pixels along
// the channel, and both painting and hit testing rest on them. Range, position, ticks and
// selection are shared by all these paths, and nothing is cached in pixels, so a resized window
// needs no recalculation.
constexpr int kThumbLength = 11;  // along the channel
// Must exceed half the thumb: at either end the thumb reaches 5 or 6 pixels past the channel,
// which still leaves it inside the control.
constexpr int kMargin = 8;        // channel ends from the control's edges

class Trackbar {
 public:
  Trackbar(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case TBM_GETPOS:
        return pos_;
      case TBM_SETPOS:
        pos_ = std::clamp(static_cast<int>(l), min_, max_);
        Redraw(w != 0);
        return 0;
      case TBM_GETRANGEMIN:
        return min_;
      case TBM_GETRANGEMAX:
        return max_;
      case TBM_SETRANGE:
        return SetRange(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)), w != 0);
      case TBM_SETRANGEMIN:
        return SetRange(static_cast<int>(l), max_, w != 0);
      case TBM_SETRANGEMAX:
        return SetRange(min_, static_cast<int>(l), w != 0);
      case TBM_SETTIC:
        // Ticks must lie strictly inside the range, because both ends get a mark of their own when
        // painting.
        if (static_cast<int>(l) <= min_ || static_cast<int>(l) >= max_) return FALSE;
        ticks_.insert(static_cast<int>(l));
        Redraw(true);
        return TRUE;
      case TBM_GETTIC: {
        // The index counts only ticks added with TBM_SETTIC, in ascending value order rather than
        // order of insertion; automatic ticks are not included.
        if (static_cast<int>(w) < 0 || w >= ticks_.size()) return -1;
        auto it = ticks_.begin();
        std::advance(it, static_cast<long>(w));
        return *it;
      }
      case TBM_CLEARTICS:
        ticks_.clear();
        Redraw(w != 0);
        return 0;
      case TBM_GETNUMTICS:
        // The 2 stands for the marks at both ends, which Ticks() leaves out. With range 0 to 100,
        // automatic ticks and frequency 20, the inner ticks are 20, 40, 60 and 80, so the answer
        // is 6.
        return (Style() & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(Ticks().size() + 2);
      case TBM_SETTICFREQ:
        // A frequency below 1 would keep the loop in Ticks() from ever reaching max_.
        frequency_ = std::max(1, static_cast<int>(w));
        Redraw(true);
        return 0;
      case TBM_SETPAGESIZE: {
        const int old = page_;
        page_ = static_cast<int>(l);
        return old;
      }
      case TBM_GETPAGESIZE:
        return page_;
      case TBM_SETLINESIZE: {
        const int old = line_;
        line_ = static_cast<int>(l);
        return old;
      }
      case TBM_GETLINESIZE:
        return line_;
      case TBM_SETSEL:
        sel_start_ = static_cast<short>(LOWORD(l));
        sel_end_ = static_cast<short>(HIWORD(l));
        Redraw(w != 0);
        return 0;
      case TBM_SETSELSTART:
        sel_start_ = static_cast<int>(l);
        Redraw(w != 0);
        return 0;
      case TBM_SETSELEND:
        sel_end_ = static_cast<int>(l);
        Redraw(w != 0);
        return 0;
      case TBM_GETSELSTART:
        return sel_start_;
      case TBM_GETSELEND:
        return sel_end_;
      case TBM_CLEARSEL:
        sel_start_ = sel_end_ = -1;
        Redraw(w != 0);
        return 0;
      case TBM_GETTHUMBRECT:
        if (l) *reinterpret_cast<RECT*>(l) = ThumbRect();
        return 0;
      case TBM_GETCHANNELRECT:
        if (l) *reinterpret_cast<RECT*>(l) = ChannelRect();
        return 0;
      case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move the focus between controls.
        return 0x0001;  // DLGC_WANTARROWS
      case WM_KEYDOWN:
        return OnKey(static_cast<int>(w));
      case WM_KEYUP:
        if (w == VK_LEFT || w == VK_RIGHT || w == VK_UP || w == VK_DOWN || w == VK_PRIOR ||
            w == VK_NEXT || w == VK_HOME || w == VK_END)
          Send(TB_ENDTRACK);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l));
      case WM_MOUSEMOVE:
        return OnMouseMove(PointFromLParam(l));
      case WM_LBUTTONUP:
        return OnButtonUp();
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
      case WM_ENABLE:
        Redraw(true);
        return 0;
      case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing first would only add flicker.
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  bool Vertical() const { return (Style() & TBS_VERT) != 0; }
  void Redraw(bool now) {
    if (now) InvalidateRect(hwnd_, nullptr, TRUE);
  }
  LRESULT SetRange(int low, int high, bool redraw) {
    min_ = low;
    // A high end below the low end collapses the range to the single value low. This keeps min_ <=
    // max_, which std::clamp requires here and elsewhere. Raising the minimum above the maximum
    // therefore lifts the maximum too.
    max_ = std::max(low, high);
    pos_ = std::clamp(pos_, min_, max_);
    Redraw(redraw);
    return 0;
  }
  // Merges explicit and automatic ticks; the set drops duplicates. The loop counts in long long so
  // that stepping past a max_ near the int limit cannot overflow.
  std::set<int> Ticks() const {
    std::set<int> out = ticks_;
    if (Style() & TBS_AUTOTICKS)
      for (long long v = static_cast<long long>(min_) + frequency_; v < max_; v += frequency_)
        out.insert(static_cast<int>(v));
    return out;
  }

  RECT Client() const {
    RECT c{};
    GetClientRect(hwnd_, &c);
    return c;
  }
  // The channel runs along the long side; the thumb rides on it.
  RECT ChannelRect() const {
    const RECT c = Client();
    if (Vertical()) {
      const int x = c.right / 2 - 2;
      return RECT{x, kMargin, x + 4, c.bottom - kMargin};
    }
    const int y = c.bottom / 2 - 2;
    return RECT{kMargin, y, c.right - kMargin, y + 4};
  }
  // Maps a value to a pixel by linear scaling. With a channel from x = 8 to 208 and range 0 to
  // 100, value 25 gives 25 * 200 / 100 = 50, so x = 58. The span is at least 1, so an empty range
  // does not divide by zero.
  int Coordinate(int value) const {
    const RECT ch = ChannelRect();
    const int length = Vertical() ? ch.bottom - ch.top : ch.right - ch.left;
    const long long span = std::max(1, max_ - min_);
    const int offset = static_cast<int>((static_cast<long long>(value) - min_) * length / span);
    return (Vertical() ? ch.top : ch.left) + offset;
  }
  // Inverse of Coordinate, rounded to the nearest value by adding half the length. With the same
  // channel, x = 59 gives (51 * 100 + 100) / 200 = 26. Points beyond the ends are clamped, so a
  // drag may leave the control.
  int ValueAt(POINT p) const {
    const RECT ch = ChannelRect();
    const int length =
        std::max(1, static_cast<int>(Vertical() ? ch.bottom - ch.top : ch.right - ch.left));
    const int at = (Vertical() ? p.y - ch.top : p.x - ch.left);
    const long long value =
        min_ + (static_cast<long long>(at) * (max_ - min_) + length / 2) / length;
    return static_cast<int>(std::clamp<long long>(value, min_, max_));
  }
  RECT ThumbRect() const {
    const RECT c = Client();
    const int at = Coordinate(pos_);
    if (Vertical())
      return RECT{c.right / 2 - 10, at - kThumbLength / 2, c.right / 2 + 10,
                  at + kThumbLength / 2 + 1};
    return RECT{at - kThumbLength / 2, c.bottom / 2 - 10, at + kThumbLength / 2 + 1,
                c.bottom / 2 + 10};
  }

  // Only the two thumb codes carry the position, cut to 16 bits; for other codes, or larger
  // values, the parent has to ask with TBM_GETPOS. The call is synchronous, and the parent may
  // destroy this window while handling it.
  void Send(WORD code) {
    HWND parent = GetParent(hwnd_);
    if (!parent) return;
    const WORD value =
        (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos_) : 0;
    SendMessageA(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, value),
                 reinterpret_cast<LPARAM>(hwnd_));
  }
  // pos_ is updated before sending, so a parent that asks for the position in its handler gets the
  // new one. The code is sent even when the position is already at its limit.
  void Move(int to, WORD code) {
    const int clamped = std::clamp(to, min_, max_);
    if (clamped != pos_) {
      pos_ = clamped;
      Redraw(true);
    }
    Send(code);
  }

  LRESULT OnKey(int vk) {
    switch (vk) {
      case VK_LEFT:
      case VK_UP:
        Move(pos_ - line_, TB_LINEUP);
        break;
      case VK_RIGHT:
      case VK_DOWN:
        Move(pos_ + line_, TB_LINEDOWN);
        break;
      case VK_PRIOR:
        Move(pos_ - page_, TB_PAGEUP);
        break;
      case VK_NEXT:
        Move(pos_ + page_, TB_PAGEDOWN);
        break;
      case VK_HOME:
        Move(min_, TB_TOP);
        break;
      case VK_END:
        Move(max_, TB_BOTTOM);
        break;
    }
    return 0;
  }

  LRESULT OnButtonDown(POINT p) {
    // Changing the focus runs other handlers, which may destroy the window; the local copy of the
    // handle lets the check avoid members.
    HWND self = hwnd_;
    SetFocus(hwnd_);
    if (!IsWindow(self)) return 0;
    SetCapture(hwnd_);
    if (Contains(ThumbRect(), p)) {
      dragging_ = true;
      return 0;
    }
    // Set even if the click hits the current value and nothing moves, so that releasing the button
    // still sends TB_ENDTRACK.
    paging_ = true;
    const int target = ValueAt(p);
    // Moves one page towards the click but not past it. From position 50 with page 20, a click at
    // 90 goes to 70 and a click at 60 stops at 60.
    if (target < pos_)
      Move(std::max(target, pos_ - page_), TB_PAGEUP);
    else if (target > pos_)
      Move(std::min(target, pos_ + page_), TB_PAGEDOWN);
    return 0;
  }
  LRESULT OnMouseMove(POINT p) {
    if (!dragging_) return 0;
    const int value = ValueAt(p);
    // Mouse moves within the same value send nothing.
    if (value != pos_) Move(value, TB_THUMBTRACK);
    return 0;
  }
  LRESULT OnButtonUp() {
    HWND self = hwnd_;
    // The flags are copied and cleared before any call that can run other code. From there on only
    // locals decide what is sent, and the window is checked again before each notification.
    const bool dragged = dragging_, paged = paging_;
    dragging_ = paging_ = false;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (!IsWindow(self)) return 0;
    if (dragged) Send(TB_THUMBPOSITION);
    if ((dragged || paged) && IsWindow(self)) Send(TB_ENDTRACK);
    return 0;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    const RECT c = Client();
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    FillSys(dc, c, COLOR_BTNFACE);
    RECT channel = ChannelRect();
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    if ((Style() & TBS_ENABLESELRANGE) && sel_start_ >= 0 && sel_end_ > sel_start_) {
      RECT sel = channel;
      if (Vertical()) {
        sel.top = Coordinate(sel_start_);
        sel.bottom = Coordinate(sel_end_);
      } else {
        sel.left = Coordinate(sel_start_);
        sel.right = Coordinate(sel_end_);
      }
      // Shrinks the bar by a pixel on both long sides so that the sunken edge of the channel stays
      // visible.
      InflateRect(&sel, Vertical() ? -1 : 0, Vertical() ? 0 : -1);
      FillSys(dc, sel, COLOR_HIGHLIGHT);
    }
    if (!(Style() & TBS_NOTICKS)) {
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
      HGDIOBJ old = SelectObject(dc, pen);
      std::set<int> ticks = Ticks();
      // Ticks() omits the ends, so they are added here and drawn one pixel longer than the others.
      ticks.insert(min_);
      ticks.insert(max_);
      for (int v : ticks) {
        const int at = Coordinate(v);
        const int length = (v == min_ || v == max_) ? 4 : 3;
        if (Vertical()) {
          MoveToEx(dc, c.right / 2 + 12, at, nullptr);
          LineTo(dc, c.right / 2 + 12 + length, at);
        } else {
          MoveToEx(dc, at, c.bottom / 2 + 12, nullptr);
          LineTo(dc, at, c.bottom / 2 + 12 + length);
        }
      }
      // The pen must be deselected before it is deleted, since GDI objects may not be deleted
      // while selected into a device context.
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    // Drawn after the channel and selection so that it covers them.
    if (!(Style() & TBS_NOTHUMB)) {
      RECT thumb = ThumbRect();
      FillSys(dc, thumb, enabled && dragging_ ? COLOR_3DLIGHT : COLOR_BTNFACE);
      DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
      if (!enabled) {
        RECT inner = thumb;
        InflateRect(&inner, -3, -3);
        FillSys(dc, inner, COLOR_3DLIGHT);
      }
    }
    if (GetFocus() == hwnd_) {
      RECT focus = c;
      DrawFocusRect(dc, &focus);
    }
  }

  HWND hwnd_;
  // min_ <= pos_ <= max_ holds after each change; TBM_SETPOS, SetRange and Move all clamp.
  int min_ = 0, max_ = 100, pos_ = 0;
  int page_ = 20, line_ = 1, frequency_ = 1;
  // A negative start means no selection.
  int sel_start_ = -1, sel_end_ = -1;
  std::set<int> ticks_;
  bool dragging_ = false, paging_ = false;
};

}  // namespace

bool RegisterTrackbarClass() {
  return RegisterControlClass(TRACKBAR_CLASSA, &ControlWindowProc<Trackbar>);
}

}  // namespace platform::controls
