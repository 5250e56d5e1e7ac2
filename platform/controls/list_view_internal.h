// Internal state of the list view "SysListView32" (list_view.h), shared by its source files:
// one ListView object per window, its messages answered by the member functions defined in
// list_view*.cpp.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/control_types.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/small_controls.h"

namespace platform::controls::detail {

constexpr int kCallbackTextSize = 260;  // the buffer a callback text is asked into
constexpr int kStateBox = 16;           // check box / state image column
constexpr DWORD kTypeAheadMs = 1000;
constexpr int kScrollBar = 16;   // thickness of a scroll bar, and its arrow buttons' length
constexpr int kScrollLine = 16;  // pixels one horizontal line step moves a report

class ListView {
 public:
  ListView(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    header_ = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | HDS_BUTTONS | HDS_FULLDRAG, 0, 0, cs.cx,
                              20, hwnd, nullptr, nullptr, nullptr);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);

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

  void Layout();
  int RowHeight();
  SIZE IconSize(int kind) const;
  int SmallCellWidth() const { return list_column_width_; }
  int ViewHeight() const;

  // ----- scrolling -----
  // A report scrolls its rows by whole lines (top_) and its columns by pixels (left_); the
  // header moves with the columns. The bars are drawn in the client area: the vertical one at
  // the right from the top (beside the header), the horizontal one along the bottom.

  bool ScrollsReport() const { return Mode() == LVS_REPORT && !(Style() & LVS_NOSCROLL); }

  // The area the rows are shown in: the client less the header and the scroll bars.
  RECT View() const;
  int MaxLeft() const;

  // Decides the bars: the horizontal one when the columns are wider than the rows' area, the
  // vertical one when there are more rows than fit. Each bar takes room from the other's
  // direction, so both are decided together until neither changes. Then the offsets are brought
  // back into range and the header is put over the columns.
  void SettleBars();

  // The header spans the rows' width, shifted left by the horizontal offset so that its titles
  // stay over their columns.
  void PlaceHeader();
  void ScrollColumnsTo(int x);
  void ScrollLinesTo(int line);

  // A bar's parts in client coordinates, with the range it shows.
  enum BarKind { kNoBar, kHorizontalBar, kVerticalBar };
  struct BarParts {
    RECT whole, less, more, track, thumb;
    int position, max_position;
  };
  BarParts Bar(BarKind kind);
  BarKind BarAt(POINT pt);

  // A press on a bar: the arrows step a line, the track beside the thumb a page, and the thumb
  // is dragged (WM_MOUSEMOVE until the button comes up).
  void OnBarPress(BarKind kind, POINT pt);
  void OnThumbDrag(POINT pt);
  void PaintBar(HDC dc, BarKind kind);

  // Rows (report), rows of cells (icon modes) or columns (list) that fit the view.
  int Lines();
  // Items in one line of the layout.
  int PerLine();
  int TotalLines();
  int MaxTop();
  int TopIndex();
  int CountPerPage();

  // Columns in display order with their left and right edges in client coordinates (scrolled).
  struct ColumnSpan {
    int column;
    int left, right;
  };
  std::vector<ColumnSpan> Spans() const;
  // The width of all the columns together, however far the report is scrolled.
  int ColumnsWidth() const;

  // The whole cell of an item in client coordinates.
  RECT Bounds(int i);

  // The parts of an item: state box, icon and label.
  struct Parts {
    RECT bounds, state, icon, label;
  };
  Parts ItemParts(int i, int indent);

  // ----- items and state -----

  UINT State(int i) const;
  LPARAM Param(int i) const { return OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].lparam; }

  // Changes the state bits of one item, asking the parent first. False when refused, when the
  // item is gone, or when the list did not survive the notifications.
  bool ChangeState(int i, UINT state, UINT mask);
  void StoreState(int i, UINT state);
  std::vector<int> SelectedItems() const;
  int SelectedCount() const { return static_cast<int>(SelectedItems().size()); }
  void InvalidateItem(int) { Invalidate(); }

  // Selects one item alone and gives it the focus.
  void SelectOnly(int i);

  // What a sub-item shows: stored values, or the parent's answer for callbacks and owner data.
  bool Display(int i, int sub, UINT want, Shown* out);
  LRESULT OnGetItem(LVITEMA* item);
  LRESULT OnSetItem(const LVITEMA* in);
  static void SetText(Item& it, int sub, const char* text);
  LRESULT OnInsertItem(const LVITEMA* in);
  static int CompareNoCase(const std::string& a, const std::string& b);
  void Removed(int i);
  LRESULT OnDeleteItem(int i);
  LRESULT OnDeleteAll();
  LRESULT OnSetItemState(int i, const LVITEMA* in);
  LRESULT OnGetItemText(int i, LVITEMA* item);
  LRESULT OnSetItemText(int i, const LVITEMA* in);
  LRESULT OnSetItemCount(long long count, DWORD flags);
  LRESULT OnSortItems(PFNLVCOMPARE compare, LPARAM data);
  LRESULT OnGetNextItem(int start, UINT flags);
  // The index distance of one step up/down (vertical) or left/right.
  int PerLineForDirection(bool vertical);
  LRESULT OnFindItem(int start, const LVFINDINFOA* find);
  LRESULT OnGetItemRect(int i, RECT* r);
  LRESULT OnGetSubItemRect(int i, RECT* r);
  LRESULT OnGetItemPosition(int i, POINT* p);

  // Hit test: the item and part under a point.
  LRESULT OnHitTest(LVHITTESTINFO* info, bool sub_items);
  UINT HitTest(POINT pt, bool sub_items, int* item, int* sub);
  LRESULT EnsureVisible(int i);

  // dx moves a report's columns by pixels and a list's columns by whole columns; dy moves rows.
  LRESULT OnScroll(int dx, int dy);
  LRESULT OnVScroll(WORD code, WORD position);

  // A report scrolls its columns by pixels; a list, whose lines are columns, by lines.
  LRESULT OnHScroll(WORD code, WORD position);
  LRESULT OnGetViewRect(RECT* r);

  int StringWidth(const std::string& text) { return MeasureTextWidth(hwnd_, font_, text); }

  // ----- columns -----

  LRESULT OnInsertColumn(int index, const LVCOLUMNA* in);
  LRESULT OnDeleteColumn(int index);
  LRESULT OnGetColumn(int index, LVCOLUMNA* out);
  LRESULT OnSetColumn(int index, const LVCOLUMNA* in);
  LRESULT OnGetColumnWidth(int index);
  LRESULT OnSetColumnWidth(int index, int width);

  // Header notifications go on to the parent; a click on a title is a column click.
  LRESULT OnHeaderNotify(NMHDR* header);
  LRESULT OnSetImageList(int kind, HIMAGELIST list);
  void OnExtendedStyle(DWORD old);

  // ----- input -----

  UINT KeyFlags() const;
  void SendActivate(UINT code, int item, int sub, POINT pt);
  void ToggleCheck(int i);
  LRESULT OnButtonDown(POINT pt, UINT keys, bool double_click);
  void SelectRange(int first, int last, int focus);
  LRESULT OnRightButtonDown(POINT pt, UINT);
  LRESULT OnKeyDown(int vk);

  // Type-ahead: letters typed within a second of each other find the next item whose text
  // starts with them.
  LRESULT OnChar(char c);

  // ----- painting -----

  LRESULT OnPaint();

  // Visible items, first to last (inclusive), or an empty range.
  std::pair<int, int> VisibleRange();
  void Paint(HDC dc);
  void PaintGrid(HDC dc);
  void PaintItem(HDC dc, int i, LRESULT global);

  void PaintLabel(HDC dc, RECT cell, const std::string& text, bool highlight, COLORREF colour,
                  COLORREF back, UINT align, bool fit_text = false);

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

}  // namespace platform::controls::detail
