// Control wrappers: CWnd objects over the standard and common controls, each a thin layer of
// their messages. Create makes the control as a child; the rest sends the control's messages.
#pragma once

#include "platform/controls/button.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_types.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/edit.h"
#include "platform/controls/header.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_view.h"
#include "platform/controls/rebar.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/static_control.h"
#include "platform/controls/status_bar.h"
#include "platform/controls/tool_tip.h"
#include "platform/controls/toolbar.h"
#include "platform/framework/afx_datetime.h"
#include "platform/framework/afx_image_list.h"
#include "platform/framework/afx_wnd.h"

// A control of window class `cls` as a child of `parent`.
#define KR_AFX_CONTROL_CREATE(cls)                                         \
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {      \
    return CWnd::CreateEx(0, cls, "", style | WS_CHILD, rect, parent, id); \
  }

// The text of an item answered through a length message and a text message.
CString AfxItemText(HWND control, UINT length_message, UINT text_message, WPARAM item);

// Static text, icon or picture. Which one it can show depends on the SS_ style given to Create.
class CStatic : public CWnd {
 public:
  // Controls that share the default id cannot be told apart by it, so pass an own id when the
  // control must be looked up later.
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
    return CWnd::CreateEx(0, WC_STATICA, text, style | WS_CHILD, rect, parent, id);
  }
  // Returns the icon shown before, or null, so that the caller can dispose of it if it owns it.
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
  // Works with the SS_BITMAP style and returns the previous bitmap handle, which the caller still
  // has to look after.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
};

// Push buttons, check boxes, radio buttons and group boxes are one window class; the BS_ style
// passed to Create picks the kind.
class CButton : public CWnd {
 public:
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, WC_BUTTONA, text, style | WS_CHILD, rect, parent, id);
  }
  // BST_UNCHECKED is 0, BST_CHECKED 1 and BST_INDETERMINATE 2, so a three-state box needs a
  // comparison and not a plain truth test.
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  // Changes this button alone: setting a radio button from code does not clear the others in its
  // group, and no BN_CLICKED is sent.
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // A set of bits, check state together with pushed and focus flags, so mask it before comparing.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Only the pressed look changes; the check state stays as it is.
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Button styles live in the low 16 bits of the window style and the WS_ flags above them. For
  // example 0x50000003, a visible child with BS_AUTOCHECKBOX, gives 3.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  // The answer is the previous image handle; the button does not take over the new one.
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(
        SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  }
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  // Owner-drawn buttons draw here (WM_DRAWITEM comes back to the button).
  virtual void DrawItem(LPDRAWITEMSTRUCT item) {}
  // The DRAWITEMSTRUCT is valid only during this call, so DrawItem must not keep the pointer.
  // `result` may be null. The message counts as handled even when DrawItem is not overridden, in
  // which case nothing is drawn; other messages go on to CWnd.
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override {
    if (message == WM_DRAWITEM) {
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
      if (result) *result = TRUE;
      return TRUE;
    }
    return CWnd::OnChildNotify(message, wparam, lparam, result);
  }
};

// A plain text field. Character positions count from 0, and a line break in a multiline field
// takes two of them, CR and LF.
class CEdit : public CWnd {
 public:
  // The field has a single line unless the style includes ES_MULTILINE.
  KR_AFX_CONTROL_CREATE(WC_EDITA)
  void SetSel(int start, int end, BOOL no_scroll = FALSE) { SendMessage(EM_SETSEL, start, end); }
  // Reads through the two pointers because the message's return value packs both positions into 16
  // bits each, which fails beyond 65535. Equal values mean there is only a caret and no selection.
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s), end = static_cast<int>(e);
  }
  // With nothing selected the text goes in at the caret. By default the user cannot undo the
  // change.
  void ReplaceSel(LPCTSTR text, BOOL can_undo = FALSE) {
    SendMessage(EM_REPLACESEL, can_undo, reinterpret_cast<LPARAM>(text));
  }
  // Limits what the user can enter; text already there is not cut, and setting the text from code
  // may exceed the limit.
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  // Sends the same message as SetLimitText; the default 0 asks for the control's own maximum.
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  // The control raises this flag when the user edits. Pass FALSE after saving so that GetModify
  // reports only later changes.
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
  // The result says whether the call worked, not what the state was before.
  BOOL SetReadOnly(BOOL read_only = TRUE) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, read_only));
  }
  // An empty field still counts as one line.
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  int LineIndex(int line = -1) const {
    return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line)));
  }
  // The reverse of LineIndex; -1 asks for the line of the caret, or of the selection's start.
  int LineFromChar(int index = -1) const {
    return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(index)));
  }
  BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
  BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
  // The cast to BYTE stops sign extension where char is signed: 0x95 would otherwise arrive as a
  // huge value. Zero shows the text in clear again.
  void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<BYTE>(ch)); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  // Deletes only the selected text and leaves the clipboard alone, unlike Cut.
  void Clear() { SendMessage(WM_CLEAR); }
};

// A list of texts with an optional number attached to each item. Calls that return an index or a
// count answer LB_ERR, which is -1, on failure.
class CListBox : public CWnd {
 public:
  // In a box with LBS_SORT, AddString places the text in order, so use the index it returns and do
  // not assume the end.
  KR_AFX_CONTROL_CREATE(WC_LISTBOXA)
  int AddString(LPCTSTR text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  // An index of -1 appends. The text stays where it is put even with LBS_SORT.
  int InsertString(int index, LPCTSTR text) {
    return static_cast<int>(
        SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  // Returns how many items remain. Later items move down by one, so delete several from the
  // highest index to the lowest.
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  // Meant for single-selection boxes, where LB_ERR means that nothing is selected.
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // -1 clears the selection and also returns LB_ERR, though nothing went wrong. The parent gets no
  // LBN_SELCHANGE for a change made here.
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
  }
  // Positive when selected, 0 when not and -1 on error, so test for > 0: an error is nonzero too.
  int GetSel(int index) const {
    return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(index)));
  }
  // For multiple-selection boxes only. The index travels in LPARAM here, and -1 addresses all
  // items at once.
  int SetSel(int index, BOOL select = TRUE) {
    return static_cast<int>(SendMessage(LB_SETSEL, select, index));
  }
  // A single-selection box answers LB_ERR; use GetCurSel there.
  int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
  // A bad index and an empty item both leave `text` empty; GetTextLen tells them apart, giving
  // LB_ERR for the bad index.
  void GetText(int index, CString& text) const {
    text = AfxItemText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(index));
  }
  int GetTextLen(int index) const {
    return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
  }
  // Matches the beginning of an item, ignoring case. The search starts after `start` and wraps
  // round: with 5 items and start 2 it tries 3, 4, 0, 1, 2. Pass -1 to search from the top.
  int FindString(int start, LPCTSTR text) const {
    return static_cast<int>(
        SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Searches in the same order as FindString, but the whole text must match; case is still
  // ignored.
  int FindStringExact(int start, LPCTSTR text) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  // Finds like FindString and selects the hit; when nothing matches, the selection stays as it
  // was.
  int SelectString(int start, LPCTSTR text) {
    return static_cast<int>(
        SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // LB_ERR on failure looks the same as a stored value of -1, so check the index first if that
  // value can occur.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  // The box keeps only the number. If it is a pointer, the owner must free the target itself when
  // the item goes away.
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(
        SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int GetItemHeight(int index) const {
    return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(index)));
  }
  // The index matters only with LBS_OWNERDRAWVARIABLE; in other boxes the items share one height
  // and the index should be 0.
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
  }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  // Near the end of the list the box scrolls only as far as it can, so the item may end up below
  // the top.
  int SetTopIndex(int index) {
    return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index)));
  }
};

// A list joined to a text field. Item calls follow the pattern of CListBox, with CB_ERR, also -1,
// as the failure answer.
class CComboBox : public CWnd {
 public:
  // For the drop-down styles, the height of the Create rectangle includes the opened list and not
  // just the closed field.
  KR_AFX_CONTROL_CREATE(WC_COMBOBOXA)
  int AddString(LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  // -1 appends, and CBS_SORT is not applied; AddString is the call that sorts.
  int InsertString(int index, LPCTSTR text) {
    return static_cast<int>(
        SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  // Empties the text field as well as the list.
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  // CB_ERR when no item is selected, which is also the case while the user has typed a text of
  // their own.
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // -1 removes the selection and clears the text field. No CBN_SELCHANGE follows, so the caller
  // must update whatever depends on the choice.
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
  }
  // Reads an item of the list, not the text being typed; a bad index leaves `text` empty.
  void GetLBText(int index, CString& text) const {
    text = AfxItemText(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(index));
  }
  int FindString(int start, LPCTSTR text) const {
    return static_cast<int>(
        SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int FindStringExact(int start, LPCTSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  int SelectString(int start, LPCTSTR text) {
    return static_cast<int>(
        SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(
        SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  // Applies to typing in the text field; longer items can still be added to the list.
  BOOL LimitText(int max) {
    return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
};

// Rows with columns, addressed by row index and sub-item, where sub-item 0 is the row's own label.
// Row indices shift on insertion, deletion and sorting, so keep a lasting identity in the item
// data.
class CListCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(WC_LISTVIEWA)
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  int InsertItem(int index, LPCTSTR text, int image = -1);
  // The full form, which the text overload ends in. `mask` must name the fields that are filled
  // and iSubItem must be 0; the result is the new row's index, or -1.
  int InsertItem(const LVITEMA* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItemText(int index, int sub_item, LPCTSTR text);
  CString GetItemText(int index, int sub_item) const;
  // Rows below move up by one, so a loop that deletes several must run from the last to the first.
  BOOL DeleteItem(int index) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)));
  }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  int InsertColumn(int index, LPCTSTR heading, int format = 0, int width = -1, int sub_item = -1);
  BOOL DeleteColumn(int index) {
    return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index)));
  }
  int GetColumnWidth(int index) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index)));
  }
  // Negative widths have meaning: LVSCW_AUTOSIZE fits the contents and LVSCW_AUTOSIZE_USEHEADER
  // also considers the heading.
  BOOL SetColumnWidth(int index, int width) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), width));
  }
  BOOL SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemState(int index, UINT state, UINT mask);
  // Returns only the bits asked for in `mask`, for example LVIS_SELECTED.
  UINT GetItemState(int index, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
  }
  // The search begins after `start`, and -1 begins before the first row. To visit the selected
  // rows, start with -1, pass LVNI_SELECTED and feed each result back in until -1 returns.
  int GetNextItem(int start, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  BOOL EnsureVisible(int index, BOOL partial_ok) {
    return static_cast<BOOL>(
        SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partial_ok));
  }
  // The zero in WPARAM means no mask, so `style` replaces the whole extended set. To add one flag,
  // combine it with GetExtendedStyle first. The previous set is returned.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(
        SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  DWORD GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
  }
  // `which` picks the large, small or state images, and null detaches the list. Unless the control
  // has LVS_SHAREIMAGELISTS, it destroys the attached list along with itself, which matters when a
  // CImageList also holds the handle.
  HIMAGELIST SetImageList(CImageList* images, int which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                    reinterpret_cast<LPARAM>(images ? images->m_hImageList : nullptr)));
  }
  // With LVS_OWNERDATA this sets the number of virtual rows; otherwise it only reserves memory and
  // adds none.
  BOOL SetItemCount(int count) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count)));
  }
  // The header is a child window owned by the list view, so the caller must not destroy it.
  CWnd* GetHeaderCtrl() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)));
  }
  BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  // Counts fully visible rows only. With GetTopIndex 10 and 20 rows per page, rows 10 to 29 are
  // entirely in view.
  int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
};

// The column headings as a control of their own. In the HDITEMA structures, `mask` decides which
// fields are read or written.
class CHeaderCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(WC_HEADERA)
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  // An index past the last item appends. Returns the new index, or -1 on failure.
  int InsertItem(int index, HDITEMA* item) {
    return static_cast<int>(
        SendMessage(HDM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  // Set `mask` before the call, and for the text also pszText and cchTextMax, since the control
  // writes into the caller's buffer.
  BOOL GetItem(int index, HDITEMA* item) const {
    return static_cast<BOOL>(
        SendMessage(HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(int index, HDITEMA* item) {
    return static_cast<BOOL>(
        SendMessage(HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int index) {
    return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index)));
  }
};

// Buttons are addressed in two ways. Calls taking `id` use the command id, which stays the same,
// while calls taking `index` use the position, which shifts as buttons come and go; CommandToIndex
// leads from the first to the second.
class CToolBarCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(TOOLBARCLASSNAMEA)
  BOOL EnableButton(int id, BOOL enable = TRUE) {
    return static_cast<BOOL>(SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), enable));
  }
  BOOL CheckButton(int id, BOOL check = TRUE) {
    return static_cast<BOOL>(SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(id), check));
  }
  BOOL PressButton(int id, BOOL press = TRUE) {
    return static_cast<BOOL>(SendMessage(TB_PRESSBUTTON, static_cast<WPARAM>(id), press));
  }
  BOOL HideButton(int id, BOOL hide = TRUE) {
    return static_cast<BOOL>(SendMessage(TB_HIDEBUTTON, static_cast<WPARAM>(id), hide));
  }
  BOOL IsButtonEnabled(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(id)));
  }
  BOOL IsButtonChecked(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONCHECKED, static_cast<WPARAM>(id)));
  }
  // A set of TBSTATE_ bits, or -1 when no button has this id.
  int GetState(int id) const {
    return static_cast<int>(SendMessage(TB_GETSTATE, static_cast<WPARAM>(id)));
  }
  // Replaces the whole set of bits: leaving out TBSTATE_ENABLED disables the button. EnableButton
  // and its neighbours change a single bit.
  BOOL SetState(int id, UINT state) {
    return static_cast<BOOL>(SendMessage(TB_SETSTATE, static_cast<WPARAM>(id), state));
  }
  // Appends `count` entries from the array behind the existing buttons.
  BOOL AddButtons(int count, TBBUTTON* buttons) {
    return static_cast<BOOL>(
        SendMessage(TB_ADDBUTTONSA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons)));
  }
  // The new button goes in front of the one at `index`.
  BOOL InsertButton(int index, TBBUTTON* button) {
    return static_cast<BOOL>(SendMessage(TB_INSERTBUTTONA, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(button)));
  }
  BOOL DeleteButton(int index) {
    return static_cast<BOOL>(SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index)));
  }
  BOOL GetButton(int index, TBBUTTON* button) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)));
  }
  // Separators count as buttons, here and in the indices.
  int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
  // An unknown id gives -1, which reads as 0xFFFFFFFF in the unsigned result; check for it before
  // using the index.
  UINT CommandToIndex(UINT id) const {
    return static_cast<UINT>(SendMessage(TB_COMMANDTOINDEX, id));
  }
  // Client coordinates of the toolbar. The call fails for a hidden button.
  BOOL GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
  }
  // Width goes in the low word and height in the high word: 24 by 22 becomes 0x00160018. Both must
  // therefore fit in 16 bits.
  BOOL SetButtonSize(CSize size) {
    return static_cast<BOOL>(SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(size.cx, size.cy)));
  }
  // Packed like the button size; it has to come before any bitmaps are added.
  BOOL SetBitmapSize(CSize size) {
    return static_cast<BOOL>(SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(size.cx, size.cy)));
  }
  // Call after changing the button or bitmap size, or after adding text, so that the bar fits its
  // buttons again.
  void AutoSize() { SendMessage(TB_AUTOSIZE); }
  HIMAGELIST SetImageList(CImageList* images) { return SetList(TB_SETIMAGELIST, images); }
  // Shown for the button under the pointer. A button uses one image index for its normal, hot and
  // disabled lists, so their images must be in the same order.
  HIMAGELIST SetHotImageList(CImageList* images) { return SetList(TB_SETHOTIMAGELIST, images); }
  HIMAGELIST SetDisabledImageList(CImageList* images) {
    return SetList(TB_SETDISABLEDIMAGELIST, images);
  }
  // The caller must set cbSize, and dwMask for the wanted fields, before the call.
  BOOL GetButtonInfo(int id, TBBUTTONINFOA* info) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info)));
  }
  BOOL SetButtonInfo(int id, TBBUTTONINFOA* info) {
    return static_cast<BOOL>(
        SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info)));
  }
  // Replaces all extended styles and returns the earlier ones.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(style)));
  }

 private:
  // Shared by the three setters. Null detaches the list, and the previous handle is returned; the
  // toolbar does not destroy image lists, so their owner must outlive its use of them.
  HIMAGELIST SetList(UINT message, CImageList* images) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(message, 0, reinterpret_cast<LPARAM>(images ? images->m_hImageList : nullptr)));
  }
};

// A bar of panes numbered from 0. In simple mode it shows one single text instead.
class CStatusBarCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(STATUSCLASSNAMEA)
  BOOL SetParts(int count, int* rights) {
    // `rights` holds right edges, not widths, and -1 extends to the end of the bar: {100, 250, -1}
    // makes panes from 0 to 100, 100 to 250 and 250 to the border.
    return static_cast<BOOL>(
        SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights)));
  }
  // The pane number sits in the low byte and the SBT_ drawing flags above it, so the two combine
  // with |. Pane 2 with SBT_POPOUT (0x200) gives 0x202.
  BOOL SetText(LPCTSTR text, int pane, int type) {
    return static_cast<BOOL>(
        SendMessage(SB_SETTEXTA, static_cast<WPARAM>(pane | type), reinterpret_cast<LPARAM>(text)));
  }
  CString GetText(int pane) const;
  // Switching to simple mode hides the panes without losing them; FALSE brings them back.
  void SetSimple(BOOL simple = TRUE) { SendMessage(SB_SIMPLE, simple); }
  BOOL GetRect(int pane, LPRECT rect) const {
    return static_cast<BOOL>(
        SendMessage(SB_GETRECT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(rect)));
  }
  BOOL SetIcon(int pane, HICON icon) {
    return static_cast<BOOL>(
        SendMessage(SB_SETICON, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(icon)));
  }
};

// A container of movable bands. The user can reorder them, so an index is valid only for the
// moment; look it up from the band's id with IDToIndex.
class CReBarCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(REBARCLASSNAMEA)
  UINT GetBandCount() const { return static_cast<UINT>(SendMessage(RB_GETBANDCOUNT)); }
  // Needs cbSize and fMask set. An index of -1, converted to UINT, appends the band.
  BOOL InsertBand(UINT index, REBARBANDINFOA* band) {
    return static_cast<BOOL>(SendMessage(RB_INSERTBANDA, index, reinterpret_cast<LPARAM>(band)));
  }
  BOOL DeleteBand(UINT index) { return static_cast<BOOL>(SendMessage(RB_DELETEBAND, index)); }
  BOOL GetBandInfo(UINT index, REBARBANDINFOA* band) const {
    return static_cast<BOOL>(SendMessage(RB_GETBANDINFOA, index, reinterpret_cast<LPARAM>(band)));
  }
  BOOL SetBandInfo(UINT index, REBARBANDINFOA* band) {
    return static_cast<BOOL>(SendMessage(RB_SETBANDINFOA, index, reinterpret_cast<LPARAM>(band)));
  }
  // A hidden band keeps its index and settings, unlike one removed by DeleteBand.
  BOOL ShowBand(UINT index, BOOL show = TRUE) {
    return static_cast<BOOL>(SendMessage(RB_SHOWBAND, index, show));
  }
  UINT GetBarHeight() const { return static_cast<UINT>(SendMessage(RB_GETBARHEIGHT)); }
  // Returns -1 when no band has this id.
  int IDToIndex(UINT id) const { return static_cast<int>(SendMessage(RB_IDTOINDEX, id)); }
};

// One tip window can serve many tools. AddTool registers a window or a rectangle with its text.
class CToolTipCtrl : public CWnd {
 public:
  // A popup and not a child, so that the tip can reach beyond the parent's edges; the parent
  // becomes its owner. Position and size are zero because the control works them out when it shows
  // a tip.
  BOOL Create(CWnd* parent, DWORD style = 0) {
    return CWnd::CreateEx(0, TOOLTIPS_CLASSA, nullptr, style | WS_POPUP, 0, 0, 0, 0,
                          parent ? parent->m_hWnd : nullptr, nullptr);
  }
  // cbSize must be set. The pair hwnd and uId identifies the tool, and DelTool and UpdateTipText
  // must be given the same pair.
  BOOL AddTool(TOOLINFOA* info) {
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(info)));
  }
  void DelTool(TOOLINFOA* info) { SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(info)); }
  // FALSE only suppresses the tips; the tools stay registered.
  void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, active); }
  // Pass on the mouse messages meant for a tool before they are dispatched, otherwise no tip
  // appears. Tools added with TTF_SUBCLASS do not need this.
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  void UpdateTipText(TOOLINFOA* info) {
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(info));
  }
  // Setting a width also lets long tips break into several lines; -1 removes the limit. Returns
  // the previous width.
  int SetMaxTipWidth(int width) {
    return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width));
  }
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
  void Pop() { SendMessage(TTM_POP); }
};

// A pair of arrows that usually drives a neighbouring window, its buddy. The calls ending in 32
// take full integers, the older ones 16 bits.
class CSpinButtonCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(UPDOWN_CLASSA)
  void SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
  }
  void GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  // The message wants the upper limit in the low word and the lower one in the high word, hence
  // the swapped order.
  void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELONG(upper, lower)); }
  int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
  int GetPos32() const { return static_cast<int>(SendMessage(UDM_GETPOS32, 0, 0)); }
  // The position is cut to 16 bits: 40000 would turn into -25536. Use SetPos32 for such values.
  int SetPos(int pos) {
    return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELONG(static_cast<short>(pos), 0)));
  }
  int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
  // Returns the previous buddy. With UDS_SETBUDDYINT the control also writes its position into the
  // buddy as text.
  CWnd* SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)));
  }
};

// A sliding marker. The parent hears of user movements through WM_HSCROLL or WM_VSCROLL.
class CSliderCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(TRACKBAR_CLASSA)
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  // TRUE redraws the marker at once. Values outside the range stop at its nearest end.
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  void SetRange(int min, int max, BOOL redraw = FALSE) {
    // The first call does not redraw, so the slider is painted at most once, after both ends are
    // set. Two messages are used because the combined one has only 16 bits for each end.
    SendMessage(TBM_SETRANGEMIN, FALSE, min);
    SendMessage(TBM_SETRANGEMAX, redraw, max);
  }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  // Has an effect only with TBS_AUTOTICKS: a range of 0 to 100 and a frequency of 10 give a mark
  // every 10 units.
  void SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
  // The page is the jump for a click beside the marker or Page Up and Page Down, the line the step
  // for an arrow key. Both setters return the old size.
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
};

// A bar filled in proportion to its position in the range. The calls that move it return the
// position before the move.
class CProgressCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(PROGRESS_CLASSA)
  void SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
  }
  int SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
  }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  // Moves relative to the present position and stops at the ends of the range; a negative delta
  // moves back.
  int OffsetPos(int delta) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
  }
  int SetStep(int step) {
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step)));
  }
  // Advances by the SetStep amount, 10 unless set. Past the maximum it starts again from the
  // beginning, whereas OffsetPos stops there.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// A date or time field; the DTS_ style decides which. With DTS_SHOWNONE it can also be without a
// value.
class CDateTimeCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(DATETIMEPICK_CLASSA)
  // GDT_VALID with the time, or GDT_NONE when the picker has no value.
  DWORD GetTime(COleDateTime& time) const;
  BOOL SetTime(const COleDateTime& time);
  // Null restores the default format of the style.
  BOOL SetFormat(LPCTSTR format) {
    return static_cast<BOOL>(SendMessage(DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format)));
  }
};

// Draws only the row of tabs and the frame. Showing the right page is the parent's task, normally
// on TCN_SELCHANGE.
class CTabCtrl : public CWnd {
 public:
  KR_AFX_CONTROL_CREATE(WC_TABCONTROLA)
  int InsertItem(int index, LPCTSTR text);
  BOOL DeleteItem(int index) {
    return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index)));
  }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the previously selected tab, or -1. No TCN_SELCHANGE is sent, so the caller must
  // switch the page itself.
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index)));
  }
  // Changes `rect` in place. FALSE turns the control's rectangle into the area left for a page;
  // TRUE goes the other way, from a page size to the control size it needs.
  void AdjustRect(BOOL larger, LPRECT rect) {
    SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect));
  }
  BOOL GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(
        SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
  }
};

// Text with formatting. Its EM_EX messages carry 32-bit positions, where the plain edit messages
// may be limited to 16 bits.
class CRichEditCtrl : public CWnd {
 public:
  // The rich edit window class must be registered before Create, or no window can be made.
  KR_AFX_CONTROL_CREATE(RICHEDIT_CLASSA)
  void SetSel(long start, long end) {
    // The range 0 to -1 selects the whole text.
    CHARRANGE range{static_cast<LONG>(start), static_cast<LONG>(end)};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  }
  void GetSel(long& start, long& end) const {
    CHARRANGE range{0, 0};
    SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    start = range.cpMin, end = range.cpMax;
  }
  void ReplaceSel(LPCTSTR text, BOOL can_undo = FALSE) {
    SendMessage(EM_REPLACESEL, can_undo, reinterpret_cast<LPARAM>(text));
  }
  // Zero sets the default limit of 64K characters, so pass a larger number for long texts.
  void LimitText(long max = 0) { SendMessage(EM_EXLIMITTEXT, 0, max); }
  long LineFromChar(long index) const {
    return static_cast<long>(SendMessage(EM_EXLINEFROMCHAR, 0, index));
  }
  // Notifications such as EN_CHANGE reach the parent only when their ENM_ flag is set here. The
  // old mask is returned, so a caller can silence the control during an update and then restore
  // it.
  DWORD SetEventMask(DWORD mask) {
    return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
  }
  DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
  // cbSize must be set and dwMask must name the valid fields; the others stay unchanged. Applies
  // to the default format, while SetSelectionCharFormat touches the selected text.
  BOOL SetDefaultCharFormat(CHARFORMATA& format) {
    return static_cast<BOOL>(
        SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)));
  }
  BOOL SetSelectionCharFormat(CHARFORMATA& format) {
    return static_cast<BOOL>(
        SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
  }
  // The result is the filled dwMask: an attribute whose bit is missing varies within the
  // selection, so its field describes only the beginning.
  DWORD GetSelectionCharFormat(CHARFORMATA& format) const {
    return static_cast<DWORD>(
        SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
  }
  // When system_color is nonzero, `color` is ignored and the system's window background is used.
  // Returns the previous colour.
  COLORREF SetBackgroundColor(BOOL system_color, COLORREF color) {
    return static_cast<COLORREF>(
        SendMessage(EM_SETBKGNDCOLOR, system_color, static_cast<LPARAM>(color)));
  }
  BOOL SetReadOnly(BOOL read_only = TRUE) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, read_only));
  }
  // Hides only the highlight; the selected range itself remains and GetSel still reports it.
  void HideSelection(BOOL hide, BOOL permanent) { SendMessage(EM_HIDESELECTION, hide, permanent); }
  BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
  BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  // The answer comes as an EN_REQUESTRESIZE notification to the parent, which needs
  // ENM_REQUESTRESIZE in the event mask.
  void RequestResize() { SendMessage(EM_REQUESTRESIZE); }
  // `op` says how the ECO_ flags combine with the current ones: ECOOP_SET replaces them, ECOOP_OR
  // adds and ECOOP_AND keeps only those given.
  void SetOptions(WORD op, DWORD flags) {
    SendMessage(EM_SETOPTIONS, op, static_cast<LPARAM>(flags));
  }
  CString GetSelText() const;
};
