/*
 * Carries out the control calls whose arguments travel in a structure or a text buffer, so that
 * callers deal in CString, COleDateTime and plain values. Text reads make room for the terminator,
 * let the control write, then trim to the real length and move the result into a CString. Setters
 * fill a zeroed structure on the stack and send its address; the send returns only after the
 * control has handled it, so the structure need not live longer. The const_casts exist because the
 * same structures also serve for reading.
 */
#include "platform/framework/afx_controls.h"

#include <string>

CString AfxItemText(HWND control, UINT length_message, UINT text_message, WPARAM item) {
  const LRESULT length = ::SendMessageA(control, length_message, item, 0);
  // The list and combo boxes answer -1 for a bad index, so an error and an empty text both come
  // back as an empty string.
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT n =
      ::SendMessageA(control, text_message, item, reinterpret_cast<LPARAM>(text.data()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return CString(std::move(text));
}

int CListCtrl::InsertItem(int index, LPCTSTR text, int image) {
  LVITEMA item{};
  // A negative image leaves LVIF_IMAGE out, and the control then ignores iImage.
  item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0u);
  item.iItem = index;
  item.pszText = const_cast<LPSTR>(text);
  item.iImage = image;
  return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int index, int sub_item, LPCTSTR text) {
  LVITEMA item{};
  // The row goes in WPARAM for this message, so iItem stays zero.
  item.iSubItem = sub_item;
  item.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int sub_item) const {
  // The text may be long: grow the buffer until it is not filled.
  for (size_t size = 256;; size *= 4) {
    std::string text(size, '\0');
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(size);
    const LRESULT n =
        SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // A count of size - 1 may mean a cut text, so 255 characters in the first buffer cause a retry
    // with 1024. The seventh try, at 1048576, is accepted as it is, which ends the loop.
    if (n < static_cast<LRESULT>(size) - 1 || size >= (1u << 20)) {
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
      return CString(std::move(text));
    }
  }
}

int CListCtrl::InsertColumn(int index, LPCTSTR heading, int format, int width, int sub_item) {
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_FMT;
  column.fmt = format;
  column.pszText = const_cast<LPSTR>(heading);
  // A negative width or sub_item keeps its mask bit clear, leaving that property to the control.
  if (width >= 0) {
    column.mask |= LVCF_WIDTH;
    column.cx = width;
  }
  if (sub_item >= 0) {
    column.mask |= LVCF_SUBITEM;
    column.iSubItem = sub_item;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(&column)));
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = static_cast<LPARAM>(data);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// The structure starts zeroed, so a failed read gives 0, the same as an item whose data is 0.
DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return static_cast<DWORD_PTR>(item.lParam);
}

// Only the bits in `mask` change: state LVIS_SELECTED with mask LVIS_SELECTED | LVIS_FOCUSED
// selects the item and takes its focus away. An index of -1 applies to all items.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
  // The message reads the wanted part, such as LVIR_BOUNDS, from `left` before it overwrites the
  // rectangle.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(
      SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}

CString CStatusBarCtrl::GetText(int pane) const {
  const LRESULT info = SendMessage(SB_GETTEXTLENGTHA, static_cast<WPARAM>(pane));
  // The low word is the length; the high word holds the drawing type and must not count.
  std::string text(static_cast<size_t>(LOWORD(info)) + 1, '\0');
  SendMessage(SB_GETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(info));
  return CString(std::move(text));
}

DWORD CDateTimeCtrl::GetTime(COleDateTime& time) const {
  SYSTEMTIME st{};
  const DWORD result =
      static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)));
  if (result == GDT_VALID) {
    time = COleDateTime(st);
  } else {
    // Without a value the caller gets a null time instead of keeping an old one.
    time = COleDateTime();
    time.SetStatus(COleDateTime::null);
  }
  return result;
}

BOOL CDateTimeCtrl::SetTime(const COleDateTime& time) {
  SYSTEMTIME st{};
  // The conversion fills `st` and runs only for a valid time. Otherwise the picker is set to no
  // value, which it accepts only with the DTS_SHOWNONE style.
  if (time.GetStatus() != COleDateTime::valid || !time.GetAsSystemTime(st))
    return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_NONE, 0));
  return static_cast<BOOL>(
      SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
}

int CTabCtrl::InsertItem(int index, LPCTSTR text) {
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPSTR>(text);
  return static_cast<int>(
      SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CString CRichEditCtrl::GetSelText() const {
  long start = 0, end = 0;
  GetSel(start, end);
  // An empty selection needs no buffer. A selection from 4 to 9 gets 6 bytes, five characters and
  // the terminator.
  if (end <= start) return {};
  std::string text(static_cast<size_t>(end - start) + 1, '\0');
  const LRESULT n = SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return CString(std::move(text));
}
