// The list view's window procedure: each message to its handler, the colours, image lists and
// extended styles it keeps, and the class's registration.
#include "platform/controls/list_view.h"

#include <string>

#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

// Turns each window message into a call on the list view's handlers, unpacking indices, points and
// structure pointers from the two message parameters. Simple settings such as colours, callback
// mask, selection mark and icon spacing are read and written in place, and a setter that affects
// the look also invalidates the window. Changes that can move things, such as size, font, style or
// view, go through Layout instead. The scroll thumb drag is shared state across several messages:
// it lives in drag_.bar and ends on button up or on loss of capture. Messages without a case fall
// through to DefWindowProcA.
LRESULT ListView::Dispatch(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CREATE:
      Layout();
      return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
      Layout();
      return 0;
    // The header is a window of its own, so it must be given the font as well, before Layout runs
    // with the new one.
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(w);
      SendMessageA(header_, WM_SETFONT, w, l);
      Layout();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    // Switching redraw back on asks for one repaint, which shows whatever changed while it was
    // off.
    case WM_SETREDRAW:
      redraw_ = w != 0;
      if (redraw_) Invalidate();
      return 0;
    // The notification comes last because its handler may destroy the list; no member is touched
    // after it.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Invalidate();
      Notify(hwnd_, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, nullptr);
      return 0;
    case WM_GETDLGCODE:
      // Arrows and typed letters only: Tab, Return and Escape stay the dialog's.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // Non-zero tells the system that the background needs no erasing, so painting has to cover it.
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
      // The drag is cleared before the capture is released, because ReleaseCapture sends
      // WM_CAPTURECHANGED back into this procedure while the call is still running.
      if (drag_.bar != kNoBar) {
        drag_.bar = kNoBar;
        ReleaseCapture();
      }
      return 0;
    // Another window can take the capture in mid-drag, and then no button-up arrives here; without
    // this reset later mouse moves would go on dragging the thumb.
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
    // WPARAM is unsigned, so the one upper bound is enough to keep the index within 0 to 2.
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
    // The width is the low word read as signed, so 0xFFFF arrives as -1 (LVSCW_AUTOSIZE) and
    // 0xFFFE as -2 (LVSCW_AUTOSIZE_USEHEADER).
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
    // An invalid index answers 0, the same as an item with none of the asked-for bits set.
    case LVM_GETITEMSTATE:
      return Valid(static_cast<int>(w)) ? State(static_cast<int>(w)) & static_cast<UINT>(l) : 0;
    case LVM_GETITEMTEXTA:
      return OnGetItemText(static_cast<int>(w), reinterpret_cast<LVITEMA*>(l));
    case LVM_SETITEMTEXTA:
      return OnSetItemText(static_cast<int>(w), reinterpret_cast<const LVITEMA*>(l));
    case LVM_SETITEMCOUNT:
      return OnSetItemCount(static_cast<long long>(w), static_cast<DWORD>(l));
    // The parameters are crossed: lParam carries the comparison function and wParam the caller's
    // value.
    case LVM_SORTITEMS:
      return OnSortItems(reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w));
    case LVM_GETSELECTEDCOUNT:
      return SelectedCount();
    case LVM_GETITEMSPACING:
      return w ? MAKELONG(SmallCellWidth(), RowHeight()) : MAKELONG(spacing_.cx, spacing_.cy);
    // Each half is taken on its own, and zero or a negative falls back to its default: a width of
    // 0 with a height of 90 gives 75 by 90. The answer is the previous spacing, packed with the
    // width in the low word.
    case LVM_SETICONSPACING: {
      const LRESULT old = MAKELONG(spacing_.cx, spacing_.cy);
      const short cx = static_cast<short>(LOWORD(l)), cy = static_cast<short>(HIWORD(l));
      spacing_ = SIZE{cx > 0 ? cx : 75, cy > 0 ? cy : 70};
      Invalidate();
      return old;
    }
    // wParam selects the bits to change, and 0 means all of them. With style 0x21, mask 0x4 and
    // value 0x4 give 0x25, while mask 0 and value 0x4 leave just 0x4.
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = ex_style_;
      const DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
      ex_style_ = (ex_style_ & ~mask) | (static_cast<DWORD>(l) & mask);
      OnExtendedStyle(old);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return ex_style_;
    // The header holds the column order, so both order messages are forwarded to it.
    case LVM_SETCOLUMNORDERARRAY:
      Invalidate();
      return SendMessageA(header_, HDM_SETORDERARRAY, w, l);
    case LVM_GETCOLUMNORDERARRAY:
      return SendMessageA(header_, HDM_GETORDERARRAY, w, l);
    case LVM_GETSELECTIONMARK:
      return mark_;
    // An index outside the items, -1 included, clears the mark to -1.
    case LVM_SETSELECTIONMARK: {
      const int old = mark_;
      mark_ = Valid(static_cast<int>(l)) ? static_cast<int>(l) : -1;
      return old;
    }
    case LVM_GETVIEW:
      return Mode();
    // The LV_VIEW_ values 0 to 3 equal the LVS_ type bits, so the view can be put straight into
    // the style once the old type is masked out. A larger value answers -1 and changes nothing.
    case LVM_SETVIEW:
      if (w > LV_VIEW_LIST) return -1;
      SetWindowLongA(hwnd_, GWL_STYLE,
                     static_cast<LONG>((Style() & ~static_cast<DWORD>(LVS_TYPEMASK)) | w));
      Layout();
      return 1;
  }
  return DefWindowProcA(hwnd_, msg, w, l);
}

// Swaps one image list and hands the old one back without destroying it. An unknown kind answers 0
// before the array is indexed. Zeroing row_height_ discards the height that went with the old
// images.
LRESULT ListView::OnSetImageList(int kind, HIMAGELIST list) {
  if (kind < LVSIL_NORMAL || kind > LVSIL_STATE) return 0;
  HIMAGELIST old = images_[kind];
  images_[kind] = list;
  row_height_ = 0;
  Invalidate();
  return reinterpret_cast<LRESULT>(old);
}

// Runs after ex_style_ has its new value, and needs the old one to see what was switched on. Only
// when check boxes are newly enabled do items without a state image get image 1 (0x1000); an item
// already at image 2 (0x2000) keeps it. Lists with owner data are left out, since they store no
// items. No change notifications are sent for these states.
void ListView::OnExtendedStyle(DWORD old) {
  if ((ex_style_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES) && !OwnerData())
    for (auto& it : items_)
      if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  Layout();
}

}  // namespace platform::controls::detail

namespace platform::controls {

// Must succeed before a window of this class can be created; the template argument ties the shared
// window procedure to ListView.
bool RegisterListViewClass() {
  return RegisterControlClass(WC_LISTVIEWA, &ControlWindowProc<detail::ListView>);
}

}  // namespace platform::controls
