// The list view's layout: where the header, the rows, the cells and each item's state box, icon
// and label are in every view mode, what a point hits, and the rectangles the list answers for.
#include <algorithm>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

// Turns item indexes into rectangles, and points back into items, for each view mode. Positions
// are counted in lines: Lines() tells how many fit, PerLine() how many items one holds, and
// Bounds() combines them with the scroll positions top_ and left_. ItemParts() divides those
// bounds, and HitTest() does the same sums backwards. Order matters in Layout(): the header's
// height must be known and the cached row height dropped before top_ is clamped, because MaxTop()
// depends on both.
void ListView::Layout() {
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

// Measured on first use and kept until Layout() sets row_height_ to 0. The tallest need wins: a
// font 13 pixels high gives 16, and a 16 pixel small icon raises that to 17.
int ListView::RowHeight() {
  if (row_height_ > 0) return row_height_;
  row_height_ = MeasureFontHeight(hwnd_, font_) + 3;
  int cx = 0, cy = 0;
  if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy))
    row_height_ = std::max(row_height_, cy + 1);
  if (HasStateColumn()) row_height_ = std::max(row_height_, kStateBox + 1);
  return row_height_;
}

SIZE ListView::IconSize(int kind) const {
  int cx = 0, cy = 0;
  if (images_[kind] && ImageList_GetIconSize(images_[kind], &cx, &cy)) return SIZE{cx, cy};
  return SIZE{kind == LVSIL_NORMAL ? 32 : 16, kind == LVSIL_NORMAL ? 32 : 16};
}

int ListView::ViewHeight() const {
  const RECT view = View();
  return std::max(0, static_cast<int>(view.bottom - view.top));
}

RECT ListView::View() const {
  RECT r = Client();
  r.top = std::min<LONG>(r.bottom, header_height_);
  if (vbar_) r.right = std::max<LONG>(r.left, r.right - kScrollBar);
  if (hbar_) r.bottom = std::max<LONG>(r.top, r.bottom - kScrollBar);
  return r;
}

int ListView::MaxLeft() const {
  if (!ScrollsReport()) return 0;
  const RECT view = View();
  return std::max(0, ColumnsWidth() - static_cast<int>(view.right - view.left));
}

// Each bar takes room from the other, so one can make the other necessary. Both start off and room
// only shrinks as they appear, so a bar once needed stays needed: two passes at most change
// something and the third confirms it.
void ListView::SettleBars() {
  bool h = false, v = false;
  if (ScrollsReport()) {
    const RECT client = Client();
    const int width = ColumnsWidth(), rows = Count(), row = RowHeight();
    for (int pass = 0; pass < 3; ++pass) {
      const int room_x = static_cast<int>(client.right) - (v ? kScrollBar : 0);
      const int room_y = static_cast<int>(client.bottom) - header_height_ - (h ? kScrollBar : 0);
      // One row counts as fitting however low the window is, so a single item never brings up the
      // vertical bar.
      const bool need_h = width > room_x, need_v = rows > std::max(1, room_y / row);
      if (need_h == h && need_v == v) break;
      h = need_h;
      v = need_v;
    }
  }
  hbar_ = h;
  vbar_ = v;
  // The flags must be stored before this, because MaxLeft() and MaxTop() measure the view through
  // them. The header comes last, as it is placed by the clamped left_.
  left_ = std::clamp(left_, 0, MaxLeft());
  top_ = std::clamp(top_, 0, MaxTop());
  PlaceHeader();
}

void ListView::PlaceHeader() {
  if (!header_shown_) return;
  RECT area = Client();
  if (vbar_) area.right = std::max<LONG>(area.left, area.right - kScrollBar);
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  SendMessageA(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
  header_height_ = pos.cy;
  // The header moves left by left_ and widens by as much, so its items follow the cells while its
  // right edge stays put: 300 wide with left_ at 40, it runs from -40 to 300.
  const RECT place{pos.x - left_, pos.y, pos.x - left_ + pos.cx + left_, pos.y + pos.cy};
  if (EqualRect(&place, &header_place_) && IsWindowVisible(header_)) return;
  header_place_ = place;
  SetWindowPos(header_, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// A line is a column in the list mode, so there the width decides. The minimum of 1 keeps a page
// from being zero lines in a tiny window.
int ListView::Lines() {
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

int ListView::PerLine() {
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

// Rounds up so that a part-filled last line counts: 10 items at 4 to a line give 13 / 4 = 3. The
// sum is 64-bit because a count near the int limit would overflow it.
int ListView::TotalLines() {
  const long long per = PerLine();
  return static_cast<int>((static_cast<long long>(Count()) + per - 1) / per);
}

int ListView::MaxTop() {
  const int total = TotalLines();
  return std::max(0, total - Lines());
}

int ListView::TopIndex() {
  return static_cast<int>(
      std::min<long long>(static_cast<long long>(top_) * PerLine(), std::max(0, Count() - 1)));
}

int ListView::CountPerPage() {
  return Mode() == LVS_REPORT || Mode() == LVS_LIST ? Lines() * PerLine() : Count();
}

// Gives the columns in the order the header displays them, already shifted by left_. That order
// can differ from columns_, so look a column up by the entry's column index, not by its place
// here.
std::vector<ListView::ColumnSpan> ListView::Spans() const {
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

// Adds back the left_ that Spans() took off, since the width that MaxLeft() works from must not
// change with scrolling.
int ListView::ColumnsWidth() const {
  int right = 0;
  for (auto& s : Spans()) right = std::max(right, s.right + left_);
  return right;
}

// Also answers for items scrolled out of view, whose coordinates then fall outside it. With a
// header of 20, rows of 17 and top_ at 5, item 7 of a report starts at 20 + 2 * 17 = 54.
RECT ListView::Bounds(int i) {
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

// Painting and hit testing both take the parts from here, so what is drawn and what a point hits
// agree. Outside the icon mode x walks rightwards: in a cell starting at 0 with no state box, an
// indent of 1 and a 16 pixel icon put the icon at 18 to 34 and the label from 36.
ListView::Parts ListView::ItemParts(int i, int indent) {
  Parts p{};
  p.bounds = Bounds(i);
  if (Mode() == LVS_ICON) {
    const SIZE icon = IconSize(LVSIL_NORMAL);
    const int cx = (p.bounds.left + p.bounds.right) / 2;
    p.icon = RECT{cx - icon.cx / 2, p.bounds.top + 2, cx - icon.cx / 2 + icon.cx,
                  p.bounds.top + 2 + icon.cy};
    p.state = RECT{p.icon.left - kStateBox, p.icon.bottom - kStateBox, p.icon.left, p.icon.bottom};
    if (!HasStateColumn()) p.state = RECT{p.icon.left, p.icon.top, p.icon.left, p.icon.top};
    p.label = RECT{p.bounds.left + 2, p.icon.bottom + 2, p.bounds.right - 2,
                   p.icon.bottom + 2 + RowHeight()};
    return p;
  }
  int x = p.bounds.left + 2;
  int right = p.bounds.right;
  if (Mode() == LVS_REPORT && !columns_.empty()) {
    // Column 0 may have been dragged away from the left edge, so the parts follow its span, not
    // the row's start.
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

// The index distance from an item to its neighbour in that direction. List columns fill downwards,
// so a sideways step is a whole line; the icon modes fill across, so there the vertical step is. A
// report has no sideways neighbour, hence 0.
int ListView::PerLineForDirection(bool vertical) {
  switch (Mode()) {
    case LVS_REPORT:
      return vertical ? 1 : 0;
    case LVS_LIST:
      return vertical ? 1 : PerLine();
    default:
      return vertical ? PerLine() : 1;
  }
}

LRESULT ListView::OnGetItemRect(int i, RECT* r) {
  if (!r || !Valid(i)) return FALSE;
  // The caller names the wanted part in r->left, so it has to be read before the rectangle is
  // overwritten.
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

LRESULT ListView::OnGetSubItemRect(int i, RECT* r) {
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

LRESULT ListView::OnGetItemPosition(int i, POINT* p) {
  if (!p || !Valid(i)) return FALSE;
  const RECT b = Bounds(i);
  *p = POINT{b.left, b.top};
  return TRUE;
}

LRESULT ListView::OnHitTest(LVHITTESTINFO* info, bool sub_items) {
  if (!info) return -1;
  info->iItem = -1;
  info->iSubItem = 0;
  info->flags = HitTest(info->pt, sub_items, &info->iItem, &info->iSubItem);
  return info->iItem;
}

// Points outside the view are sorted out first, then the cell sums are undone to get a candidate,
// and only a hit on one of its parts makes it the item. With a header of 20, rows of 17 and top_
// at 5, y = 60 gives 5 + 40 / 17 = 7.
UINT ListView::HitTest(POINT pt, bool sub_items, int* item, int* sub) {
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
      // Without this, the strip right of the last whole cell would count as the first item of the
      // next line.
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
  // A wide icon can reach past a narrow first column into its neighbour. A point there misses the
  // item unless whole rows or sub-items are in play.
  if (!sub_items && *sub != 0 && !(ex_style_ & LVS_EX_FULLROWSELECT)) {
    *item = -1;
    flags = LVHT_NOWHERE;
  }
  if (!sub_items) *sub = 0;
  return flags;
}

LRESULT ListView::OnGetViewRect(RECT* r) {
  if (!r) return FALSE;
  const RECT client = Client();
  *r = RECT{0, 0, Mode() == LVS_REPORT ? ColumnsWidth() : client.right,
            header_height_ + TotalLines() * RowHeight()};
  return TRUE;
}

}  // namespace platform::controls::detail
