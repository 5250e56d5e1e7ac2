/*
 * Runs a list box: Handle turns messages into changes of the items, of the current index cur_ and
 * of the first visible row top_, and Paint draws from these. Selection is a flag on the item, so
 * cur_ can rest on an unselected row. Messages from the program change the state silently, while
 * mouse and keys lead to a selection notification. In a combo box the same list follows the
 * pointer and reports a choice or a cancel. Notifications and focus changes can run code that
 * destroys the window, hence the Alive() checks after them.
 */
#include "platform/controls/list_box.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

// Also the height of the arrow buttons. ListArea, OnMouseDown and PaintScrollBar share it, so that
// clicks land on what is drawn.
constexpr int kScrollWidth = 16;

// The halves are signed: with the mouse captured, a point left of or above the window has negative
// coordinates, and 0xFFFB must read as -5.
POINT PointOf(LPARAM lparam) {
  return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualNoCase1252(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Without a font of its own the list measures DEFAULT_GUI_FONT. The result is at least 1 because
// row heights are used as divisors.
int FontHeight(HWND hwnd, HFONT font) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old =
      SelectObject(dc, font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return std::max<int>(1, tm.tmHeight);
}

}  // namespace

// A list that draws its own rows has strings in any case; an owner-drawn one has them only with
// LBS_HASSTRINGS. Otherwise an item is just its data value.
bool ListBox::HasStrings() const {
  return (Style() & LBS_HASSTRINGS) || !(Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
}

LRESULT ListBox::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // Here the creation parameter carries the window that is to receive the notifications.
      if (InCombo()) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        SetNotifyTarget(static_cast<HWND>(cs->lpCreateParams));
      }
      return OnCreate();
    case WM_SETFONT: {
      const LRESULT r = Default(msg, wparam, lparam);
      // The new font decides the row height again, replacing one given by LB_SETITEMHEIGHT.
      item_height_ = FontHeight(hwnd(), Font());
      return r;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
      return OnAdd(lparam);
    case LB_INSERTSTRING:
      return OnInsert(static_cast<intptr_t>(wparam), lparam);
    case LB_DELETESTRING:
      return OnDelete(static_cast<intptr_t>(wparam));
    case LB_RESETCONTENT:
      OnReset();
      return 0;
    case LB_GETCOUNT:
      return Count();
    case LB_SETCURSEL:
      return OnSetCurSel(static_cast<intptr_t>(wparam));
    case LB_GETCURSEL:
      // With multiple selection this is the caret, selected or not. Otherwise the flag is tested
      // too, since LB_SETCARETINDEX moves cur_ without selecting.
      if (Multiple()) return cur_;
      return Valid(cur_) && items_[static_cast<size_t>(cur_)].selected ? cur_ : LB_ERR;
    case LB_SETSEL:
      return OnSetSel(wparam != 0, static_cast<intptr_t>(lparam));
    case LB_GETSEL:
      return Valid(static_cast<intptr_t>(wparam)) ? (items_[wparam].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      if (!Multiple()) return LB_ERR;
      return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; });
    case LB_GETSELITEMS:
      return OnGetSelItems(static_cast<intptr_t>(wparam), reinterpret_cast<int*>(lparam));
    case LB_SETCOUNT:
      return OnSetCount(static_cast<intptr_t>(wparam));
    case LB_GETTEXT:
      return OnGetText(static_cast<intptr_t>(wparam), reinterpret_cast<char*>(lparam));
    case LB_GETTEXTLEN:
      // The length leaves out the final NUL, which LB_GETTEXT does write, so a text buffer needs
      // one byte more.
      return Valid(static_cast<intptr_t>(wparam))
                 ? static_cast<LRESULT>(HasStrings() ? items_[wparam].text.size()
                                                     : sizeof(ULONG_PTR))
                 : LB_ERR;
    case LB_GETITEMDATA:
      return Valid(static_cast<intptr_t>(wparam)) ? static_cast<LRESULT>(items_[wparam].data)
                                                  : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(static_cast<intptr_t>(wparam))) return LB_ERR;
      items_[wparam].data = static_cast<ULONG_PTR>(lparam);
      return LB_OKAY;
    case LB_FINDSTRING:
      return OnFind(static_cast<intptr_t>(wparam), reinterpret_cast<const char*>(lparam), false);
    case LB_FINDSTRINGEXACT:
      return OnFind(static_cast<intptr_t>(wparam), reinterpret_cast<const char*>(lparam), true);
    case LB_SELECTSTRING:
      return OnSelectString(static_cast<intptr_t>(wparam), reinterpret_cast<const char*>(lparam));
    case LB_GETTOPINDEX:
      return top_;
    case LB_SETTOPINDEX:
      return OnSetTopIndex(static_cast<intptr_t>(wparam));
    case LB_GETITEMHEIGHT:
      return item_height_;
    case LB_SETITEMHEIGHT:
      // Only the low word is read. Zero is refused because the height divides the list area into
      // rows.
      if (LOWORD(lparam) == 0 || LOWORD(lparam) > 255) return LB_ERR;
      item_height_ = LOWORD(lparam);
      Redraw();
      return LB_OKAY;
    case LB_GETITEMRECT:
      return OnGetItemRect(static_cast<intptr_t>(wparam), reinterpret_cast<RECT*>(lparam));
    case LB_ITEMFROMPOINT:
      return OnItemFromPoint(PointOf(lparam));
    case LB_GETCARETINDEX:
      return cur_;
    case LB_SETCARETINDEX:
      if (!Valid(static_cast<intptr_t>(wparam))) return LB_ERR;
      cur_ = static_cast<int>(wparam);
      EnsureVisible(cur_);
      Redraw();
      return LB_OKAY;
    case WM_LBUTTONDOWN:
      OnMouseDown(PointOf(lparam), false);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnMouseDown(PointOf(lparam), true);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(PointOf(lparam));
      return 0;
    case WM_LBUTTONUP:
      OnMouseUp(PointOf(lparam));
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture ends a drag, otherwise later moves without a button would go on
      // selecting.
      tracking_ = false;
      return 0;
    case WM_MOUSEWHEEL:
      OnWheel(static_cast<short>(HIWORD(wparam)));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(wparam);
      return 0;
    case WM_CHAR:
      OnChar(wparam);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = msg == WM_SETFOCUS;
      Redraw();
      if (Style() & LBS_NOTIFY) Notify(focused_ ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_SIZE:
      // A taller box shows more rows, so top_ may now lie beyond the last allowed position;
      // scrolling to the same row clamps it.
      ScrollTo(top_);
      return Default(msg, wparam, lparam);
  }
  return Default(msg, wparam, lparam);
}

LRESULT ListBox::OnCreate() {
  item_height_ = FontHeight(hwnd(), Font());
  // Without LBS_NOINTEGRALHEIGHT the box shrinks to whole rows.
  if (!(Style() & LBS_NOINTEGRALHEIGHT) && !InCombo()) {
    RECT client;
    GetClientRect(hwnd(), &client);
    const RECT area = ListArea();
    // The part of the height that rows cannot use. With a client height of 100, borders of 2 and
    // rows of 13: chrome is 4, 96 / 13 gives 7 rows, and the new height is 7 * 13 + 4 = 95.
    const int chrome = (client.bottom - client.top) - (area.bottom - area.top);
    const int rows = std::max(1, (area.bottom - area.top) / item_height_);
    const int height = rows * item_height_ + chrome;
    // The box is only made smaller; one lower than a single row keeps its height.
    if (height < client.bottom)
      SetWindowPos(hwnd(), nullptr, 0, 0, client.right, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

// The item built here serves to find the sorted place; OnInsert builds the stored one from lparam
// again.
LRESULT ListBox::OnAdd(LPARAM lparam) {
  Item item;
  if (HasStrings())
    item.text = lparam ? reinterpret_cast<const char*>(lparam) : "";
  else
    item.data = static_cast<ULONG_PTR>(lparam);
  size_t at = items_.size();
  if ((Style() & LBS_SORT) && HasStrings()) {
    // A binary search, so it relies on the items being in order already, which LB_INSERTSTRING
    // does not maintain. A text equal to existing ones goes after them.
    at = static_cast<size_t>(std::upper_bound(items_.begin(), items_.end(), item.text,
                                              [](const std::string& t, const Item& i) {
                                                return platform::CompareTextNoCase1252(t, i.text) <
                                                       0;
                                              }) -
                             items_.begin());
  }
  return OnInsert(static_cast<intptr_t>(at), lparam);
}

LRESULT ListBox::OnInsert(intptr_t index, LPARAM lparam) {
  if (index < -1 || index > Count()) return LB_ERR;
  if (index == -1) index = Count();
  Item item;
  if (HasStrings())
    item.text = lparam ? reinterpret_cast<const char*>(lparam) : "";
  else
    item.data = static_cast<ULONG_PTR>(lparam);
  items_.insert(items_.begin() + index, std::move(item));
  // Keeps cur_ on the same item: with cur_ 2, an insertion at 1 makes it 3. The value -1 for none
  // is below any index and stays.
  if (cur_ >= index) ++cur_;
  Redraw();
  return index;
}

LRESULT ListBox::OnDelete(intptr_t index) {
  if (!Valid(index)) return LB_ERR;
  items_.erase(items_.begin() + index);
  // Deleting the current item leaves none current; deleting one before it moves cur_ down with its
  // item.
  if (cur_ == index)
    cur_ = -1;
  else if (cur_ > index)
    --cur_;
  // With fewer rows, top_ may be past the new limit, so it is clamped again.
  ScrollTo(top_);
  Redraw();
  return Count();
}

// Rows without data: no texts to keep, the owner draws what shows.
LRESULT ListBox::OnSetCount(intptr_t count) {
  if (!(Style() & LBS_NODATA) || HasStrings() || count < 0) return LB_ERR;
  // Blank items are still created, because the selection is kept in them. Flags set before the
  // call are lost.
  items_.assign(static_cast<size_t>(count), Item{});
  cur_ = -1;
  top_ = 0;
  Redraw();
  return 0;
}

void ListBox::OnReset() {
  items_.clear();
  cur_ = -1;
  top_ = 0;
  Redraw();
}

LRESULT ListBox::OnSetCurSel(intptr_t index) {
  if (Multiple()) return LB_ERR;
  // Cleared before the index is checked, so -1 serves to remove the selection, although the answer
  // is then LB_ERR.
  for (auto& i : items_) i.selected = false;
  Redraw();
  if (!Valid(index)) {
    cur_ = -1;
    return LB_ERR;
  }
  cur_ = static_cast<int>(index);
  items_[static_cast<size_t>(index)].selected = true;
  EnsureVisible(cur_);
  return index;
}

LRESULT ListBox::OnSetSel(bool select, intptr_t index) {
  if (!Multiple()) return LB_ERR;
  // -1 sets or clears all items and leaves the caret where it is; a single index takes the caret
  // along.
  if (index == -1) {
    for (auto& i : items_) i.selected = select;
  } else if (Valid(index)) {
    items_[static_cast<size_t>(index)].selected = select;
    cur_ = static_cast<int>(index);
  } else {
    return LB_ERR;
  }
  Redraw();
  return LB_OKAY;
}

// The buffer has no size to check against: it must hold the text and its NUL, or the data value
// for a list without strings.
LRESULT ListBox::OnGetText(intptr_t index, char* buffer) const {
  if (!Valid(index) || !buffer) return LB_ERR;
  const Item& item = items_[static_cast<size_t>(index)];
  if (!HasStrings()) {
    std::memcpy(buffer, &item.data, sizeof item.data);
    return sizeof item.data;
  }
  std::memcpy(buffer, item.text.c_str(), item.text.size() + 1);
  return static_cast<LRESULT>(item.text.size());
}

// Searches from the item after `after` to the end, then from the start (wraps round).
LRESULT ListBox::OnFind(intptr_t after, const char* text, bool exact) const {
  if (!text || items_.empty()) return LB_ERR;
  const std::string wanted = text;
  const int n = Count();
  // With 5 items and `after` 3 the order is 4, 0, 1, 2, 3, so the starting item is tried last.
  // When `after` is the last item, start equals n and the remainder brings it back to 0.
  const int start = (after < 0 || after >= n) ? 0 : static_cast<int>(after) + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (start + k) % n;
    const Item& item = items_[static_cast<size_t>(i)];
    if (!HasStrings()) {
      if (item.data == reinterpret_cast<ULONG_PTR>(text)) return i;
      continue;
    }
    if (exact ? platform::EqualNoCase1252(item.text, wanted) : StartsWithNoCase(item.text, wanted))
      return i;
  }
  return LB_ERR;
}

LRESULT ListBox::OnSelectString(intptr_t after, const char* text) {
  const LRESULT found = OnFind(after, text, false);
  if (found == LB_ERR) return LB_ERR;
  // With multiple selection the match is added to the selected items; otherwise it replaces the
  // selection.
  if (Multiple())
    OnSetSel(true, found);
  else
    OnSetCurSel(found);
  return found;
}

LRESULT ListBox::OnSetTopIndex(intptr_t index) {
  // An empty list accepts any index from 0 up, and ScrollTo turns it into 0.
  if (index < 0 || (index >= Count() && Count() > 0)) return LB_ERR;
  ScrollTo(static_cast<int>(index));
  return LB_OKAY;
}

LRESULT ListBox::OnGetItemRect(intptr_t index, RECT* rect) const {
  // Row 0 of an empty list is answered too, as the place where a first item would appear.
  if (!rect || (!Valid(index) && !(index == 0 && items_.empty()))) return LB_ERR;
  const RECT area = ListArea();
  // Rows scrolled out of sight get positions outside the area: with top_ 5, height 13 and area.top
  // 2, row 3 starts at 2 - 26 = -24.
  const int y = area.top + (static_cast<int>(index) - top_) * item_height_;
  *rect = {area.left, y, area.right, y + item_height_};
  return 1;
}

// LOWORD the nearest item, HIWORD 1 when the point is outside the client area.
LRESULT ListBox::OnItemFromPoint(POINT p) const {
  const RECT area = ListArea();
  const bool outside = !PtInRect(&area, p);
  if (items_.empty()) return MAKELONG(0, 1);
  int row = top_ + (p.y - area.top) / std::max(1, item_height_);
  // Without this, a point far above the list would be counted as rows before top_.
  if (p.y < area.top) row = top_;
  // The empty space under the last item lies inside the area but belongs to no row, so it is
  // flagged as a miss while still naming the last item.
  const bool below = row >= Count();
  row = std::clamp(row, 0, Count() - 1);
  return MAKELONG(row, (outside || below) ? 1 : 0);
}

LRESULT ListBox::OnGetSelItems(intptr_t size, int* out) const {
  if (!Multiple() || !out) return LB_ERR;
  int n = 0;
  for (int i = 0; i < Count() && n < size; ++i)
    if (items_[static_cast<size_t>(i)].selected) out[n++] = i;
  return n;
}

void ListBox::NotifySelChange() {
  if ((Style() & LBS_NOTIFY) || InCombo()) Notify(LBN_SELCHANGE);
}

// The path for mouse and keyboard. With multiple selection it moves the caret alone; otherwise it
// selects and notifies.
void ListBox::UserSelect(int index) {
  if (!Valid(index)) return;
  if (Multiple()) {
    cur_ = index;
    EnsureVisible(index);
    Redraw();
    return;
  }
  // Moves within one row during a drag end here, so the owner hears of a change once per row
  // entered.
  if (index == cur_ && items_[static_cast<size_t>(index)].selected) return;
  OnSetCurSel(index);
  NotifySelChange();
}

void ListBox::OnMouseDown(POINT p, bool double_click) {
  RECT client;
  GetClientRect(hwnd(), &client);
  if (InCombo() && !PtInRect(&client, p)) {  // a click away closes the list
    ReleaseCapture();
    Notify(kComboListCancelled);
    return;
  }
  // The bar is tested before the rows. Its top and bottom 16 pixels scroll by one row and the rest
  // by a page, up or down from the middle: at height 96, third is 32 and the border is at 48.
  if (ShowsScrollBar() && p.x >= client.right - kScrollWidth) {
    const int third = (client.bottom - client.top) / 3;
    if (p.y < kScrollWidth)
      ScrollTo(top_ - 1);
    else if (p.y >= client.bottom - kScrollWidth)
      ScrollTo(top_ + 1);
    else
      ScrollTo(p.y < third * 1.5 ? top_ - Visible() : top_ + Visible());
    return;
  }
  // A popup list never takes the focus: the field that opened it keeps typing.
  if (!(GetWindowLongA(hwnd(), GWL_STYLE) & WS_POPUP) && GetFocus() != hwnd()) {
    SetFocus(hwnd());
    // SetFocus sends messages at once, and their handlers may have destroyed this window.
    if (!Alive()) return;
  }
  const LRESULT hit = OnItemFromPoint(p);
  if (HIWORD(hit)) return;
  const int index = LOWORD(hit);
  if (Multiple()) {
    items_[static_cast<size_t>(index)].selected = !items_[static_cast<size_t>(index)].selected;
    cur_ = index;
    Redraw();
    NotifySelChange();
  } else {
    UserSelect(index);
  }
  if (!Alive()) return;
  // A double click selects first and then reports itself, without starting a drag.
  if (double_click) {
    if (Style() & LBS_NOTIFY) Notify(LBN_DBLCLK);
    return;
  }
  // The capture keeps the moves and the release coming when the pointer leaves the window.
  tracking_ = true;
  SetCapture(hwnd());
}

void ListBox::OnMouseMove(POINT p) {
  // A list in a combo box follows the pointer with no button held; an ordinary one needs a drag
  // begun on an item.
  if (!tracking_ && !InCombo()) return;
  if (Multiple()) return;
  const LRESULT hit = OnItemFromPoint(p);
  if (HIWORD(hit)) return;
  if (InCombo()) {  // the list follows the pointer without telling anyone
    if (cur_ != LOWORD(hit)) OnSetCurSel(LOWORD(hit));
    return;
  }
  UserSelect(LOWORD(hit));
}

void ListBox::OnMouseUp(POINT p) {
  // Remembered before clearing, so that the capture is released only if a press on an item took
  // it.
  const bool was = tracking_;
  tracking_ = false;
  if (was) ReleaseCapture();
  if (!InCombo()) return;
  RECT client;
  GetClientRect(hwnd(), &client);
  // Releasing outside the list chooses nothing and sends no notification.
  if (PtInRect(&client, p) && Valid(cur_)) Notify(kComboListChosen);
}

void ListBox::OnKeyDown(WPARAM key) {
  // With no items, Count() - 1 would be -1 and no target below would be valid.
  if (items_.empty()) return;
  int to = cur_;
  switch (key) {
    case VK_UP:
      to = cur_ <= 0 ? 0 : cur_ - 1;
      break;
    case VK_DOWN:
      to = cur_ < 0 ? 0 : std::min(cur_ + 1, Count() - 1);
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = Count() - 1;
      break;
    case VK_PRIOR:
      // A page is one row less than fits, so one row stays in view for orientation: with 8 visible
      // rows, 10 goes to 3. It is at least one row, so that the key still moves in a very low box.
      to = std::max(0, cur_ - std::max(1, Visible() - 1));
      break;
    case VK_NEXT:
      to = std::min(Count() - 1, std::max(0, cur_) + std::max(1, Visible() - 1));
      break;
    case VK_SPACE:
      // The arrow keys move just the caret with multiple selection, so the space bar is what
      // toggles the item under it.
      if (Multiple() && Valid(cur_)) {
        items_[static_cast<size_t>(cur_)].selected = !items_[static_cast<size_t>(cur_)].selected;
        Redraw();
        NotifySelChange();
      }
      return;
    default:
      return;
  }
  UserSelect(to);
}

void ListBox::OnChar(WPARAM ch) {
  if (ch < 0x20 || !HasStrings()) return;
  const char prefix[2] = {static_cast<char>(ch), 0};
  // The search starts after the current item, so typing the same letter again steps through the
  // items that begin with it and wraps round.
  const LRESULT found = OnFind(cur_, prefix, false);
  if (found != LB_ERR) UserSelect(static_cast<int>(found));
}

void ListBox::OnWheel(short delta) {
  // One wheel notch is 120 and moves three rows: a delta of -240 adds 6 to top_. A delta smaller
  // than a notch moves nothing.
  ScrollTo(top_ - (delta / 120) * 3);
}

RECT ListBox::ListArea() const {
  RECT r;
  GetClientRect(hwnd(), &r);
  if ((Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
    InflateRect(&r, -2, -2);
  else if (InCombo())
    InflateRect(&r, -1, -1);
  if (ShowsScrollBar()) r.right -= kScrollWidth;
  return r;
}

// Counts whole rows, and at least one. It works from the client height and not from ListArea,
// because ListArea asks ShowsScrollBar, which asks this method, and the calls would never end.
int ListBox::Visible() const {
  RECT r;
  GetClientRect(hwnd(), &r);
  const bool border =
      (Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  // These are the top and bottom insets of ListArea, 2 + 2 or 1 + 1, and must change together with
  // them.
  const int h = r.bottom - r.top - (border ? 4 : (InCombo() ? 2 : 0));
  return std::max(1, h / std::max(1, item_height_));
}

bool ListBox::ShowsScrollBar() const {
  if (!(Style() & WS_VSCROLL)) return false;
  // LBS_DISABLENOSCROLL keeps the bar even when everything fits; PaintScrollBar then draws its
  // arrows inactive.
  return (Style() & LBS_DISABLENOSCROLL) || Count() > Visible();
}

void ListBox::ScrollTo(int top) {
  // The last page stays full: 20 items with 8 visible allow top_ up to 12. When all fit, the limit
  // is 0.
  const int limit = std::max(0, Count() - Visible());
  const int t = std::clamp(top, 0, limit);
  if (t == top_) return;
  top_ = t;
  Redraw();
}

// Scrolls no further than needed: with top_ 0 and 8 visible rows, index 10 gives top_ 3 and
// becomes the bottom row.
void ListBox::EnsureVisible(int index) {
  if (index < top_)
    ScrollTo(index);
  else if (index >= top_ + Visible())
    ScrollTo(index - Visible() + 1);
}

void ListBox::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  const bool enabled = IsWindowEnabled(hwnd());
  // Asked first, since the parent may also set colours in the DC while answering; the text colour
  // is read from it below.
  HBRUSH brush = ParentColor(WM_CTLCOLORLISTBOX, hdc);
  if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
  FillRect(hdc, &client, brush);
  if ((Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) {
    RECT edge = client;
    DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
  } else if (InCombo()) {
    FrameRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  const RECT area = ListArea();
  const COLORREF text_color = enabled ? GetTextColor(hdc) : SysColor(COLOR_GRAYTEXT);
  // The clip region and colours hold for the rows alone. They are undone before the scroll bar is
  // painted, as it lies outside the clipped area.
  const int saved = SaveDC(hdc);
  IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
  SetBkMode(hdc, TRANSPARENT);
  const bool owner_draw = Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
  for (int i = top_; i < Count(); ++i) {
    RECT row{area.left, area.top + (i - top_) * item_height_, area.right, 0};
    row.bottom = row.top + item_height_;
    // A row that begins inside the area is still drawn, with the clip cutting off its lower part.
    if (row.top >= area.bottom) break;
    const Item& item = items_[static_cast<size_t>(i)];
    const bool focus_row = focused_ && i == cur_;
    if (owner_draw) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_LISTBOX;
      dis.CtlID = static_cast<UINT>(Id());
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (item.selected ? ODS_SELECTED : 0) | (focus_row ? ODS_FOCUS : 0) |
                      (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = hwnd();
      dis.hDC = hdc;
      dis.rcItem = row;
      dis.itemData = item.data;
      if (HWND parent = Parent())
        SendMessageA(parent, WM_DRAWITEM, static_cast<WPARAM>(Id()),
                     reinterpret_cast<LPARAM>(&dis));
      // The owner's drawing code may have destroyed the window, and then the items must not be
      // read again.
      if (!Alive()) return;
      continue;
    }
    if (item.selected) {
      FillRect(hdc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, SysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      // Set for each plain row, because a selected row before it has left the highlight colour in
      // the DC.
      SetTextColor(hdc, text_color);
    }
    RECT text = row;
    text.left += 2;
    DrawTextA(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
    if (focus_row) DrawFocusRect(hdc, &row);
  }
  RestoreDC(hdc, saved);
  if (ShowsScrollBar()) PaintScrollBar(hdc, client);
}

void ListBox::PaintScrollBar(HDC hdc, const RECT& client) {
  const bool border =
      (Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const int inset = border ? 2 : 0;
  RECT bar{client.right - inset - kScrollWidth, client.top + inset, client.right - inset,
           client.bottom - inset};
  FillRect(hdc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
  const bool can_scroll = Count() > Visible();
  const UINT inactive = can_scroll ? 0 : DFCS_INACTIVE;
  RECT up{bar.left, bar.top, bar.right, bar.top + kScrollWidth};
  RECT down{bar.left, bar.bottom - kScrollWidth, bar.right, bar.bottom};
  DrawFrameControl(hdc, &up, DFC_SCROLL, DFCS_SCROLLUP | inactive);
  DrawFrameControl(hdc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | inactive);
  if (!can_scroll) return;
  const int track = (down.top - up.bottom);
  // The thumb takes the visible share of the track, but at least 8 pixels. For 20 items, 5 visible
  // and a track of 100 it is 25.
  const int thumb = std::max(8, track * Visible() / Count());
  const int range = Count() - Visible();
  // Spreads the positions of top_ over the free track: in the same example the range is 15, so
  // top_ 15 puts the thumb 75 down, ending exactly at the lower arrow.
  const int y = up.bottom + (range ? (track - thumb) * top_ / range : 0);
  RECT t{bar.left, y, bar.right, y + thumb};
  DrawFrameControl(hdc, &t, DFC_BUTTON, DFCS_BUTTONPUSH);
}

}  // namespace platform::controls
