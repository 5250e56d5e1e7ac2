// The "ListBox" class (and "ComboLBox", the drop-down list of a combo box): strings with item
// data, sorted (LBS_SORT, in the shared 1252 order) or in insertion order; single or multiple
// selection; item height and rectangles, hit tests, a top index and a vertical scroll bar drawn
// in the client area (WS_VSCROLL); integral height unless LBS_NOINTEGRALHEIGHT; owner-drawn
// fixed items (WM_DRAWITEM), also without data (LBS_NODATA: LB_SETCOUNT gives the row count and
// the owner draws each row it is asked for, so a long list costs nothing per row it never shows).
// Answers the LB_* messages of control_types.h and WM_GETDLGCODE.
// Clicks, drags, keys (arrows, Home, End, Page Up/Down, first letters) and the wheel select and
// scroll; with LBS_NOTIFY it sends LBN_SELCHANGE (user changes only), LBN_DBLCLK,
// LBN_SETFOCUS/KILLFOCUS. A list box that is a popup never takes the focus, so the field that
// opened it keeps typing; a combo box's list reports each choice to the combo box.
// LB_GETTEXT has no size: callers ask LB_GETTEXTLEN first.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/control_base.h"

// Owner-drawn fixed rows without data: the list keeps only their count.
#ifndef LBS_NODATA
#define LBS_NODATA 0x2000L
#endif
// wParam: the row count of an LBS_NODATA list (0, or LB_ERR for any other list).
#ifndef LB_SETCOUNT
#define LB_SETCOUNT 0x01A7
#endif

namespace platform::controls {

// WM_COMMAND code a combo box's list sends its combo box when the user chose an item.
inline constexpr int kComboListChosen = 0x7001;
// WM_COMMAND code a combo box's list sends when it closes without a choice (Esc, a click away).
inline constexpr int kComboListCancelled = 0x7002;

class ListBox final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Item {
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;
  };
  bool Multiple() const { return Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
  bool HasStrings() const;
  bool InCombo() const { return Style() & LBS_COMBOBOX; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Valid(intptr_t index) const { return index >= 0 && index < Count(); }

  LRESULT OnCreate();
  LRESULT OnAdd(LPARAM lparam);
  LRESULT OnSetCount(intptr_t count);
  LRESULT OnInsert(intptr_t index, LPARAM lparam);
  LRESULT OnDelete(intptr_t index);
  void OnReset();
  LRESULT OnSetCurSel(intptr_t index);
  LRESULT OnSetSel(bool select, intptr_t index);
  LRESULT OnGetText(intptr_t index, char* buffer) const;
  LRESULT OnFind(intptr_t after, const char* text, bool exact) const;
  LRESULT OnSelectString(intptr_t after, const char* text);
  LRESULT OnSetTopIndex(intptr_t index);
  LRESULT OnGetItemRect(intptr_t index, RECT* rect) const;
  LRESULT OnItemFromPoint(POINT p) const;
  LRESULT OnGetSelItems(intptr_t size, int* out) const;
  void OnMouseDown(POINT p, bool double_click);
  void OnMouseMove(POINT p);
  void OnMouseUp(POINT p);
  void OnKeyDown(WPARAM key);
  void OnChar(WPARAM ch);
  void OnWheel(short delta);

  // A selection change made by the user: moves the caret and notifies.
  void UserSelect(int index);
  void NotifySelChange();
  RECT ListArea() const;  // the client area without the border and scroll bar
  int Visible() const;    // whole rows that fit
  bool ShowsScrollBar() const;
  void ScrollTo(int top);
  void EnsureVisible(int index);

  void Paint(HDC hdc) override;
  void PaintScrollBar(HDC hdc, const RECT& client);

  std::vector<Item> items_;
  int cur_ = -1;  // single selection, or the caret of a multiple one
  int top_ = 0;
  int item_height_ = 0;
  bool focused_ = false;
  bool tracking_ = false;
};

}  // namespace platform::controls
