// The tab control (see small_controls.h).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"
#include "platform/controls/small_controls.h"

namespace platform::controls {
namespace {

constexpr int kTabPadding = 12;
// The scroll arrows' id among the control's children.
constexpr int kArrowsId = 1;

// Holds the tabs of a one-row tab control. first_ is the tab at the left end of the row, and while
// the tabs do not fit, a child up-down control scrolls it. Changes to the tabs, the font or the
// size go through Relayout, which settles first_ and the arrows before the repaint; ItemRect then
// serves painting, hit tests and scrolling alike. current_ and focus_ are indexes into items_, or
// -1 for none.
class TabControl {
 public:
  TabControl(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(items_.size());
      case TCM_INSERTITEMA:
        return OnInsert(static_cast<int>(w), reinterpret_cast<const TCITEMA*>(l));
      case TCM_SETITEMA:
        return OnSet(static_cast<int>(w), reinterpret_cast<const TCITEMA*>(l));
      case TCM_GETITEMA:
        return OnGet(static_cast<int>(w), reinterpret_cast<TCITEMA*>(l));
      case TCM_DELETEITEM:
        return OnDelete(static_cast<int>(w));
      case TCM_DELETEALLITEMS:
        items_.clear();
        current_ = focus_ = -1;
        Relayout();
        return TRUE;
      case TCM_GETCURSEL:
        return current_;
      case TCM_SETCURSEL: {
        const int old = current_;
        // A bad index leaves the selection as it was. TCM_SETCURSEL sends the parent no
        // notification, unlike TCM_SETCURFOCUS, which goes through Select as a click does.
        if (!Valid(static_cast<int>(w))) return -1;
        current_ = focus_ = static_cast<int>(w);
        ScrollIntoView(current_);
        Invalidate();
        return old;
      }
      case TCM_GETCURFOCUS:
        return focus_;
      case TCM_SETCURFOCUS:
        if (Valid(static_cast<int>(w))) Select(static_cast<int>(w));
        return 0;
      case TCM_GETITEMRECT:
        if (!Valid(static_cast<int>(w)) || !l) return FALSE;
        *reinterpret_cast<RECT*>(l) = ItemRect(static_cast<int>(w));
        return TRUE;
      case TCM_HITTEST:
        return OnHitTest(reinterpret_cast<TCHITTESTINFO*>(l));
      case TCM_ADJUSTRECT:
        return OnAdjust(w != 0, reinterpret_cast<RECT*>(l));
      case TCM_SETIMAGELIST: {
        HIMAGELIST old = images_;
        images_ = reinterpret_cast<HIMAGELIST>(l);
        Invalidate();
        return reinterpret_cast<LRESULT>(old);
      }
      case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case TCM_SETITEMSIZE: {
        const LRESULT old = MAKELONG(fixed_.cx, fixed_.cy);
        fixed_ = SIZE{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        Relayout();
        return old;
      }
      case TCM_GETROWCOUNT:
        return 1;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        Relayout();
        return 0;
      case WM_SIZE:
        Relayout();
        return 0;
      case WM_HSCROLL:
        // The arrows moved: their position is the first tab shown.
        if (LOWORD(w) == SB_THUMBPOSITION && reinterpret_cast<HWND>(l) == arrows_ && arrows_) {
          first_ = std::clamp(static_cast<int>(HIWORD(w)), 0, LastFirst());
          Invalidate();
        }
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_GETDLGCODE:
        return 0x0001;  // DLGC_WANTARROWS
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l));
      case WM_KEYDOWN:
        return OnKey(static_cast<int>(w));
      case WM_ENABLE:
        // The arrows go with the control.
        if (arrows_ && IsWindow(arrows_)) EnableWindow(arrows_, w != 0);
        Invalidate();
        return 0;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Invalidate();
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  struct Item {
    std::string text;
    int image = -1;
    LPARAM lparam = 0;
    DWORD state = 0;
  };

  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items_.size()); }
  void Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }
  int TabHeight() {
    if (fixed_.cy > 0) return fixed_.cy;
    const int h = MeasureFontHeight(hwnd_, font_) + 6;
    return std::max(h, 18);
  }
  int TabWidth(const Item& item) {
    if (fixed_.cx > 0 && (GetWindowLongA(hwnd_, GWL_STYLE) & TCS_FIXEDWIDTH)) return fixed_.cx;
    // A text 40 pixels wide with a 16-pixel image gives 40 + 24 + 19 = 83. Paint puts the same 3
    // pixels between image and text.
    int w = MeasureTextWidth(hwnd_, font_, item.text) + 2 * kTabPadding;
    if (images_ && item.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(images_, &cx, &cy);
      w += cx + 3;
    }
    return w;
  }
  // Where a tab lies with the row scrolled to first_ (tabs scrolled out lie left of the client
  // area or beyond the arrows).
  RECT ItemRect(int index) {
    // With widths 60, 70 and 80 and first_ at 1, tab 1 starts at 2, tab 2 at 72 and tab 0 at 2 -
    // 60 = -58. At most one of the two loops runs. The index must be valid, as items_ is read
    // without a check.
    int x = 2;
    const int h = TabHeight();
    for (int i = first_; i < index; ++i) x += TabWidth(items_[static_cast<std::size_t>(i)]);
    for (int i = index; i < first_; ++i) x -= TabWidth(items_[static_cast<std::size_t>(i)]);
    return RECT{x, 2, x + TabWidth(items_[static_cast<std::size_t>(index)]), 2 + h};
  }
  int ClientWidth() const {
    RECT c{};
    GetClientRect(hwnd_, &c);
    return c.right - c.left;
  }
  // The arrows: two square buttons as high as the tabs, at the row's right end.
  SIZE ArrowsSize() {
    const int h = TabHeight();
    return SIZE{2 * h, h};
  }
  // The visible arrows are themselves the record of overflow; there is no separate flag. RowRight
  // and LastFirst depend on it, so the arrows must be shown or hidden before either is asked.
  bool Overflowing() { return arrows_ != nullptr && IsWindowVisible(arrows_); }
  // The right end of the part of the row where tabs show.
  int RowRight() { return Overflowing() ? ClientWidth() - ArrowsSize().cx : ClientWidth(); }
  // The last first tab worth scrolling to: from it on, every tab fits before the arrows.
  int LastFirst() {
    if (!Overflowing()) return 0;
    const int room = RowRight() - 2;
    int width = 0;
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
      width += TabWidth(items_[static_cast<std::size_t>(i)]);
      // With five tabs of 100 and room for 250, the widths from the end reach 300 at tab 2, so the
      // answer is 3: tabs 3 and 4 fit. When even the last tab is too wide, min gives its own index
      // and not one past the end.
      if (width > room) return std::min(i + 1, static_cast<int>(items_.size()) - 1);
    }
    return 0;
  }

  // The tabs, their size or the control's changed: the arrows show while the tabs do not fit.
  void Relayout() {
    int total = 0;
    for (const Item& item : items_) total += TabWidth(item);
    const bool overflow = !items_.empty() && 2 + total > ClientWidth();
    if (overflow) {
      const SIZE size = ArrowsSize();
      const int x = ClientWidth() - size.cx;
      if (!arrows_ || !IsWindow(arrows_)) {
        arrows_ = CreateWindowExA(
            0, UPDOWN_CLASSA, "", WS_CHILD | UDS_HORZ | (IsWindowEnabled(hwnd_) ? 0 : WS_DISABLED),
            x, 2, size.cx, size.cy, hwnd_,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(kArrowsId)), nullptr, nullptr);
      }
      if (arrows_) {
        // SWP_SHOWWINDOW has to come before the LastFirst calls, which answer 0 while the arrows
        // are hidden and would undo the scroll position.
        SetWindowPos(arrows_, nullptr, x, 2, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        first_ = std::clamp(first_, 0, LastFirst());
        // The range is set before the position because an up-down control holds its position
        // within its range.
        SendMessageA(arrows_, UDM_SETRANGE32, 0, LastFirst());
        SendMessageA(arrows_, UDM_SETPOS32, 0, first_);
      }
    } else {
      if (arrows_ && IsWindow(arrows_)) ShowWindow(arrows_, SW_HIDE);
      first_ = 0;
    }
    ScrollIntoView(current_);
    Invalidate();
  }
  // Scrolls the row so that tab i shows whole (as far as the row is wide enough for it).
  void ScrollIntoView(int i) {
    if (!Valid(i) || !Overflowing()) return;
    // A tab left of the row becomes the first one. For a tab to the right, the loop below moves
    // one tab at a time until its right end fits, and stops at the tab itself if it is wider than
    // the row.
    if (i < first_) first_ = i;
    const int last_first = LastFirst();
    while (first_ < i && first_ < last_first && ItemRect(i).right > RowRight()) ++first_;
    first_ = std::clamp(first_, 0, last_first);
    SendMessageA(arrows_, UDM_SETPOS32, 0, first_);
  }

  void Apply(Item& item, const TCITEMA& in) {
    if (in.mask & TCIF_TEXT) item.text = TextOrEmpty(in.pszText);
    if (in.mask & TCIF_IMAGE) item.image = in.iImage;
    if (in.mask & TCIF_PARAM) item.lparam = in.lParam;
    if (in.mask & TCIF_STATE)
      item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
  }
  LRESULT OnInsert(int at, const TCITEMA* in) {
    if (!in || at < 0) return -1;
    at = std::min(at, static_cast<int>(items_.size()));
    Item item;
    Apply(item, *in);
    items_.insert(items_.begin() + at, item);
    // Both indexes follow their tab: with tab 1 current, an insert at 1 makes it tab 2. When
    // nothing is selected, the check of current_ below gives the selection to tab 0 without a
    // notification.
    if (current_ >= at) ++current_;
    if (focus_ >= at) ++focus_;
    if (current_ < 0) current_ = focus_ = 0;
    Relayout();
    return at;
  }
  LRESULT OnSet(int i, const TCITEMA* in) {
    if (!Valid(i) || !in) return FALSE;
    Apply(items_[static_cast<std::size_t>(i)], *in);
    Relayout();
    return TRUE;
  }
  LRESULT OnGet(int i, TCITEMA* out) {
    if (!Valid(i) || !out) return FALSE;
    const Item& item = items_[static_cast<std::size_t>(i)];
    if (out->mask & TCIF_TEXT) CopyText(item.text, out->pszText, out->cchTextMax);
    if (out->mask & TCIF_IMAGE) out->iImage = item.image;
    if (out->mask & TCIF_PARAM) out->lParam = item.lparam;
    if (out->mask & TCIF_STATE) out->dwState = item.state & out->dwStateMask;
    return TRUE;
  }
  LRESULT OnDelete(int i) {
    if (!Valid(i)) return FALSE;
    items_.erase(items_.begin() + i);
    // Deleting the current tab leaves none selected. current_ must be settled before focus_, which
    // takes over its adjusted value when the focused tab goes.
    if (current_ == i)
      current_ = -1;
    else if (current_ > i)
      --current_;
    if (focus_ == i)
      focus_ = current_;
    else if (focus_ > i)
      --focus_;
    Relayout();
    return TRUE;
  }
  LRESULT OnHitTest(TCHITTESTINFO* hit) {
    if (!hit) return -1;
    hit->flags = TCHT_NOWHERE;
    // Tabs scrolled out of the row are not there to hit.
    if (hit->pt.x < 0 || hit->pt.x >= RowRight()) return -1;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (Contains(ItemRect(i), hit->pt)) {
        hit->flags = TCHT_ONITEMLABEL;
        return i;
      }
    return -1;
  }
  // larger: the window rectangle that holds this display area; else the display area of this
  // window rectangle.
  LRESULT OnAdjust(bool larger, RECT* r) {
    if (!r) return 0;
    // With tabs 18 high, top is 20, so the window rectangle {0, 0, 200, 100} gives the display
    // area {4, 24, 196, 96}, and larger turns that back into the first. The two branches must stay
    // exact opposites.
    const int top = TabHeight() + 2;
    if (larger) {
      r->left -= 4;
      r->right += 4;
      r->top -= top + 4;
      r->bottom += 4;
    } else {
      r->left += 4;
      r->right -= 4;
      r->top += top + 4;
      r->bottom -= 4;
    }
    return 0;
  }

  // A user's choice: the parent may refuse it.
  void Select(int i) {
    if (!Valid(i) || i == current_) return;
    // The handler of TCN_SELCHANGING may destroy the control. self and alive are locals, so they
    // can still be read then; a false alive must end the method before a member is touched.
    HWND self = hwnd_;
    bool alive = true;
    if (Notify(self, TCN_SELCHANGING, nullptr, &alive) || !alive) return;
    // The handler may also have deleted tabs, so the index is checked again.
    if (!Valid(i)) return;
    // The state changes before TCN_SELCHANGE goes out, so a parent that sends TCM_GETCURSEL from
    // its handler gets the new tab. No member is touched after that call.
    current_ = focus_ = i;
    ScrollIntoView(i);
    Invalidate();
    Notify(self, TCN_SELCHANGE, nullptr);
  }
  LRESULT OnButtonDown(POINT p) {
    HWND self = hwnd_;
    if (!(GetWindowLongA(hwnd_, GWL_STYLE) & TCS_FOCUSNEVER)) SetFocus(hwnd_);
    // SetFocus runs focus handlers that may destroy the window. A click beside the tabs gives -1,
    // which Select ignores.
    if (!IsWindow(self)) return 0;
    TCHITTESTINFO hit{p, 0};
    Select(static_cast<int>(OnHitTest(&hit)));
    return 0;
  }
  LRESULT OnKey(int vk) {
    // hdr must stay the first field: Notify gets a pointer to it, and the parent casts that back
    // to the whole structure.
    struct {
      NMHDR hdr;
      WORD wVKey;
      UINT flags;
    } note{};
    note.wVKey = static_cast<WORD>(vk);
    bool alive = true;
    Notify(hwnd_, TCN_KEYDOWN, &note.hdr, &alive);
    if (!alive) return 0;
    // current_ is read after the notification, in case its handler changed the selection. With no
    // tab selected the right key picks tab 0; the keys do not wrap round at the ends.
    if (vk == VK_LEFT && current_ > 0) Select(current_ - 1);
    if (vk == VK_RIGHT && current_ + 1 < static_cast<int>(items_.size())) Select(current_ + 1);
    return 0;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    DcScope scope(dc, font_);
    RECT c{};
    GetClientRect(hwnd_, &c);
    FillSys(dc, c, COLOR_BTNFACE);
    const int h = TabHeight();
    RECT panel{c.left, 2 + h, c.right, c.bottom};
    DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    // While the row scrolls, tabs show only left of the arrows.
    const int row_right = RowRight();
    SaveDC(dc);
    // The clip cuts a tab that lies partly under the arrows. RestoreDC at the end takes it off the
    // DC again.
    if (Overflowing()) IntersectClipRect(dc, 0, 0, row_right, 2 + h + 2);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      const Item& item = items_[static_cast<std::size_t>(i)];
      RECT r = ItemRect(i);
      if (r.right <= 0 || r.left >= row_right) continue;
      const bool selected = i == current_;
      if (selected) {
        // The selected tab grows 2 pixels to the sides and the top and 1 down, over the first row
        // of the panel's edge, so that tab and panel look joined. The panel has to be drawn first
        // for this.
        r.left -= 2;
        r.right += 2;
        r.top -= 2;
        r.bottom += 1;
      }
      FillSys(dc, RECT{r.left, r.top, r.right, r.bottom}, COLOR_BTNFACE);
      RECT edge = r;
      DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
      RECT text = r;
      // Both cases put the text 10 pixels right of where ItemRect starts: a selected tab begins 2
      // pixels further left and adds 12, the others add 10. The text thus stays in place when the
      // selection changes.
      text.left += kTabPadding - (selected ? 0 : 2);
      if (images_ && item.image >= 0) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images_, &cx, &cy);
        ImageList_Draw(images_, item.image, dc, text.left, (r.top + r.bottom - cy) / 2,
                       ILD_TRANSPARENT);
        text.left += cx + 3;
      }
      if (enabled)
        DrawBoxText(dc, text, item.text, GetSysColor(COLOR_BTNTEXT), DT_LEFT | DT_VCENTER);
      else
        DrawDisabledText(dc, text, item.text, DT_LEFT | DT_VCENTER);
      if (selected && GetFocus() == hwnd_) {
        RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 2};
        DrawFocusRect(dc, &focus);
      }
    }
    RestoreDC(dc, -1);
  }

  HWND hwnd_;
  HFONT font_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<Item> items_;
  int current_ = -1;
  int focus_ = -1;
  SIZE fixed_{0, 0};
  HWND arrows_ = nullptr;  // made the first time the tabs overflow
  int first_ = 0;          // the first tab shown at the row's left end
};

}  // namespace

bool RegisterTabClass() {
  return RegisterControlClass(WC_TABCONTROLA, &ControlWindowProc<TabControl>);
}

}  // namespace platform::controls
