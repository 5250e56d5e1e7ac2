#include "platform/controls/list_view.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/controls/control_support.h"
#include "platform/controls/control_types.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/image_list.h"
#include "platform/controls/small_controls.h"
#include "platform/window/input.h"

namespace platform::controls {
namespace {

constexpr int kCallbackTextSize = 260;  // the buffer a callback text is asked into
constexpr int kStateBox = 16;           // check box / state image column
constexpr DWORD kTypeAheadMs = 1000;
constexpr int kScrollBar = 16;   // thickness of a scroll bar, and its arrow buttons' length
constexpr int kScrollLine = 16;  // pixels one horizontal line step moves a report

bool SameTextNoCase(const std::string& a, const std::string& b, bool prefix) {
  if (prefix ? a.size() < b.size() : a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

class ListView {
 public:
  ListView(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    header_ = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | HDS_BUTTONS | HDS_FULLDRAG, 0, 0, cs.cx,
                              20, hwnd, nullptr, nullptr, nullptr);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case WM_CREATE:
        Layout();
        return 0;
      case WM_SIZE:
      case WM_STYLECHANGED:
        Layout();
        return 0;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        SendMessageA(header_, WM_SETFONT, w, l);
        Layout();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_SETREDRAW:
        redraw_ = w != 0;
        if (redraw_) Invalidate();
        return 0;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Invalidate();
        Notify(hwnd_, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, nullptr);
        return 0;
      case WM_GETDLGCODE:
        // Arrows and typed letters only: Tab, Return and Escape stay the dialog's.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
      case WM_LBUTTONDOWN:
        return OnButtonDown(PointFromLParam(l), static_cast<UINT>(w), false);
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l), static_cast<UINT>(w), true);
      case WM_RBUTTONDOWN:
        return OnRightButtonDown(PointFromLParam(l), static_cast<UINT>(w));
      case WM_KEYDOWN:
        return OnKeyDown(static_cast<int>(w));
      case WM_CHAR:
        return OnChar(static_cast<char>(w));
      case WM_VSCROLL:
        return OnVScroll(LOWORD(w), HIWORD(w));
      case WM_HSCROLL:
        return OnHScroll(LOWORD(w), HIWORD(w));
      case WM_MOUSEMOVE:
        if (drag_.bar != kNoBar) OnThumbDrag(PointFromLParam(l));
        return 0;
      case WM_LBUTTONUP:
        if (drag_.bar != kNoBar) {
          drag_.bar = kNoBar;
          ReleaseCapture();
        }
        return 0;
      case WM_CAPTURECHANGED:
        drag_.bar = kNoBar;
        return 0;
      case WM_NOTIFY:
        return OnHeaderNotify(reinterpret_cast<NMHDR*>(l));
      case LVM_GETBKCOLOR:
        return bk_color_;
      case LVM_SETBKCOLOR:
        bk_color_ = static_cast<COLORREF>(l);
        Invalidate();
        return TRUE;
      case LVM_GETTEXTCOLOR:
        return text_color_;
      case LVM_SETTEXTCOLOR:
        text_color_ = static_cast<COLORREF>(l);
        Invalidate();
        return TRUE;
      case LVM_GETTEXTBKCOLOR:
        return text_bk_color_;
      case LVM_SETTEXTBKCOLOR:
        text_bk_color_ = static_cast<COLORREF>(l);
        Invalidate();
        return TRUE;
      case LVM_GETIMAGELIST:
        return w <= LVSIL_STATE ? reinterpret_cast<LRESULT>(images_[w]) : 0;
      case LVM_SETIMAGELIST:
        return OnSetImageList(static_cast<int>(w), reinterpret_cast<HIMAGELIST>(l));
      case LVM_GETITEMCOUNT:
        return Count();
      case LVM_GETITEMA:
        return OnGetItem(reinterpret_cast<LVITEMA*>(l));
      case LVM_SETITEMA:
        return OnSetItem(reinterpret_cast<const LVITEMA*>(l));
      case LVM_INSERTITEMA:
        return OnInsertItem(reinterpret_cast<const LVITEMA*>(l));
      case LVM_DELETEITEM:
        return OnDeleteItem(static_cast<int>(w));
      case LVM_DELETEALLITEMS:
        return OnDeleteAll();
      case LVM_GETCALLBACKMASK:
        return callback_mask_;
      case LVM_SETCALLBACKMASK:
        callback_mask_ = static_cast<UINT>(w);
        return TRUE;
      case LVM_GETNEXTITEM:
        return OnGetNextItem(static_cast<int>(w), LOWORD(l));
      case LVM_FINDITEMA:
        return OnFindItem(static_cast<int>(w), reinterpret_cast<const LVFINDINFOA*>(l));
      case LVM_GETITEMRECT:
        return OnGetItemRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      case LVM_GETSUBITEMRECT:
        return OnGetSubItemRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      case LVM_GETITEMPOSITION:
        return OnGetItemPosition(static_cast<int>(w), reinterpret_cast<POINT*>(l));
      case LVM_GETSTRINGWIDTHA:
        return StringWidth(TextOrEmpty(reinterpret_cast<const char*>(l)));
      case LVM_HITTEST:
        return OnHitTest(reinterpret_cast<LVHITTESTINFO*>(l), false);
      case LVM_SUBITEMHITTEST:
        return OnHitTest(reinterpret_cast<LVHITTESTINFO*>(l), true);
      case LVM_ENSUREVISIBLE:
        return EnsureVisible(static_cast<int>(w));
      case LVM_SCROLL:
        return OnScroll(static_cast<int>(w), static_cast<int>(l));
      case LVM_REDRAWITEMS:
      case LVM_UPDATE:
      case LVM_ARRANGE:
        Invalidate();
        return TRUE;
      case LVM_GETCOLUMNA:
        return OnGetColumn(static_cast<int>(w), reinterpret_cast<LVCOLUMNA*>(l));
      case LVM_SETCOLUMNA:
        return OnSetColumn(static_cast<int>(w), reinterpret_cast<const LVCOLUMNA*>(l));
      case LVM_INSERTCOLUMNA:
        return OnInsertColumn(static_cast<int>(w), reinterpret_cast<const LVCOLUMNA*>(l));
      case LVM_DELETECOLUMN:
        return OnDeleteColumn(static_cast<int>(w));
      case LVM_GETCOLUMNWIDTH:
        return OnGetColumnWidth(static_cast<int>(w));
      case LVM_SETCOLUMNWIDTH:
        return OnSetColumnWidth(static_cast<int>(w), static_cast<short>(LOWORD(l)));
      case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(header_);
      case LVM_GETVIEWRECT:
        return OnGetViewRect(reinterpret_cast<RECT*>(l));
      case LVM_GETTOPINDEX:
        return TopIndex();
      case LVM_GETCOUNTPERPAGE:
        return CountPerPage();
      case LVM_GETORIGIN:
        // Where the client's top left lies in the view: a report scrolled right by x answers x.
        if (!l) return FALSE;
        *reinterpret_cast<POINT*>(l) = POINT{left_, 0};
        return TRUE;
      case LVM_SETITEMSTATE:
        return OnSetItemState(static_cast<int>(w), reinterpret_cast<const LVITEMA*>(l));
      case LVM_GETITEMSTATE:
        return Valid(static_cast<int>(w)) ? State(static_cast<int>(w)) & static_cast<UINT>(l) : 0;
      case LVM_GETITEMTEXTA:
        return OnGetItemText(static_cast<int>(w), reinterpret_cast<LVITEMA*>(l));
      case LVM_SETITEMTEXTA:
        return OnSetItemText(static_cast<int>(w), reinterpret_cast<const LVITEMA*>(l));
      case LVM_SETITEMCOUNT:
        return OnSetItemCount(static_cast<long long>(w), static_cast<DWORD>(l));
      case LVM_SORTITEMS:
        return OnSortItems(reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w));
      case LVM_GETSELECTEDCOUNT:
        return SelectedCount();
      case LVM_GETITEMSPACING:
        return w ? MAKELONG(SmallCellWidth(), RowHeight()) : MAKELONG(spacing_.cx, spacing_.cy);
      case LVM_SETICONSPACING: {
        const LRESULT old = MAKELONG(spacing_.cx, spacing_.cy);
        const short cx = static_cast<short>(LOWORD(l)), cy = static_cast<short>(HIWORD(l));
        spacing_ = SIZE{cx > 0 ? cx : 75, cy > 0 ? cy : 70};
        Invalidate();
        return old;
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = ex_style_;
        const DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
        ex_style_ = (ex_style_ & ~mask) | (static_cast<DWORD>(l) & mask);
        OnExtendedStyle(old);
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return ex_style_;
      case LVM_SETCOLUMNORDERARRAY:
        Invalidate();
        return SendMessageA(header_, HDM_SETORDERARRAY, w, l);
      case LVM_GETCOLUMNORDERARRAY:
        return SendMessageA(header_, HDM_GETORDERARRAY, w, l);
      case LVM_GETSELECTIONMARK:
        return mark_;
      case LVM_SETSELECTIONMARK: {
        const int old = mark_;
        mark_ = Valid(static_cast<int>(l)) ? static_cast<int>(l) : -1;
        return old;
      }
      case LVM_GETVIEW:
        return Mode();
      case LVM_SETVIEW:
        if (w > LV_VIEW_LIST) return -1;
        SetWindowLongA(hwnd_, GWL_STYLE,
                       static_cast<LONG>((Style() & ~static_cast<DWORD>(LVS_TYPEMASK)) | w));
        Layout();
        return 1;
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  struct Item {
    std::vector<std::string> texts;  // by sub-item
    std::vector<bool> callback;      // the sub-item's text is asked for
    int image = 0;
    int indent = 0;
    LPARAM lparam = 0;
    UINT state = 0;
  };
  struct Column {
    int fmt = LVCFMT_LEFT;
    int sub_item = 0;
    int image = 0;
  };
  // What is shown for one sub-item.
  struct Shown {
    std::string text;
    int image = -1;
    int indent = 0;
  };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  int Mode() const { return static_cast<int>(Style() & LVS_TYPEMASK); }
  bool OwnerData() const { return (Style() & LVS_OWNERDATA) != 0; }
  bool SingleSelection() const { return (Style() & LVS_SINGLESEL) != 0; }
  bool CheckBoxes() const { return (ex_style_ & LVS_EX_CHECKBOXES) != 0; }
  bool HasStateColumn() const { return CheckBoxes() || images_[LVSIL_STATE]; }
  int Count() const { return OwnerData() ? count_ : static_cast<int>(items_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  // Every change that may alter what is shown comes here: the scroll bars are settled again
  // (rows and columns come and go, columns are resized) before the list is repainted.
  void Invalidate() {
    SettleBars();
    if (redraw_) InvalidateRect(hwnd_, nullptr, TRUE);
  }
  RECT Client() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r;
  }

  // ----- geometry -----

  void Layout() {
    header_shown_ = Mode() == LVS_REPORT && !(Style() & LVS_NOCOLUMNHEADER);
    header_place_ = RECT{};
    if (header_shown_) {
      PlaceHeader();
    } else {
      ShowWindow(header_, SW_HIDE);
      header_height_ = 0;
    }
    const DWORD drag = (ex_style_ & LVS_EX_HEADERDRAGDROP) ? HDS_DRAGDROP : 0;
    const DWORD hs = static_cast<DWORD>(GetWindowLongA(header_, GWL_STYLE));
    if ((hs & HDS_DRAGDROP) != drag)
      SetWindowLongA(header_, GWL_STYLE, static_cast<LONG>((hs & ~HDS_DRAGDROP) | drag));
    row_height_ = 0;
    top_ = std::clamp(top_, 0, MaxTop());
    Invalidate();
  }

  int RowHeight() {
    if (row_height_ > 0) return row_height_;
    row_height_ = MeasureFontHeight(hwnd_, font_) + 3;
    int cx = 0, cy = 0;
    if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy))
      row_height_ = std::max(row_height_, cy + 1);
    if (HasStateColumn()) row_height_ = std::max(row_height_, kStateBox + 1);
    return row_height_;
  }
  SIZE IconSize(int kind) const {
    int cx = 0, cy = 0;
    if (images_[kind] && ImageList_GetIconSize(images_[kind], &cx, &cy)) return SIZE{cx, cy};
    return SIZE{kind == LVSIL_NORMAL ? 32 : 16, kind == LVSIL_NORMAL ? 32 : 16};
  }
  int SmallCellWidth() const { return list_column_width_; }
  int ViewHeight() const {
    const RECT view = View();
    return std::max(0, static_cast<int>(view.bottom - view.top));
  }

  // ----- scrolling -----
  // A report scrolls its rows by whole lines (top_) and its columns by pixels (left_); the
  // header moves with the columns. The bars are drawn in the client area: the vertical one at
  // the right from the top (beside the header), the horizontal one along the bottom.

  bool ScrollsReport() const { return Mode() == LVS_REPORT && !(Style() & LVS_NOSCROLL); }

  // The area the rows are shown in: the client less the header and the scroll bars.
  RECT View() const {
    RECT r = Client();
    r.top = std::min<LONG>(r.bottom, header_height_);
    if (vbar_) r.right = std::max<LONG>(r.left, r.right - kScrollBar);
    if (hbar_) r.bottom = std::max<LONG>(r.top, r.bottom - kScrollBar);
    return r;
  }
  int MaxLeft() const {
    if (!ScrollsReport()) return 0;
    const RECT view = View();
    return std::max(0, ColumnsWidth() - static_cast<int>(view.right - view.left));
  }

  // Decides the bars: the horizontal one when the columns are wider than the rows' area, the
  // vertical one when there are more rows than fit. Each bar takes room from the other's
  // direction, so both are decided together until neither changes. Then the offsets are brought
  // back into range and the header is put over the columns.
  void SettleBars() {
    bool h = false, v = false;
    if (ScrollsReport()) {
      const RECT client = Client();
      const int width = ColumnsWidth(), rows = Count(), row = RowHeight();
      for (int pass = 0; pass < 3; ++pass) {
        const int room_x = static_cast<int>(client.right) - (v ? kScrollBar : 0);
        const int room_y = static_cast<int>(client.bottom) - header_height_ - (h ? kScrollBar : 0);
        const bool need_h = width > room_x, need_v = rows > std::max(1, room_y / row);
        if (need_h == h && need_v == v) break;
        h = need_h;
        v = need_v;
      }
    }
    hbar_ = h;
    vbar_ = v;
    left_ = std::clamp(left_, 0, MaxLeft());
    top_ = std::clamp(top_, 0, MaxTop());
    PlaceHeader();
  }

  // The header spans the rows' width, shifted left by the horizontal offset so that its titles
  // stay over their columns.
  void PlaceHeader() {
    if (!header_shown_) return;
    RECT area = Client();
    if (vbar_) area.right = std::max<LONG>(area.left, area.right - kScrollBar);
    WINDOWPOS pos{};
    HDLAYOUT layout{&area, &pos};
    SendMessageA(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    header_height_ = pos.cy;
    const RECT place{pos.x - left_, pos.y, pos.x - left_ + pos.cx + left_, pos.y + pos.cy};
    if (EqualRect(&place, &header_place_) && IsWindowVisible(header_)) return;
    header_place_ = place;
    SetWindowPos(header_, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }

  void ScrollColumnsTo(int x) {
    const int clamped = std::clamp(x, 0, MaxLeft());
    if (clamped == left_) return;
    left_ = clamped;
    Invalidate();  // puts the header over the columns again
  }
  void ScrollLinesTo(int line) {
    const int clamped = std::clamp(line, 0, MaxTop());
    if (clamped == top_) return;
    top_ = clamped;
    Invalidate();
  }

  // A bar's parts in client coordinates, with the range it shows.
  enum BarKind { kNoBar, kHorizontalBar, kVerticalBar };
  struct BarParts {
    RECT whole, less, more, track, thumb;
    int position, max_position;
  };
  BarParts Bar(BarKind kind) {
    const RECT client = Client();
    BarParts b{};
    int total = 0, page = 0;
    if (kind == kHorizontalBar) {
      b.whole = RECT{0, client.bottom - kScrollBar, client.right - (vbar_ ? kScrollBar : 0),
                     client.bottom};
      b.less = RECT{b.whole.left, b.whole.top, b.whole.left + kScrollBar, b.whole.bottom};
      b.more = RECT{b.whole.right - kScrollBar, b.whole.top, b.whole.right, b.whole.bottom};
      b.track =
          RECT{b.less.right, b.whole.top, std::max(b.less.right, b.more.left), b.whole.bottom};
      const RECT view = View();
      total = ColumnsWidth();
      page = static_cast<int>(view.right - view.left);
      b.position = left_;
      b.max_position = MaxLeft();
    } else {
      b.whole = RECT{client.right - kScrollBar, 0, client.right,
                     client.bottom - (hbar_ ? kScrollBar : 0)};
      b.less = RECT{b.whole.left, b.whole.top, b.whole.right, b.whole.top + kScrollBar};
      b.more = RECT{b.whole.left, b.whole.bottom - kScrollBar, b.whole.right, b.whole.bottom};
      b.track =
          RECT{b.whole.left, b.less.bottom, b.whole.right, std::max(b.less.bottom, b.more.top)};
      total = Count();
      page = Lines();
      b.position = top_;
      b.max_position = MaxTop();
    }
    const bool across = kind == kHorizontalBar;
    const int length = across ? b.track.right - b.track.left : b.track.bottom - b.track.top;
    const int thumb = std::min(length, std::max(8, static_cast<int>(static_cast<long long>(length) *
                                                                    page / std::max(1, total))));
    const int at = static_cast<int>(
        b.max_position ? static_cast<long long>(length - thumb) * b.position / b.max_position : 0);
    b.thumb = across
                  ? RECT{b.track.left + at, b.track.top, b.track.left + at + thumb, b.track.bottom}
                  : RECT{b.track.left, b.track.top + at, b.track.right, b.track.top + at + thumb};
    return b;
  }
  BarKind BarAt(POINT pt) {
    if (hbar_ && Contains(Bar(kHorizontalBar).whole, pt)) return kHorizontalBar;
    if (vbar_ && Contains(Bar(kVerticalBar).whole, pt)) return kVerticalBar;
    return kNoBar;
  }

  // A press on a bar: the arrows step a line, the track beside the thumb a page, and the thumb
  // is dragged (WM_MOUSEMOVE until the button comes up).
  void OnBarPress(BarKind kind, POINT pt) {
    const BarParts b = Bar(kind);
    const bool across = kind == kHorizontalBar;
    auto scroll = [&](WORD code) {
      if (across)
        OnHScroll(code, 0);
      else
        OnVScroll(code, 0);
    };
    if (b.max_position == 0) return;
    if (Contains(b.less, pt)) {
      scroll(SB_LINEUP);
    } else if (Contains(b.more, pt)) {
      scroll(SB_LINEDOWN);
    } else if (Contains(b.thumb, pt)) {
      drag_ = Drag{kind, across ? pt.x : pt.y, b.position};
      SetCapture(hwnd_);
    } else if (across ? pt.x < b.thumb.left : pt.y < b.thumb.top) {
      scroll(SB_PAGEUP);
    } else {
      scroll(SB_PAGEDOWN);
    }
  }
  void OnThumbDrag(POINT pt) {
    const BarParts b = Bar(drag_.bar);
    const bool across = drag_.bar == kHorizontalBar;
    const int free = across ? (b.track.right - b.track.left) - (b.thumb.right - b.thumb.left)
                            : (b.track.bottom - b.track.top) - (b.thumb.bottom - b.thumb.top);
    if (free <= 0) return;
    const long long moved = (across ? pt.x : pt.y) - drag_.from;
    const int position = std::clamp(drag_.start + static_cast<int>(moved * b.max_position / free),
                                    0, b.max_position);
    // Straight to the position: a long list's lines need more than a scroll message's 16 bits.
    if (across)
      ScrollColumnsTo(position);
    else
      ScrollLinesTo(position);
  }

  void PaintBar(HDC dc, BarKind kind) {
    const BarParts b = Bar(kind);
    const bool across = kind == kHorizontalBar;
    FillRect(dc, &b.whole, GetSysColorBrush(COLOR_SCROLLBAR));
    const UINT inactive = b.max_position > 0 && IsWindowEnabled(hwnd_) ? 0u : DFCS_INACTIVE;
    RECT less = b.less, more = b.more;
    DrawFrameControl(dc, &less, DFC_SCROLL, (across ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | inactive);
    DrawFrameControl(dc, &more, DFC_SCROLL,
                     (across ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | inactive);
    if (inactive) return;
    RECT thumb = b.thumb;
    DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
  }

  // Rows (report), rows of cells (icon modes) or columns (list) that fit the view.
  int Lines() {
    switch (Mode()) {
      case LVS_REPORT:
        return std::max(1, ViewHeight() / RowHeight());
      case LVS_LIST:
        return std::max(1, static_cast<int>(Client().right) / list_column_width_);
      case LVS_SMALLICON:
        return std::max(1, ViewHeight() / RowHeight());
      default:
        return std::max(1, ViewHeight() / static_cast<int>(spacing_.cy));
    }
  }
  // Items in one line of the layout.
  int PerLine() {
    switch (Mode()) {
      case LVS_REPORT:
        return 1;
      case LVS_LIST:
        return std::max(1, ViewHeight() / RowHeight());
      case LVS_SMALLICON:
        return std::max(1, static_cast<int>(Client().right) / SmallCellWidth());
      default:
        return std::max(1, static_cast<int>(Client().right) / static_cast<int>(spacing_.cx));
    }
  }
  int TotalLines() {
    const long long per = PerLine();
    return static_cast<int>((static_cast<long long>(Count()) + per - 1) / per);
  }
  int MaxTop() {
    const int total = TotalLines();
    return std::max(0, total - Lines());
  }
  int TopIndex() {
    return static_cast<int>(
        std::min<long long>(static_cast<long long>(top_) * PerLine(), std::max(0, Count() - 1)));
  }
  int CountPerPage() {
    return Mode() == LVS_REPORT || Mode() == LVS_LIST ? Lines() * PerLine() : Count();
  }

  // Columns in display order with their left and right edges in client coordinates (scrolled).
  struct ColumnSpan {
    int column;
    int left, right;
  };
  std::vector<ColumnSpan> Spans() const {
    std::vector<ColumnSpan> out;
    const int n = static_cast<int>(columns_.size());
    std::vector<int> order(static_cast<std::size_t>(n));
    if (n && !SendMessageA(header_, HDM_GETORDERARRAY, static_cast<WPARAM>(n),
                           reinterpret_cast<LPARAM>(order.data())))
      for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    for (int c : order) {
      RECT r{};
      SendMessageA(header_, HDM_GETITEMRECT, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&r));
      out.push_back({c, r.left - left_, r.right - left_});
    }
    return out;
  }
  // The width of all the columns together, however far the report is scrolled.
  int ColumnsWidth() const {
    int right = 0;
    for (auto& s : Spans()) right = std::max(right, s.right + left_);
    return right;
  }

  // The whole cell of an item in client coordinates.
  RECT Bounds(int i) {
    const int h = RowHeight();
    switch (Mode()) {
      case LVS_REPORT: {
        const int y = header_height_ + (i - top_) * h;
        return RECT{-left_, y, std::max(ColumnsWidth(), 1) - left_, y + h};
      }
      case LVS_LIST: {
        const int per = PerLine();
        const int x = (i / per - top_) * list_column_width_, y = (i % per) * h;
        return RECT{x, y, x + list_column_width_, y + h};
      }
      case LVS_SMALLICON: {
        const int per = PerLine();
        const int x = (i % per) * SmallCellWidth(), y = (i / per - top_) * h;
        return RECT{x, y, x + SmallCellWidth(), y + h};
      }
      default: {
        const int per = PerLine();
        const int x = (i % per) * spacing_.cx, y = (i / per - top_) * spacing_.cy;
        return RECT{x, y, x + spacing_.cx, y + spacing_.cy};
      }
    }
  }

  // The parts of an item: state box, icon and label.
  struct Parts {
    RECT bounds, state, icon, label;
  };
  Parts ItemParts(int i, int indent) {
    Parts p{};
    p.bounds = Bounds(i);
    if (Mode() == LVS_ICON) {
      const SIZE icon = IconSize(LVSIL_NORMAL);
      const int cx = (p.bounds.left + p.bounds.right) / 2;
      p.icon = RECT{cx - icon.cx / 2, p.bounds.top + 2, cx - icon.cx / 2 + icon.cx,
                    p.bounds.top + 2 + icon.cy};
      p.state =
          RECT{p.icon.left - kStateBox, p.icon.bottom - kStateBox, p.icon.left, p.icon.bottom};
      if (!HasStateColumn()) p.state = RECT{p.icon.left, p.icon.top, p.icon.left, p.icon.top};
      p.label = RECT{p.bounds.left + 2, p.icon.bottom + 2, p.bounds.right - 2,
                     p.icon.bottom + 2 + RowHeight()};
      return p;
    }
    int x = p.bounds.left + 2;
    int right = p.bounds.right;
    if (Mode() == LVS_REPORT && !columns_.empty()) {
      for (auto& s : Spans())
        if (s.column == 0) {
          x = s.left + 2;
          right = s.right;
        }
    }
    const int mid = (p.bounds.top + p.bounds.bottom) / 2;
    if (HasStateColumn()) {
      p.state = RECT{x, mid - kStateBox / 2, x + kStateBox, mid - kStateBox / 2 + kStateBox};
      x += kStateBox + 2;
    } else {
      p.state = RECT{x, p.bounds.top, x, p.bounds.bottom};
    }
    x += indent * IconSize(LVSIL_SMALL).cx;
    if (images_[LVSIL_SMALL]) {
      const SIZE icon = IconSize(LVSIL_SMALL);
      p.icon = RECT{x, mid - icon.cy / 2, x + icon.cx, mid - icon.cy / 2 + icon.cy};
      x += icon.cx + 2;
    } else {
      p.icon = RECT{x, p.bounds.top, x, p.bounds.bottom};
    }
    p.label = RECT{x, p.bounds.top, std::max(x, right), p.bounds.bottom};
    return p;
  }

  // ----- items and state -----

  UINT State(int i) const {
    if (OwnerData())
      return (od_selected_.count(i) ? LVIS_SELECTED : 0u) | (focus_ == i ? LVIS_FOCUSED : 0u);
    return items_[static_cast<std::size_t>(i)].state;
  }
  LPARAM Param(int i) const { return OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].lparam; }

  // Changes the state bits of one item, asking the parent first. False when refused, when the
  // item is gone, or when the list did not survive the notifications.
  bool ChangeState(int i, UINT state, UINT mask) {
    if (!Valid(i)) return false;
    if (!CheckBoxes() && !images_[LVSIL_STATE]) mask &= ~LVIS_STATEIMAGEMASK;
    if (SingleSelection() && (mask & state & LVIS_SELECTED)) {
      for (int other : SelectedItems())
        if (other != i && !ChangeState(other, 0, LVIS_SELECTED)) return false;
      if (!Valid(i)) return false;
    }
    const UINT old_state = State(i);
    const UINT new_state = (old_state & ~mask) | (state & mask);
    if (new_state == old_state) return true;
    HWND self = hwnd_;
    NMLISTVIEW note{};
    note.iItem = i;
    note.uNewState = new_state;
    note.uOldState = old_state;
    note.uChanged = LVIF_STATE;
    note.lParam = Param(i);
    bool alive = true;
    if (Notify(self, LVN_ITEMCHANGING, &note.hdr, &alive) != 0 || !alive) return false;
    if (!Valid(i)) return false;
    const int old_focus = focus_;
    StoreState(i, (State(i) & ~mask) | (state & mask));
    if ((new_state & LVIS_FOCUSED) && old_focus != i && Valid(old_focus) && !OwnerData()) {
      items_[static_cast<std::size_t>(old_focus)].state &= ~LVIS_FOCUSED;
    }
    InvalidateItem(i);
    note = NMLISTVIEW{};
    note.iItem = i;
    note.uNewState = new_state;
    note.uOldState = old_state;
    note.uChanged = LVIF_STATE;
    note.lParam = Param(i);
    Notify(self, LVN_ITEMCHANGED, &note.hdr, &alive);
    return alive;
  }
  void StoreState(int i, UINT state) {
    if (state & LVIS_FOCUSED)
      focus_ = i;
    else if (focus_ == i)
      focus_ = -1;
    if (OwnerData()) {
      if (state & LVIS_SELECTED)
        od_selected_.insert(i);
      else
        od_selected_.erase(i);
      return;
    }
    items_[static_cast<std::size_t>(i)].state = state;
  }
  std::vector<int> SelectedItems() const {
    if (OwnerData()) return std::vector<int>(od_selected_.begin(), od_selected_.end());
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (items_[static_cast<std::size_t>(i)].state & LVIS_SELECTED) out.push_back(i);
    return out;
  }
  int SelectedCount() const { return static_cast<int>(SelectedItems().size()); }
  void InvalidateItem(int) { Invalidate(); }

  // Selects one item alone and gives it the focus.
  void SelectOnly(int i) {
    HWND self = hwnd_;
    for (int other : SelectedItems())
      if (other != i && (!ChangeState(other, 0, LVIS_SELECTED) || !IsWindow(self))) return;
    if (ChangeState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) mark_ = i;
  }

  // What a sub-item shows: stored values, or the parent's answer for callbacks and owner data.
  bool Display(int i, int sub, UINT want, Shown* out) {
    UINT ask = 0;
    LVITEMA item{};
    if (!OwnerData()) {
      const Item& it = items_[static_cast<std::size_t>(i)];
      const auto s = static_cast<std::size_t>(sub);
      if (want & LVIF_TEXT) {
        if (s < it.callback.size() && it.callback[s])
          ask |= LVIF_TEXT;
        else
          out->text = s < it.texts.size() ? it.texts[s] : std::string();
      }
      if (sub == 0 && (want & LVIF_IMAGE)) {
        if (it.image == I_IMAGECALLBACK)
          ask |= LVIF_IMAGE;
        else
          out->image = it.image;
      }
      if (sub == 0 && (want & LVIF_INDENT)) {
        if (it.indent == I_INDENTCALLBACK)
          ask |= LVIF_INDENT;
        else
          out->indent = it.indent;
      }
      item.lParam = it.lparam;
    } else {
      ask = want & (sub == 0 ? (LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT) : LVIF_TEXT);
    }
    if (!ask) return true;
    std::string buffer(kCallbackTextSize, '\0');
    NMLVDISPINFOA note{};
    note.item = item;
    note.item.mask = ask;
    note.item.iItem = i;
    note.item.iSubItem = sub;
    note.item.pszText = buffer.data();
    note.item.cchTextMax = kCallbackTextSize;
    note.item.iImage = 0;
    bool alive = true;
    Notify(hwnd_, LVN_GETDISPINFOA, &note.hdr, &alive);
    if (!alive) return false;
    // The handler may point pszText at its own text: read at most cchTextMax characters of it.
    if (ask & LVIF_TEXT)
      out->text = note.item.pszText == LPSTR_TEXTCALLBACKA
                      ? std::string()
                      : BoundedText(note.item.pszText, kCallbackTextSize - 1);
    if (ask & LVIF_IMAGE) out->image = note.item.iImage;
    if (ask & LVIF_INDENT) out->indent = std::max(0, note.item.iIndent);
    return true;
  }

  LRESULT OnGetItem(LVITEMA* item) {
    if (!item || !Valid(item->iItem) || item->iSubItem < 0) return FALSE;
    const int i = item->iItem;
    HWND self = hwnd_;
    Shown shown;
    if (!Display(i, item->iSubItem, item->mask, &shown) || !IsWindow(self) || !Valid(i))
      return FALSE;
    if (item->mask & LVIF_TEXT) CopyText(shown.text, item->pszText, item->cchTextMax);
    if (item->mask & LVIF_IMAGE) item->iImage = shown.image;
    if (item->mask & LVIF_INDENT) item->iIndent = shown.indent;
    if (item->mask & LVIF_PARAM) item->lParam = Param(i);
    if (item->mask & LVIF_STATE) item->state = State(i) & item->stateMask;
    return TRUE;
  }

  LRESULT OnSetItem(const LVITEMA* in) {
    if (!in || !Valid(in->iItem) || in->iSubItem < 0) return FALSE;
    const int i = in->iItem;
    if (!OwnerData()) {
      Item& it = items_[static_cast<std::size_t>(i)];
      if (in->mask & LVIF_TEXT) SetText(it, in->iSubItem, in->pszText);
      if (in->iSubItem == 0) {
        if (in->mask & LVIF_IMAGE) it.image = in->iImage;
        if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
        if (in->mask & LVIF_PARAM) it.lparam = in->lParam;
      }
    }
    Invalidate();
    if ((in->mask & LVIF_STATE) && in->iSubItem == 0)
      return ChangeState(i, in->state, in->stateMask) ? TRUE : FALSE;
    return TRUE;
  }

  static void SetText(Item& it, int sub, const char* text) {
    const auto s = static_cast<std::size_t>(sub);
    if (it.texts.size() <= s) {
      it.texts.resize(s + 1);
      it.callback.resize(s + 1, false);
    }
    it.callback[s] = text == LPSTR_TEXTCALLBACKA;
    it.texts[s] = it.callback[s] ? std::string() : TextOrEmpty(text);
  }

  LRESULT OnInsertItem(const LVITEMA* in) {
    if (!in || in->iItem < 0 || in->iSubItem != 0 || OwnerData()) return -1;
    Item it;
    SetText(it, 0, (in->mask & LVIF_TEXT) ? in->pszText : nullptr);
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    if (in->mask & LVIF_PARAM) it.lparam = in->lParam;
    UINT state = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0u;
    if (CheckBoxes() && !(state & LVIS_STATEIMAGEMASK)) state |= INDEXTOSTATEIMAGEMASK(1);
    int at = std::min(in->iItem, static_cast<int>(items_.size()));
    if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      const bool up = Style() & LVS_SORTASCENDING;
      at = 0;
      while (at < static_cast<int>(items_.size())) {
        const std::string& other = items_[static_cast<std::size_t>(at)].texts[0];
        const int c = CompareNoCase(it.texts[0], other);
        if (up ? c < 0 : c > 0) break;
        ++at;
      }
    }
    items_.insert(items_.begin() + at, std::move(it));
    if (focus_ >= at) ++focus_;
    if (mark_ >= at) ++mark_;
    // The state goes through the ordinary change so that focus and single selection hold.
    items_[static_cast<std::size_t>(at)].state = state & ~(LVIS_SELECTED | LVIS_FOCUSED);
    HWND self = hwnd_;
    NMLISTVIEW note{};
    note.iItem = at;
    note.lParam = items_[static_cast<std::size_t>(at)].lparam;
    bool alive = true;
    Notify(self, LVN_INSERTITEM, &note.hdr, &alive);
    if (!alive) return -1;
    if (state & (LVIS_SELECTED | LVIS_FOCUSED)) {
      ChangeState(at, state, LVIS_SELECTED | LVIS_FOCUSED);
      if (!IsWindow(self)) return -1;
    }
    Invalidate();
    return at;
  }

  static int CompareNoCase(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int x = std::tolower(static_cast<unsigned char>(a[i]));
      const int y = std::tolower(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }

  void Removed(int i) {
    auto shift = [&](int& v) {
      if (v == i)
        v = -1;
      else if (v > i)
        --v;
    };
    shift(focus_);
    shift(mark_);
  }

  LRESULT OnDeleteItem(int i) {
    if (!Valid(i)) return FALSE;
    HWND self = hwnd_;
    NMLISTVIEW note{};
    note.iItem = i;
    note.lParam = Param(i);
    bool alive = true;
    Notify(self, LVN_DELETEITEM, &note.hdr, &alive);
    if (!alive || !Valid(i)) return FALSE;
    if (OwnerData()) {
      std::set<int> moved;
      for (int s : od_selected_)
        if (s != i) moved.insert(s > i ? s - 1 : s);
      od_selected_ = std::move(moved);
      --count_;
    } else {
      items_.erase(items_.begin() + i);
    }
    Removed(i);
    top_ = std::clamp(top_, 0, MaxTop());
    Invalidate();
    return TRUE;
  }

  LRESULT OnDeleteAll() {
    HWND self = hwnd_;
    NMLISTVIEW note{};
    note.iItem = -1;
    bool alive = true;
    const LRESULT quiet = Notify(self, LVN_DELETEALLITEMS, &note.hdr, &alive);
    if (!alive) return FALSE;
    if (!quiet && !OwnerData()) {
      for (int i = 0; i < Count(); ++i) {
        NMLISTVIEW one{};
        one.iItem = i;
        one.lParam = Param(i);
        Notify(self, LVN_DELETEITEM, &one.hdr, &alive);
        if (!alive) return FALSE;
      }
    }
    items_.clear();
    count_ = 0;
    od_selected_.clear();
    focus_ = mark_ = -1;
    top_ = 0;
    Invalidate();
    return TRUE;
  }

  LRESULT OnSetItemState(int i, const LVITEMA* in) {
    if (!in) return FALSE;
    if (i == -1) {
      HWND self = hwnd_;
      bool ok = true;
      if (OwnerData() && !(in->stateMask & in->state & ~LVIS_FOCUSED)) {
        // Clearing: only the items that have the bits.
        for (int s : SelectedItems()) ok = ChangeState(s, in->state, in->stateMask) && ok;
        if (Valid(focus_)) ok = ChangeState(focus_, in->state, in->stateMask) && ok;
        return ok;
      }
      if (OwnerData()) return FALSE;  // selecting every row of an owner-data list is refused
      for (int k = 0; k < Count() && IsWindow(self); ++k)
        ok = ChangeState(k, in->state, in->stateMask) && ok;
      return ok && IsWindow(self);
    }
    return ChangeState(i, in->state, in->stateMask) ? TRUE : FALSE;
  }

  LRESULT OnGetItemText(int i, LVITEMA* item) {
    if (!item || !Valid(i) || item->iSubItem < 0) return 0;
    HWND self = hwnd_;
    Shown shown;
    if (!Display(i, item->iSubItem, LVIF_TEXT, &shown) || !IsWindow(self)) return 0;
    return CopyText(shown.text, item->pszText, item->cchTextMax);
  }

  LRESULT OnSetItemText(int i, const LVITEMA* in) {
    if (!in || !Valid(i) || in->iSubItem < 0 || OwnerData()) return FALSE;
    SetText(items_[static_cast<std::size_t>(i)], in->iSubItem, in->pszText);
    Invalidate();
    return TRUE;
  }

  LRESULT OnSetItemCount(long long count, DWORD flags) {
    if (!OwnerData()) return TRUE;  // a capacity hint for ordinary lists
    if (count < 0 || count > INT_MAX) return FALSE;
    count_ = static_cast<int>(count);
    od_selected_.erase(od_selected_.lower_bound(count_), od_selected_.end());
    if (focus_ >= count_) focus_ = -1;
    if (mark_ >= count_) mark_ = -1;
    if (!(flags & LVSICF_NOSCROLL)) top_ = std::clamp(top_, 0, MaxTop());
    if (!(flags & LVSICF_NOINVALIDATEALL)) Invalidate();
    return TRUE;
  }

  LRESULT OnSortItems(PFNLVCOMPARE compare, LPARAM data) {
    if (!compare || OwnerData()) return FALSE;
    const int focused = focus_;
    const LPARAM focused_param = Valid(focused) ? Param(focused) : 0;
    std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
      return compare(a.lparam, b.lparam, data) < 0;
    });
    focus_ = -1;
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<std::size_t>(i)].state & LVIS_FOCUSED) focus_ = i;
    (void)focused_param;
    Invalidate();
    return TRUE;
  }

  LRESULT OnGetNextItem(int start, UINT flags) {
    const UINT need = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
    auto matches = [&](int i) { return (State(i) & need) == need; };
    int step = 1;
    if (flags & LVNI_ABOVE) step = -PerLineForDirection(true);
    if (flags & LVNI_BELOW) step = PerLineForDirection(true);
    if (flags & LVNI_TOLEFT) step = -PerLineForDirection(false);
    if (flags & LVNI_TORIGHT) step = PerLineForDirection(false);
    if (need == LVNI_FOCUSED && step == 1) return focus_ > start ? focus_ : -1;
    if (OwnerData() && need & LVNI_SELECTED && step == 1) {
      auto it = od_selected_.upper_bound(start);
      for (; it != od_selected_.end(); ++it)
        if (matches(*it)) return *it;
      return -1;
    }
    for (long long i = static_cast<long long>(start) + step; i >= 0 && i < Count(); i += step)
      if (matches(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
  }
  // The index distance of one step up/down (vertical) or left/right.
  int PerLineForDirection(bool vertical) {
    switch (Mode()) {
      case LVS_REPORT:
        return vertical ? 1 : 0;
      case LVS_LIST:
        return vertical ? 1 : PerLine();
      default:
        return vertical ? PerLine() : 1;
    }
  }

  LRESULT OnFindItem(int start, const LVFINDINFOA* find) {
    if (!find) return -1;
    const int n = Count();
    if (OwnerData()) {
      NMLVFINDITEMA note{};
      note.iStart = start + 1;
      note.lvfi = *find;
      bool alive = true;
      const LRESULT found = Notify(hwnd_, LVN_ODFINDITEMA, &note.hdr, &alive);
      return alive && Valid(static_cast<int>(found)) ? found : -1;
    }
    if (n == 0) return -1;
    const int first = std::clamp(start + 1, 0, n);
    const std::string wanted = TextOrEmpty(find->psz);
    HWND self = hwnd_;
    auto hit = [&](int i) {
      if (find->flags & LVFI_PARAM) return Param(i) == find->lParam;
      if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
        Shown shown;
        if (!Display(i, 0, LVIF_TEXT, &shown)) return false;
        return SameTextNoCase(shown.text, wanted, (find->flags & LVFI_PARTIAL) != 0);
      }
      return false;
    };
    for (int i = first; i < Count() && IsWindow(self); ++i)
      if (hit(i)) return i;
    if (find->flags & LVFI_WRAP)
      for (int i = 0; i < std::min(first, Count()) && IsWindow(self); ++i)
        if (hit(i)) return i;
    return -1;
  }

  LRESULT OnGetItemRect(int i, RECT* r) {
    if (!r || !Valid(i)) return FALSE;
    const int code = r->left;
    Shown shown;
    if (!OwnerData()) shown.indent = std::max(0, items_[static_cast<std::size_t>(i)].indent);
    Parts p = ItemParts(i, shown.indent);
    switch (code) {
      case LVIR_BOUNDS:
        *r = Mode() == LVS_ICON ? RECT{p.bounds.left, p.bounds.top, p.bounds.right, p.label.bottom}
                                : p.bounds;
        return TRUE;
      case LVIR_ICON:
        *r = p.icon;
        return TRUE;
      case LVIR_LABEL:
        *r = p.label;
        return TRUE;
      case LVIR_SELECTBOUNDS:
        *r = (ex_style_ & LVS_EX_FULLROWSELECT)
                 ? p.bounds
                 : RECT{p.icon.left, p.bounds.top, p.label.right, p.bounds.bottom};
        return TRUE;
    }
    return FALSE;
  }

  LRESULT OnGetSubItemRect(int i, RECT* r) {
    if (!r || !Valid(i) || Mode() != LVS_REPORT) return FALSE;
    const int sub = r->top, code = r->left;
    if (sub == 0) {
      r->left = code;
      return OnGetItemRect(i, r);
    }
    const RECT bounds = Bounds(i);
    for (auto& s : Spans())
      if (columns_[static_cast<std::size_t>(s.column)].sub_item == sub) {
        *r = RECT{s.left, bounds.top, s.right, bounds.bottom};
        if (code == LVIR_ICON) r->right = r->left;
        return TRUE;
      }
    return FALSE;
  }

  LRESULT OnGetItemPosition(int i, POINT* p) {
    if (!p || !Valid(i)) return FALSE;
    const RECT b = Bounds(i);
    *p = POINT{b.left, b.top};
    return TRUE;
  }

  // Hit test: the item and part under a point.
  LRESULT OnHitTest(LVHITTESTINFO* info, bool sub_items) {
    if (!info) return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    info->flags = HitTest(info->pt, sub_items, &info->iItem, &info->iSubItem);
    return info->iItem;
  }
  UINT HitTest(POINT pt, bool sub_items, int* item, int* sub) {
    *item = -1;
    *sub = 0;
    const RECT view = View();  // a point on a scroll bar is outside the rows
    if (pt.y < header_height_) return LVHT_ABOVE;
    if (pt.y >= view.bottom) return LVHT_BELOW;
    if (pt.x < 0) return LVHT_TOLEFT;
    if (pt.x >= view.right) return LVHT_TORIGHT;
    int candidate = -1;
    const int h = RowHeight();
    switch (Mode()) {
      case LVS_REPORT:
        candidate = top_ + (pt.y - header_height_) / h;
        break;
      case LVS_LIST:
        candidate = (pt.x / list_column_width_ + top_) * PerLine() + pt.y / h;
        if (pt.y / h >= PerLine()) candidate = -1;
        break;
      case LVS_SMALLICON:
        candidate = (pt.y / h + top_) * PerLine() + pt.x / SmallCellWidth();
        if (pt.x / SmallCellWidth() >= PerLine()) candidate = -1;
        break;
      default:
        candidate = (pt.y / spacing_.cy + top_) * PerLine() + pt.x / spacing_.cx;
        if (pt.x / spacing_.cx >= PerLine()) candidate = -1;
        break;
    }
    if (!Valid(candidate)) return LVHT_NOWHERE;
    const int indent =
        OwnerData() ? 0 : std::max(0, items_[static_cast<std::size_t>(candidate)].indent);
    const Parts p = ItemParts(candidate, indent);
    if (Mode() == LVS_REPORT) {
      for (auto& s : Spans())
        if (pt.x >= s.left && pt.x < s.right)
          *sub = columns_[static_cast<std::size_t>(s.column)].sub_item;
      if (pt.x >= ColumnsWidth() - left_) return LVHT_NOWHERE;
    }
    UINT flags = LVHT_NOWHERE;
    if (Contains(p.state, pt))
      flags = LVHT_ONITEMSTATEICON;
    else if (Contains(p.icon, pt))
      flags = LVHT_ONITEMICON;
    else if (Contains(p.label, pt))
      flags = LVHT_ONITEMLABEL;
    else if (Mode() == LVS_REPORT && (sub_items || (ex_style_ & LVS_EX_FULLROWSELECT)) &&
             Contains(p.bounds, pt))
      flags = LVHT_ONITEMLABEL;
    if (Mode() != LVS_REPORT && flags == LVHT_NOWHERE) return flags;
    if (flags != LVHT_NOWHERE) *item = candidate;
    if (!sub_items && *sub != 0 && !(ex_style_ & LVS_EX_FULLROWSELECT)) {
      *item = -1;
      flags = LVHT_NOWHERE;
    }
    if (!sub_items) *sub = 0;
    return flags;
  }

  LRESULT EnsureVisible(int i) {
    if (!Valid(i)) return FALSE;
    const int line = i / PerLine();
    if (line < top_)
      top_ = line;
    else if (line >= top_ + Lines())
      top_ = line - Lines() + 1;
    top_ = std::clamp(top_, 0, MaxTop());
    Invalidate();
    return TRUE;
  }

  // dx moves a report's columns by pixels and a list's columns by whole columns; dy moves rows.
  LRESULT OnScroll(int dx, int dy) {
    const int h = Mode() == LVS_ICON ? static_cast<int>(spacing_.cy) : RowHeight();
    if (Mode() == LVS_LIST) {
      top_ = std::clamp(top_ + dx / std::max(1, list_column_width_), 0, MaxTop());
    } else {
      top_ = std::clamp(top_ + dy / std::max(1, h), 0, MaxTop());
      left_ = std::clamp(left_ + dx, 0, MaxLeft());
    }
    Invalidate();
    return TRUE;
  }

  LRESULT OnVScroll(WORD code, WORD position) {
    int line = top_;
    switch (code) {
      case SB_LINEUP:
        line -= 1;
        break;
      case SB_LINEDOWN:
        line += 1;
        break;
      case SB_PAGEUP:
        line -= Lines();
        break;
      case SB_PAGEDOWN:
        line += Lines();
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        line = position;
        break;
      case SB_TOP:
        line = 0;
        break;
      case SB_BOTTOM:
        line = MaxTop();
        break;
      default:
        return 0;
    }
    ScrollLinesTo(line);
    return 0;
  }

  // A report scrolls its columns by pixels; a list, whose lines are columns, by lines.
  LRESULT OnHScroll(WORD code, WORD position) {
    if (Mode() == LVS_LIST) {
      if (code == SB_LINELEFT || code == SB_LINERIGHT || code == SB_PAGELEFT ||
          code == SB_PAGERIGHT || code == SB_THUMBTRACK || code == SB_THUMBPOSITION ||
          code == SB_LEFT || code == SB_RIGHT)
        return OnVScroll(code, position);
      return 0;
    }
    if (!ScrollsReport()) return 0;
    const RECT view = View();
    const int page = std::max(1, static_cast<int>(view.right - view.left));
    int x = left_;
    switch (code) {
      case SB_LINELEFT:
        x -= kScrollLine;
        break;
      case SB_LINERIGHT:
        x += kScrollLine;
        break;
      case SB_PAGELEFT:
        x -= page;
        break;
      case SB_PAGERIGHT:
        x += page;
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        x = position;
        break;
      case SB_LEFT:
        x = 0;
        break;
      case SB_RIGHT:
        x = MaxLeft();
        break;
      default:
        return 0;
    }
    ScrollColumnsTo(x);
    return 0;
  }

  LRESULT OnGetViewRect(RECT* r) {
    if (!r) return FALSE;
    const RECT client = Client();
    *r = RECT{0, 0, Mode() == LVS_REPORT ? ColumnsWidth() : client.right,
              header_height_ + TotalLines() * RowHeight()};
    return TRUE;
  }

  int StringWidth(const std::string& text) { return MeasureTextWidth(hwnd_, font_, text); }

  // ----- columns -----

  LRESULT OnInsertColumn(int index, const LVCOLUMNA* in) {
    if (!in || index < 0) return -1;
    index = std::min(index, static_cast<int>(columns_.size()));
    Column c;
    if (in->mask & LVCF_FMT) c.fmt = in->fmt;
    c.sub_item = (in->mask & LVCF_SUBITEM) ? in->iSubItem : index;
    if (in->mask & LVCF_IMAGE) c.image = in->iImage;
    HDITEMA h{};
    h.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
    h.cxy = (in->mask & LVCF_WIDTH) ? in->cx : 0;
    h.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
    h.pszText = (in->mask & LVCF_TEXT) ? in->pszText : const_cast<char*>("");
    if (in->mask & LVCF_ORDER) {
      h.mask |= HDI_ORDER;
      h.iOrder = in->iOrder;
    }
    const LRESULT at = SendMessageA(header_, HDM_INSERTITEMA, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(&h));
    if (at < 0) return -1;
    columns_.insert(columns_.begin() + at, c);
    Invalidate();
    return at;
  }

  LRESULT OnDeleteColumn(int index) {
    if (index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
    SendMessageA(header_, HDM_DELETEITEM, static_cast<WPARAM>(index), 0);
    columns_.erase(columns_.begin() + index);
    Invalidate();
    return TRUE;
  }

  LRESULT OnGetColumn(int index, LVCOLUMNA* out) {
    if (!out || index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
    const Column& c = columns_[static_cast<std::size_t>(index)];
    HDITEMA h{};
    h.mask = HDI_WIDTH | HDI_ORDER | ((out->mask & LVCF_TEXT) ? HDI_TEXT : 0u);
    h.pszText = out->pszText;
    h.cchTextMax = out->cchTextMax;
    SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
    if (out->mask & LVCF_FMT) out->fmt = c.fmt;
    if (out->mask & LVCF_WIDTH) out->cx = h.cxy;
    if (out->mask & LVCF_SUBITEM) out->iSubItem = c.sub_item;
    if (out->mask & LVCF_IMAGE) out->iImage = c.image;
    if (out->mask & LVCF_ORDER) out->iOrder = h.iOrder;
    return TRUE;
  }

  LRESULT OnSetColumn(int index, const LVCOLUMNA* in) {
    if (!in || index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
    Column& c = columns_[static_cast<std::size_t>(index)];
    HDITEMA h{};
    if (in->mask & LVCF_FMT) {
      c.fmt = in->fmt;
      h.mask |= HDI_FORMAT;
      h.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
    }
    if (in->mask & LVCF_WIDTH) {
      h.mask |= HDI_WIDTH;
      h.cxy = in->cx;
    }
    if (in->mask & LVCF_TEXT) {
      h.mask |= HDI_TEXT;
      h.pszText = in->pszText;
    }
    if (in->mask & LVCF_ORDER) {
      h.mask |= HDI_ORDER;
      h.iOrder = in->iOrder;
    }
    if (in->mask & LVCF_SUBITEM) c.sub_item = in->iSubItem;
    if (in->mask & LVCF_IMAGE) c.image = in->iImage;
    if (h.mask)
      SendMessageA(header_, HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
    Invalidate();
    return TRUE;
  }

  LRESULT OnGetColumnWidth(int index) {
    if (Mode() == LVS_LIST) return list_column_width_;
    if (index < 0 || index >= static_cast<int>(columns_.size())) return 0;
    HDITEMA h{};
    h.mask = HDI_WIDTH;
    SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
    return h.cxy;
  }

  LRESULT OnSetColumnWidth(int index, int width) {
    if (Mode() == LVS_LIST) {
      if (width <= 0) return FALSE;
      list_column_width_ = width;
      Invalidate();
      return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
      int widest = 0;
      if (width == LVSCW_AUTOSIZE_USEHEADER) {
        char text[kCallbackTextSize] = {};
        HDITEMA h{};
        h.mask = HDI_TEXT;
        h.pszText = text;
        h.cchTextMax = kCallbackTextSize;
        SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&h));
        widest = StringWidth(text) + 12;
        if (index == static_cast<int>(columns_.size()) - 1) {
          int left = 0;
          for (auto& s : Spans())
            if (s.column == index) left = s.left;
          widest = std::max(widest, static_cast<int>(View().right) - left);
        }
      } else {
        const int sub = columns_[static_cast<std::size_t>(index)].sub_item;
        const int n = std::min(Count(), 1000);  // owner data: the first rows stand for all
        for (int i = 0; i < n; ++i) {
          Shown shown;
          if (!Display(i, sub, LVIF_TEXT, &shown)) return FALSE;
          int w = StringWidth(shown.text) + 12;
          if (sub == 0) {
            const Parts p = ItemParts(i, 0);
            w += p.label.left - p.bounds.left;
          }
          widest = std::max(widest, w);
        }
      }
      width = widest;
    }
    HDITEMA h{};
    h.mask = HDI_WIDTH;
    h.cxy = std::max(0, width);
    SendMessageA(header_, HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
    Invalidate();
    return TRUE;
  }

  // Header notifications go on to the parent; a click on a title is a column click.
  LRESULT OnHeaderNotify(NMHDR* header) {
    if (!header || header->hwndFrom != header_) return 0;
    HWND self = hwnd_;
    HWND parent = GetParent(hwnd_);
    LRESULT result =
        parent ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header))
               : 0;
    if (!IsWindow(self)) return result;
    if (header->code == HDN_ITEMCHANGEDA || header->code == HDN_ENDDRAG) Invalidate();
    if (header->code == HDN_ITEMCLICKA && !(Style() & LVS_NOSORTHEADER)) {
      const int column = reinterpret_cast<NMHEADERA*>(header)->iItem;
      NMLISTVIEW note{};
      note.iItem = -1;
      note.iSubItem = column;
      Notify(self, LVN_COLUMNCLICK, &note.hdr);
    }
    if (header->code == HDN_DIVIDERDBLCLICKA) {
      OnSetColumnWidth(reinterpret_cast<NMHEADERA*>(header)->iItem, LVSCW_AUTOSIZE);
    }
    return result;
  }

  LRESULT OnSetImageList(int kind, HIMAGELIST list) {
    if (kind < LVSIL_NORMAL || kind > LVSIL_STATE) return 0;
    HIMAGELIST old = images_[kind];
    images_[kind] = list;
    row_height_ = 0;
    Invalidate();
    return reinterpret_cast<LRESULT>(old);
  }

  void OnExtendedStyle(DWORD old) {
    if ((ex_style_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES) && !OwnerData())
      for (auto& it : items_)
        if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
    Layout();
  }

  // ----- input -----

  UINT KeyFlags() const {
    UINT f = 0;
    if (GetKeyState(VK_SHIFT) < 0) f |= LVKF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) f |= LVKF_CONTROL;
    if (GetKeyState(VK_MENU) < 0) f |= LVKF_ALT;
    return f;
  }

  void SendActivate(UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE note{};
    note.iItem = item;
    note.iSubItem = sub;
    note.ptAction = pt;
    note.uKeyFlags = KeyFlags();
    if (Valid(item)) {
      note.uNewState = State(item);
      note.lParam = Param(item);
    }
    Notify(hwnd_, code, &note.hdr);
  }

  void ToggleCheck(int i) {
    const UINT image = (State(i) & LVIS_STATEIMAGEMASK) >> 12;
    ChangeState(i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
  }

  LRESULT OnButtonDown(POINT pt, UINT keys, bool double_click) {
    HWND self = hwnd_;
    if (const BarKind bar = BarAt(pt); bar != kNoBar) {
      OnBarPress(bar, pt);
      return 0;
    }
    if (GetFocus() != hwnd_) SetFocus(hwnd_);
    if (!IsWindow(self)) return 0;
    int item = -1, sub = 0;
    const UINT where = HitTest(pt, false, &item, &sub);
    if (item >= 0 && where == LVHT_ONITEMSTATEICON && CheckBoxes()) {
      ToggleCheck(item);
    } else if (item >= 0 && !double_click) {
      if ((keys & MK_CONTROL) && !SingleSelection()) {
        ChangeState(item,
                    (State(item) & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
                    LVIS_SELECTED | LVIS_FOCUSED);
        if (IsWindow(self)) mark_ = item;
      } else if ((keys & MK_SHIFT) && !SingleSelection() && Valid(mark_)) {
        SelectRange(std::min(mark_, item), std::max(mark_, item), item);
      } else {
        SelectOnly(item);
      }
    } else if (item < 0 && !(keys & (MK_CONTROL | MK_SHIFT))) {
      for (int s : SelectedItems())
        if (!ChangeState(s, 0, LVIS_SELECTED) || !IsWindow(self)) return 0;
    }
    if (!IsWindow(self)) return 0;
    int sub_hit = 0, ignored = -1;
    if (Mode() == LVS_REPORT) HitTest(pt, true, &ignored, &sub_hit);
    SendActivate(double_click ? NM_DBLCLK : NM_CLICK, item, sub_hit, pt);
    if (!IsWindow(self)) return 0;
    if (Valid(item) && where != LVHT_ONITEMSTATEICON &&
        (double_click || (ex_style_ & LVS_EX_ONECLICKACTIVATE)))
      SendActivate(LVN_ITEMACTIVATE, item, sub_hit, pt);
    return 0;
  }

  void SelectRange(int first, int last, int focus) {
    HWND self = hwnd_;
    for (int s : SelectedItems())
      if ((s < first || s > last) && (!ChangeState(s, 0, LVIS_SELECTED) || !IsWindow(self))) return;
    for (int i = first; i <= last && IsWindow(self); ++i)
      ChangeState(i, LVIS_SELECTED | (i == focus ? LVIS_FOCUSED : 0u),
                  LVIS_SELECTED | (i == focus ? LVIS_FOCUSED : 0u));
  }

  LRESULT OnRightButtonDown(POINT pt, UINT) {
    HWND self = hwnd_;
    if (BarAt(pt) != kNoBar) return 0;
    if (GetFocus() != hwnd_) SetFocus(hwnd_);
    if (!IsWindow(self)) return 0;
    int item = -1, sub = 0;
    HitTest(pt, false, &item, &sub);
    if (item >= 0 && !(State(item) & LVIS_SELECTED)) SelectOnly(item);
    if (!IsWindow(self)) return 0;
    int sub_hit = 0, ignored = -1;
    if (Mode() == LVS_REPORT) HitTest(pt, true, &ignored, &sub_hit);
    SendActivate(NM_RCLICK, item, sub_hit, pt);
    return 0;
  }

  LRESULT OnKeyDown(int vk) {
    HWND self = hwnd_;
    NMLVKEYDOWN note{};
    note.wVKey = static_cast<WORD>(vk);
    bool alive = true;
    Notify(self, LVN_KEYDOWN, &note.hdr, &alive);
    if (!alive) return 0;
    // A report's rows have nothing beside them: Left and Right scroll its columns instead.
    if (Mode() == LVS_REPORT && (vk == VK_LEFT || vk == VK_RIGHT))
      return OnHScroll(vk == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
    if (Count() == 0) return 0;
    const int current = Valid(focus_) ? focus_ : -1;
    int next = current;
    const int vertical = PerLineForDirection(true), horizontal = PerLineForDirection(false);
    switch (vk) {
      case VK_UP:
        next = current < 0 ? 0 : current - vertical;
        break;
      case VK_DOWN:
        next = current < 0 ? 0 : current + vertical;
        break;
      case VK_LEFT:
        if (!horizontal) return 0;
        next = current < 0 ? 0 : current - horizontal;
        break;
      case VK_RIGHT:
        if (!horizontal) return 0;
        next = current < 0 ? 0 : current + horizontal;
        break;
      case VK_HOME:
        next = 0;
        break;
      case VK_END:
        next = Count() - 1;
        break;
      case VK_PRIOR:
        next = current - std::max(1, CountPerPage() - 1);
        break;
      case VK_NEXT:
        next = current + std::max(1, CountPerPage() - 1);
        break;
      case VK_SPACE:
        if (Valid(current)) {
          if (CheckBoxes())
            ToggleCheck(current);
          else
            ChangeState(current, LVIS_SELECTED, LVIS_SELECTED);
        }
        return 0;
      case VK_RETURN:
        if (Valid(current)) {
          Notify(self, NM_RETURN, nullptr, &alive);
          if (alive && Valid(current)) SendActivate(LVN_ITEMACTIVATE, current, 0, POINT{});
        }
        return 0;
      default:
        return 0;
    }
    next = std::clamp(next, 0, Count() - 1);
    if (next == current) return 0;
    if (GetKeyState(VK_CONTROL) < 0 && !SingleSelection())
      ChangeState(next, LVIS_FOCUSED, LVIS_FOCUSED);
    else if (GetKeyState(VK_SHIFT) < 0 && !SingleSelection() && Valid(mark_))
      SelectRange(std::min(mark_, next), std::max(mark_, next), next);
    else
      SelectOnly(next);
    if (IsWindow(self)) EnsureVisible(next);
    return 0;
  }

  // Type-ahead: letters typed within a second of each other find the next item whose text
  // starts with them.
  LRESULT OnChar(char c) {
    if (static_cast<unsigned char>(c) < ' ' || Count() == 0) return 0;
    const DWORD now = static_cast<DWORD>(GetMessageTime());
    if (now - last_char_time_ > kTypeAheadMs) search_.clear();
    last_char_time_ = now;
    search_ += c;
    LVFINDINFOA find{};
    find.flags = LVFI_PARTIAL | LVFI_WRAP;
    find.psz = search_.c_str();
    const int from = Valid(focus_) ? (search_.size() == 1 ? focus_ : focus_ - 1) : -1;
    HWND self = hwnd_;
    const int found = static_cast<int>(OnFindItem(from, &find));
    if (!IsWindow(self) || !Valid(found)) return 0;
    SelectOnly(found);
    if (IsWindow(self)) EnsureVisible(found);
    return 0;
  }

  // ----- painting -----

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) {
      if (redraw_) Paint(dc);
    });
  }

  // Visible items, first to last (inclusive), or an empty range.
  std::pair<int, int> VisibleRange() {
    const int per = PerLine();
    const long long first = static_cast<long long>(top_) * per;
    long long last = first + static_cast<long long>(Lines() + 1) * per - 1;
    last = std::min<long long>(last, Count() - 1);
    return {static_cast<int>(first), static_cast<int>(last)};
  }

  void Paint(HDC dc) {
    HWND self = hwnd_;
    DcScope scope(dc, font_);
    const RECT client = Client();
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    FillSolid(dc, client, enabled ? bk_color_ : GetSysColor(COLOR_BTNFACE));
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    cd.clrText = text_color_;
    cd.clrTextBk = text_bk_color_;
    bool alive = true;
    const LRESULT global = Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr, &alive);
    if (!alive) return;
    if (hbar_) PaintBar(dc, kHorizontalBar);
    if (vbar_) PaintBar(dc, kVerticalBar);
    if (hbar_ && vbar_) {
      const RECT corner{client.right - kScrollBar, client.bottom - kScrollBar, client.right,
                        client.bottom};
      FillSolid(dc, corner, GetSysColor(COLOR_BTNFACE));
    }
    if (global & CDRF_SKIPDEFAULT) return;
    // Rows are painted inside the rows' area only: the scroll bars stay clear of them.
    const RECT view = View();
    const int clip = SaveDC(dc);
    IntersectClipRect(dc, view.left, 0, view.right, view.bottom);
    auto [first, last] = VisibleRange();
    for (int i = first; i <= last; ++i) {
      if (!Valid(i)) break;
      PaintItem(dc, i, global);
      if (!IsWindow(self)) return;
    }
    if (Mode() == LVS_REPORT && (ex_style_ & LVS_EX_GRIDLINES)) PaintGrid(dc);
    RestoreDC(dc, clip);
    if (global & CDRF_NOTIFYPOSTPAINT) {
      cd = NMLVCUSTOMDRAW{};
      cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
      cd.nmcd.hdc = dc;
      cd.nmcd.rc = client;
      Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
  }

  void PaintGrid(HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, pen);
    const RECT view = View();
    const int h = RowHeight();
    for (int y = header_height_ + h - 1; y < view.bottom; y += h) {
      MoveToEx(dc, 0, y, nullptr);
      LineTo(dc, ColumnsWidth() - left_, y);
    }
    for (auto& s : Spans()) {
      MoveToEx(dc, s.right - 1, header_height_, nullptr);
      LineTo(dc, s.right - 1, view.bottom);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }

  void PaintItem(HDC dc, int i, LRESULT global) {
    HWND self = hwnd_;
    Shown first;
    if (!Display(i, 0, LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT, &first) || !Valid(i)) return;
    const UINT state = State(i);
    const Parts parts = ItemParts(i, first.indent);
    const bool focused = GetFocus() == hwnd_;
    const bool selected = (state & LVIS_SELECTED) && (focused || (Style() & LVS_SHOWSELALWAYS));
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = parts.bounds;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    cd.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0u) |
                         ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0u);
    cd.nmcd.lItemlParam = Param(i);
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    cd.clrText = enabled ? text_color_ : GetSysColor(COLOR_GRAYTEXT);
    cd.clrTextBk = enabled ? text_bk_color_ : GetSysColor(COLOR_BTNFACE);
    LRESULT item_answer = 0;
    const int saved = SaveDC(dc);
    if (global & CDRF_NOTIFYITEMDRAW) {
      cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      bool alive = true;
      item_answer = Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr, &alive);
      if (!alive) return;
      if (item_answer & CDRF_SKIPDEFAULT) {
        RestoreDC(dc, saved);
        return;
      }
      if (!(item_answer & CDRF_NEWFONT)) SelectObject(dc, ControlFont(font_));
      if (!Valid(i)) return;
    }
    const COLORREF item_text = cd.clrText, item_back = cd.clrTextBk;
    COLORREF sel_back = focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    COLORREF sel_text = focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    const bool full_row = (ex_style_ & LVS_EX_FULLROWSELECT) != 0;

    // State box and icon belong to the first column: in a report they are part of sub-item 0,
    // so a handler that draws that sub-item itself draws them too (or leaves them out).
    auto paint_state_and_icon = [&] {
      if (HasStateColumn()) {
        const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
        if (images_[LVSIL_STATE] && image > 0)
          ImageList_Draw(images_[LVSIL_STATE], static_cast<int>(image) - 1, dc, parts.state.left,
                         parts.state.top, ILD_TRANSPARENT);
        else if (CheckBoxes())
          DrawCheckBox(dc,
                       RECT{parts.state.left + 2, parts.state.top + 2, parts.state.right - 1,
                            parts.state.bottom - 1},
                       image == 2);
      }
      HIMAGELIST icons = images_[Mode() == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
      if (icons && first.image >= 0)
        ImageList_Draw(icons, first.image, dc, parts.icon.left, parts.icon.top,
                       selected && focused ? ILD_SELECTED : ILD_TRANSPARENT);
    };

    if (Mode() != LVS_REPORT) {
      paint_state_and_icon();
      PaintLabel(dc, parts.label, first.text, selected, selected ? sel_text : item_text,
                 selected ? sel_back : item_back, Mode() == LVS_ICON ? DT_CENTER : DT_LEFT);
    } else {
      for (auto& span : Spans()) {
        const Column& column = columns_[static_cast<std::size_t>(span.column)];
        const int sub = column.sub_item;
        RECT cell{span.left, parts.bounds.top, span.right, parts.bounds.bottom};
        if (sub == 0) cell.left = std::min(parts.label.left, cell.right);
        if (span.right <= span.left) continue;
        Shown shown;
        if (sub == 0)
          shown = first;
        else if (!Display(i, sub, LVIF_TEXT, &shown) || !IsWindow(self) || !Valid(i))
          return;
        COLORREF text = item_text, back = item_back;
        if (item_answer & CDRF_NOTIFYSUBITEMDRAW) {
          NMLVCUSTOMDRAW scd = cd;
          scd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
          scd.iSubItem = sub;
          // Sub-item 0 is handed over whole, state box and icon included.
          scd.nmcd.rc = sub == 0 ? RECT{span.left, cell.top, span.right, cell.bottom} : cell;
          scd.clrText = item_text;
          scd.clrTextBk = item_back;
          bool alive = true;
          const LRESULT answer = Notify(self, NM_CUSTOMDRAW, &scd.nmcd.hdr, &alive);
          if (!alive || !Valid(i)) return;
          if (answer & CDRF_SKIPDEFAULT) continue;
          text = scd.clrText;
          back = scd.clrTextBk;
        }
        if (sub == 0) paint_state_and_icon();
        const bool highlight = selected && (sub == 0 || full_row);
        const UINT align = (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                           : (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                                : DT_LEFT;
        PaintLabel(dc, cell, shown.text, highlight, highlight ? sel_text : text,
                   highlight ? sel_back : back, align, sub == 0 && !full_row);
      }
    }
    if ((state & LVIS_FOCUSED) && focused) {
      RECT box = full_row || Mode() != LVS_REPORT ? parts.bounds : parts.label;
      if (Mode() != LVS_REPORT) box = parts.label;
      DrawFocusRect(dc, &box);
    }
    if (item_answer & CDRF_NOTIFYPOSTPAINT) {
      cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
    if (IsWindow(self)) RestoreDC(dc, saved);
  }

  void PaintLabel(HDC dc, RECT cell, const std::string& text, bool highlight, COLORREF colour,
                  COLORREF back, UINT align, bool fit_text = false) {
    RECT fill = cell;
    if (fit_text && highlight)
      fill.right = std::min(cell.right, static_cast<LONG>(cell.left + TextWidth(dc, text) + 8));
    if (highlight ||
        (back != CLR_NONE && back != CLR_DEFAULT && back != bk_color_ && IsWindowEnabled(hwnd_)))
      FillSolid(dc, fill, back);
    RECT inner{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
    if (inner.right > inner.left)
      DrawBoxText(dc, inner, text, colour, align | DT_VCENTER | DT_END_ELLIPSIS);
  }

  HWND hwnd_;
  HWND header_ = nullptr;
  HFONT font_ = nullptr;
  HIMAGELIST images_[3] = {};
  std::vector<Item> items_;
  std::vector<Column> columns_;
  int count_ = 0;              // owner data: the number of rows
  std::set<int> od_selected_;  // owner data: the selected rows
  int focus_ = -1;
  int mark_ = -1;
  int top_ = 0;   // first visible line
  int left_ = 0;  // report: pixels the columns are scrolled to the left
  bool hbar_ = false, vbar_ = false;
  bool header_shown_ = false;
  RECT header_place_{};  // where the header was last put
  struct Drag {
    BarKind bar = kNoBar;
    int from = 0;   // the pointer's coordinate along the bar when the thumb was taken
    int start = 0;  // the position then
  } drag_;
  int header_height_ = 0;
  int row_height_ = 0;
  int list_column_width_ = 150;
  SIZE spacing_{75, 70};
  DWORD ex_style_ = 0;
  UINT callback_mask_ = 0;
  bool redraw_ = true;
  COLORREF bk_color_ = GetSysColor(COLOR_WINDOW);
  COLORREF text_color_ = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF text_bk_color_ = GetSysColor(COLOR_WINDOW);
  std::string search_;
  DWORD last_char_time_ = 0;
};

}  // namespace

bool RegisterListViewClass() {
  return RegisterControlClass(WC_LISTVIEWA, &ControlWindowProc<ListView>);
}

}  // namespace platform::controls
