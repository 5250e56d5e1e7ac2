/*
 * Runs a report-style list whose cells can hold a check box, a picture, a progress bar or a
 * drop-down choice. Each row's item parameter points to a heap vector with one record per column,
 * made by InsertItem and freed when the row or the window goes; the setters change a record and
 * invalidate the cell. Painting reads the records back when the list's own custom-draw notice is
 * reflected to OnChildNotify. Clicks enter through WindowProc, where they toggle a box or open the
 * drop-down, which reports back by registered messages. Four timers then copy the chosen text,
 * close the drop-down and tell the parent.
 */
#include "common/shared/xlist/XListCtrl.h"

#include <algorithm>
#include <cstdio>

#include "common/shared/branding/CBranding.h"
#include "common/shared/xlist/CellComboList.h"
#include "platform/base/codepage.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/rect.h"
#include "platform/window/input.h"

// The system gives the same number for the same string throughout a session, so each call may
// register again instead of keeping the number. Such numbers lie from 0xC000 to 0xFFFF, which
// WindowProc relies on.
UINT XListCheckboxClickedMessage() {
  return ::RegisterWindowMessageA("WM_XLISTCTRL_CHECKBOX_CLICKED");
}
UINT XListComboSelectionMessage() {
  return ::RegisterWindowMessageA("WM_XLISTCTRL_COMBO_SELECTION");
}
UINT XComboListReturnMessage() {
  return ::RegisterWindowMessageA("WM_XCOMBOLIST_VK_RETURN");
}
UINT XComboListEscapeMessage() {
  return ::RegisterWindowMessageA("WM_XCOMBOLIST_VK_ESCAPE");
}
UINT XComboListKeyDownMessage() {
  return ::RegisterWindowMessageA("WM_XCOMBOLIST_KEYDOWN");
}
UINT XComboListButtonUpMessage() {
  return ::RegisterWindowMessageA("WM_XCOMBOLIST_LBUTTONUP");
}

// The returned numbers are dropped on purpose: a later call of the same function yields the same
// one.
void RegisterXListMessages() {
  XListCheckboxClickedMessage();
  XListComboSelectionMessage();
  XComboListReturnMessage();
  XComboListEscapeMessage();
  XComboListKeyDownMessage();
  XComboListButtonUpMessage();
}

// --- CXListCtrl ------------------------------------------------------------------------------

CXListCtrl::CXListCtrl() {
  m_emptyText = GetBranding().GetText("AddressBook.txtNoItems2Show",
                                      "There are no items to show in this view");
  // Needed before the first row: InsertItem copies m_windowText and m_window into new records.
  ReadColours();
}

CXListCtrl::~CXListCtrl() {
  // The drop-down goes before the list it reports to.
  m_dropDown.reset();
}

// Called again on WM_SYSCOLORCHANGE. Only these members change then; records filled earlier keep
// the colours that were copied into them.
void CXListCtrl::ReadColours() {
  m_buttonFace = ::GetSysColor(COLOR_BTNFACE);
  m_buttonHighlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  m_buttonShadow = ::GetSysColor(COLOR_BTNSHADOW);
  m_buttonText = ::GetSysColor(COLOR_BTNTEXT);
  m_greyText = ::GetSysColor(COLOR_GRAYTEXT);
  m_highlight = ::GetSysColor(COLOR_HIGHLIGHT);
  m_highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
  m_window = ::GetSysColor(COLOR_WINDOW);
  m_windowText = ::GetSysColor(COLOR_WINDOWTEXT);
}

// Gives null without a window, for a row out of range, or for a row whose parameter is zero. The
// row keeps ownership: callers may change the records but must not delete them, except
// FreeAllRecords, which clears the parameter afterwards.
CXListCtrl::Records* CXListCtrl::RowRecords(int row) const {
  if (m_hWnd == nullptr || row < 0 || row >= GetItemCount()) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<Records*>(item.lParam);
}

// The bound is the size of the row's vector, fixed when the row was inserted, not the present
// number of columns: a column added later has no record in older rows, and the answer there is
// null. The pointer dies with the row, so don't hold it across anything that may delete rows.
XListCellRecord* CXListCtrl::Cell(int row, int column) const {
  Records* records = RowRecords(row);
  if (records == nullptr || column < 0 || column >= static_cast<int>(records->size()))
    return nullptr;
  return &(*records)[static_cast<size_t>(column)];
}

// The cell's rectangle in client coordinates; column 0 of a list with more columns ends where
// column 1 begins, as it is drawn.
// The list's bounds of column 0 span the whole row: the first cell ends where the second starts.
void CXListCtrl::EndFirstColumnAtTheSecond(int row, int column, RECT& rect) const {
  if (column == 0 && GetColumns() >= 2) {
    RECT next{};
    // LVM_GETSUBITEMRECT takes its input from the rectangle it fills: top names the sub-item, here
    // 1, and left the kind of rectangle wanted. If it fails, the caller's rectangle stays as it
    // was.
    next.top = 1;
    next.left = LVIR_BOUNDS;
    if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&next)))
      rect.right = next.left;
  }
}

// Gives an empty rectangle when the list can't answer, for instance for a row that is gone.
RECT CXListCtrl::CellRect(int row, int column) const {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)))
    return RECT{};
  EndFirstColumnAtTheSecond(row, column, rect);
  return rect;
}

// The window that gets the list's own messages: the parent, or else the owner. It can be null, so
// callers test it before sending.
HWND CXListCtrl::Notified() const {
  CWnd* parent = GetParent();
  return parent != nullptr ? parent->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
}

// The count is asked of the header, as the list has no column count of its own here; without a
// header it is 0, which makes InsertItem refuse the row.
int CXListCtrl::GetColumns() const {
  CWnd* header = GetHeaderCtrl();
  return header != nullptr && header->m_hWnd != nullptr
             ? static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT))
             : 0;
}

// Columns must exist before rows are inserted, since the vector gets one record for each column
// present now. The two colours go to column 0 only; the other cells start with the window colours.
// Returns the index the row got, or -1.
int CXListCtrl::InsertItem(int row, LPCTSTR text, COLORREF text_colour,
                           COLORREF background_colour) {
  const int columns = GetColumns();
  // The row's colours live in column 0's record; without a column there is none to hold them.
  if (row < 0 || columns <= 0) return -1;
  auto* records = new Records(static_cast<size_t>(columns));
  for (auto& cell : *records) {
    cell.text_colour = m_windowText;
    cell.background_colour = m_window;
  }
  (*records)[0].text_colour = text_colour;
  (*records)[0].background_colour = background_colour;
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPSTR>(text != nullptr ? text : "");
  item.lParam = reinterpret_cast<LPARAM>(records);
  const int made = CListCtrl::InsertItem(&item);
  // The row owns the records only once it exists; after a failed insert nobody else would free
  // them.
  if (made < 0) delete records;
  return made;
}

int CXListCtrl::InsertItem(int row, LPCTSTR text, int image) {
  const int made = InsertItem(row, text, m_windowText, m_window);
  // Uses the index the list returned, not the one asked for: the list may place the row elsewhere,
  // as when the asked index lies past the end.
  if (made >= 0) SetItemImage(made, 0, image);
  return made;
}

// For column 0 the bounds cover the whole row, so the entire row is repainted. No erase is
// requested because the drawing methods fill the cell's background themselves. If the cell's place
// can't be found, the whole list is repainted.
void CXListCtrl::RedrawCell(int row, int column) {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)))
    ::InvalidateRect(m_hWnd, &rect, FALSE);
  else
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// The text is kept by the list control itself, not in the record; the record is looked up only to
// refuse cells that don't exist. A null text is stored as an empty one.
BOOL CXListCtrl::SetItemText(int row, int column, LPCTSTR text) {
  if (Cell(row, column) == nullptr) return FALSE;
  const BOOL done = CListCtrl::SetItemText(row, column, text != nullptr ? text : "");
  RedrawCell(row, column);
  return done;
}

// The image is an index into the list's small image list; -1 means no picture.
BOOL CXListCtrl::SetItemImage(int row, int column, int image) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  cell->image = image;
  RedrawCell(row, column);
  return TRUE;
}

BOOL CXListCtrl::SetCheckbox(int row, int column, int state) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  // -1 means no box, 0 a clear one and 1 a checked one; other values are pulled to the nearer end,
  // so 5 becomes 1.
  cell->check = std::clamp(state, -1, 1);
  RedrawCell(row, column);
  // Comes after the record is changed, because the header's state is worked out by counting the
  // records.
  UpdateHeaderCheck(column);
  return TRUE;
}

int CXListCtrl::GetCheckbox(int row, int column) const {
  const XListCellRecord* cell = Cell(row, column);
  return cell != nullptr ? cell->check : -1;
}

BOOL CXListCtrl::SetBold(int row, int column, BOOL bold) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  cell->bold = bold ? 1 : 0;
  RedrawCell(row, column);
  return TRUE;
}

BOOL CXListCtrl::GetBold(int row, int column) const {
  const XListCellRecord* cell = Cell(row, column);
  return cell != nullptr && cell->bold;
}

// Being enabled belongs to the row and is kept in column 0's record. It greys the text of all the
// row's cells, hence the repaint of the whole list, and makes OnLButtonDown swallow clicks on the
// row.
BOOL CXListCtrl::SetEnabled(int row, BOOL enabled) {
  XListCellRecord* cell = Cell(row, 0);
  if (cell == nullptr) return FALSE;
  cell->enabled = enabled ? 1 : 0;
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return TRUE;
}

BOOL CXListCtrl::GetEnabled(int row) const {
  const XListCellRecord* cell = Cell(row, 0);
  return cell != nullptr && cell->enabled;
}

// The caller's value lives in column 0's record because the native item parameter already holds
// the pointer to the records. Writing the native parameter directly would lose that pointer.
BOOL CXListCtrl::SetItemData(int row, DWORD value) {
  XListCellRecord* cell = Cell(row, 0);
  if (cell == nullptr) return FALSE;
  cell->item_data = value;
  return TRUE;
}

// 0 is also the answer for a row that doesn't exist, so it can't be told from a stored 0.
DWORD CXListCtrl::GetItemData(int row) const {
  const XListCellRecord* cell = Cell(row, 0);
  return cell != nullptr ? cell->item_data : 0;
}

BOOL CXListCtrl::SetComboBox(int row, int column, BOOL enable,
                             const std::vector<std::string>& choices, int visible_lines,
                             int default_choice) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  // Switching off the cell whose drop-down is open closes it first, while the record still
  // describes a choice cell.
  if (!enable && row == m_comboRow && column == m_comboColumn) DestroyDropDown();
  cell->combo = enable ? 1 : 0;
  cell->combo_pressed = 0;
  cell->choices = choices;
  cell->visible_lines = std::max(1, visible_lines);
  // Stored unchecked: DrawComboBox tests it against the choices and falls back to the first one.
  cell->default_choice = default_choice;
  RedrawCell(row, column);
  return TRUE;
}

BOOL CXListCtrl::IsComboBox(int row, int column) const {
  const XListCellRecord* cell = Cell(row, column);
  return cell != nullptr && cell->combo;
}

// Starts the bar at 0 percent. While the flag is set the bar is drawn instead of a choice, box or
// picture, since OnCustomDraw tests it first. The label may hold "%d" for the percent; an empty
// one shows just the number and a percent sign.
BOOL CXListCtrl::SetProgress(int row, int column, BOOL show_text, LPCTSTR label) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  cell->progress = 1;
  cell->percent = 0;
  cell->show_progress_text = show_text ? 1 : 0;
  cell->progress_text = label != nullptr ? label : "";
  RedrawCell(row, column);
  return TRUE;
}

BOOL CXListCtrl::UpdateProgress(int row, int column, int percent) {
  XListCellRecord* cell = Cell(row, column);
  // Only a cell prepared by SetProgress takes a percent; otherwise nothing changes and the answer
  // is FALSE.
  if (cell == nullptr || !cell->progress) return FALSE;
  cell->percent = std::clamp(percent, 0, 100);
  RedrawCell(row, column);
  return TRUE;
}

BOOL CXListCtrl::DeleteProgress(int row, int column) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  cell->progress = 0;
  cell->percent = 0;
  RedrawCell(row, column);
  return TRUE;
}

// -1 says there is no bar, which keeps it apart from a bar standing at 0.
int CXListCtrl::GetProgress(int row, int column) const {
  const XListCellRecord* cell = Cell(row, column);
  return cell != nullptr && cell->progress ? cell->percent : -1;
}

// Only stored, with no repaint: OnToolTipText fetches it when the tip is about to show.
BOOL CXListCtrl::SetItemToolTipText(int row, int column, LPCTSTR text) {
  XListCellRecord* cell = Cell(row, column);
  if (cell == nullptr) return FALSE;
  cell->tooltip = text != nullptr ? text : "";
  return TRUE;
}

std::string CXListCtrl::GetItemToolTipText(int row, int column) const {
  const XListCellRecord* cell = Cell(row, column);
  return cell != nullptr ? cell->tooltip : std::string();
}

// The header item's image index serves as the state. 0 counts as a header without a check; -1
// means no such column or no header.
int CXListCtrl::GetHeaderCheckedState(int column) const {
  CWnd* header = GetHeaderCtrl();
  if (header == nullptr || column < 0 || column >= GetColumns()) return -1;
  HDITEMA item{};
  item.mask = HDI_IMAGE;
  if (!header->SendMessage(HDM_GETITEMA, static_cast<WPARAM>(column),
                           reinterpret_cast<LPARAM>(&item)))
    return -1;
  return item.iImage;
}

BOOL CXListCtrl::SetHeaderCheckedState(int column, int state) {
  CWnd* header = GetHeaderCtrl();
  if (header == nullptr || column < 0 || column >= GetColumns() || state < 0 || state > 2)
    return FALSE;
  HDITEMA item{};
  item.mask = HDI_IMAGE;
  item.iImage = state;
  return static_cast<BOOL>(header->SendMessage(HDM_SETITEMA, static_cast<WPARAM>(column),
                                               reinterpret_cast<LPARAM>(&item)));
}

int CXListCtrl::CountCheckedItems(int column) const {
  if (column < 0 || column >= GetColumns()) return 0;
  int checked = 0;
  for (int row = 0, rows = GetItemCount(); row < rows; ++row) {
    const XListCellRecord* cell = Cell(row, column);
    // The comparison adds 1 or 0. Cells without a box (-1) are not counted, and neither are rows
    // lacking a record for the column.
    checked += cell != nullptr && cell->check == 1;
  }
  return checked;
}

// A column whose header carries a check image shows checked once every row is.
void CXListCtrl::UpdateHeaderCheck(int column) {
  // A header without a check image, or a column out of range, is left alone.
  if (GetHeaderCheckedState(column) <= 0) return;
  // With three rows, three checked boxes give 2 and two give 1. A row whose cell has no box counts
  // as unchecked, so it keeps the header at 1.
  SetHeaderCheckedState(column, CountCheckedItems(column) == GetItemCount() ? 2 : 1);
}

void CXListCtrl::FreeAllRecords() {
  if (m_hWnd == nullptr) return;
  for (int row = 0, rows = GetItemCount(); row < rows; ++row) {
    delete RowRecords(row);
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // The parameter is cleared right after the delete, so a delete notice that still comes for
    // this row finds null, and deleting null does nothing. Without this the records would be freed
    // twice.
    item.lParam = 0;
    SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Runs before the list's own handling of the click, with the point in client coordinates. True
// means the click is swallowed and the list doesn't see it; false lets the list go on to select
// the row.
bool CXListCtrl::OnLButtonDown(POINT point) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem < 0) {
    CancelDropDown();
    return false;
  }
  const Records* records = RowRecords(hit.iItem);
  // Covers disabled rows as well as rows without records: neither can be selected or toggled with
  // the left button.
  if (records == nullptr || records->empty() || !(*records)[0].enabled) return true;  // swallowed
  XListCellRecord* cell = Cell(hit.iItem, hit.iSubItem);
  if (cell != nullptr && (cell->check == 0 || cell->check == 1)) {
    // A click anywhere in the cell toggles the box, not just one on the box itself. The record
    // changes before the message is sent, so the receiver already reads the new state from
    // GetCheckbox.
    cell->check = cell->check == 0 ? 1 : 0;
    RedrawCell(hit.iItem, hit.iSubItem);
    if (HWND to = Notified(); to != nullptr)
      ::SendMessageA(to, XListCheckboxClickedMessage(), static_cast<WPARAM>(hit.iItem),
                     static_cast<LPARAM>(hit.iSubItem));
    // The message is sent, not posted, so its receiver may have deleted rows or destroyed the list
    // by now. The cell pointer is therefore not used again, and the header is updated only if the
    // window still stands.
    if (::IsWindow(m_hWnd)) UpdateHeaderCheck(hit.iSubItem);
  } else if (cell != nullptr && cell->combo) {
    // Closes a drop-down left open by another cell, keeping the text that cell has now; clicks
    // elsewhere use CancelDropDown, which puts the old text back.
    DestroyDropDown();
    const RECT rect = CellRect(hit.iItem, hit.iSubItem);
    // The button is a square at the cell's right end. In a cell from x 20 to 120 that is 18 high,
    // it takes x 102 to 119; a click left of it only selects the row.
    const int side = rect.bottom - rect.top;
    if (point.x >= rect.right - side && point.x < rect.right) {
      cell->combo_pressed = 1;
      m_comboButtonDown = true;
      m_comboRow = hit.iItem;
      m_comboColumn = hit.iSubItem;
      m_pressedButton = RECT{rect.right - side, rect.top, rect.right, rect.bottom};
      m_openPending = true;  // once the click has selected the row
      RedrawCell(hit.iItem, hit.iSubItem);
      // Every 100 ms timer 1 checks whether the pointer is still on the button; see OnTimer.
      SetTimer(1, 100);
    }
  } else {
    CancelDropDown();
  }
  return false;
}
// Only headers showing a check react. From 1 the header goes to 2 and the column's boxes are all
// set; from 2 it goes back to 1 and they are cleared. No checkbox message is sent for the single
// rows: the parent gets the column click itself.
void CXListCtrl::OnColumnClick(int column) {
  const int state = GetHeaderCheckedState(column);
  if (state != 1 && state != 2) return;
  SetHeaderCheckedState(column, state == 1 ? 2 : 1);
  for (int row = 0, rows = GetItemCount(); row < rows; ++row) {
    XListCellRecord* cell = Cell(row, column);
    // A cell without a box must stay without one; writing 0 or 1 here would give it a box.
    if (cell == nullptr || cell->check == -1) continue;
    cell->check = state == 1 ? 1 : 0;
    RedrawCell(row, column);
  }
}

// Called after the list has finished its own WM_PAINT, so it draws over the painted background
// through a device context of its own. The saved state puts font and colours back before the
// context is released.
void CXListCtrl::OnPaintEmpty() {
  if (GetItemCount() != 0) return;
  HDC dc = ::GetDC(m_hWnd);
  const int saved = ::SaveDC(dc);
  RECT rect{};
  ::GetWindowRect(m_hWnd, &rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
  // The text starts 10 pixels below the header: with a header ending at 20, at 30. Without a
  // header it starts 10 below the window's top edge.
  CWnd* header = GetHeaderCtrl();
  RECT first{};
  if (header != nullptr && header->m_hWnd != nullptr &&
      header->SendMessage(HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)))
    rect.top = first.bottom;
  rect.top += 10;
  ::SetTextColor(dc, m_windowText);
  ::SetBkColor(dc, m_window);
  ::SelectObject(dc, ::GetStockObject(ANSI_VAR_FONT));
  ::DrawTextA(dc, m_emptyText.c_str(), -1, &rect,
              DT_CENTER | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX);
  ::RestoreDC(dc, saved);
  ::ReleaseDC(m_hWnd, dc);
}

// Overrides the two colours only for a selected row and otherwise leaves what the caller put in.
// With full-row select each column is highlighted, focused or not. Without it only column 0
// changes: highlighted with the focus, on button grey without it if the list always shows its
// selection, else not at all.
void CXListCtrl::GetDrawColours(int row, int column, COLORREF& text, COLORREF& background) const {
  if (GetItemState(row, LVIS_SELECTED) == 0) return;
  const bool focused = ::GetFocus() == m_hWnd;
  if (GetExtendedStyle() & LVS_EX_FULLROWSELECT) {
    text = m_highlightText;
    background = m_highlight;
  } else if (column == 0 && focused) {
    text = m_highlightText;
    background = m_highlight;
  } else if (column == 0 && (GetStyle() & LVS_SHOWSELALWAYS)) {
    text = m_windowText;
    background = m_buttonFace;
  }
}

LRESULT CXListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  const DWORD stage = draw->nmcd.dwDrawStage;
  // CDRF_NOTIFYSUBITEMDRAW has the same value as CDRF_NOTIFYITEMDRAW, so one answer serves both
  // stages: the first asks for a notice per row, the second for one per cell. Cells are drawn only
  // in that last stage.
  if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
  if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return CDRF_DODEFAULT;
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  const int column = draw->iSubItem;
  const XListCellRecord* cell = Cell(row, column);
  const XListCellRecord* first = Cell(row, 0);
  COLORREF text = m_windowText, background = m_window;
  if (cell != nullptr && first != nullptr) {
    background = cell->background_colour;
    text = first->enabled ? cell->text_colour : m_greyText;
  }
  // Comes after the cell's own colours so that the selection wins, also over the grey of a
  // disabled row.
  GetDrawColours(row, column, text, background);
  draw->clrText = text;
  draw->clrTextBk = background;
  if (cell == nullptr) return CDRF_DODEFAULT;  // a row without records draws plainly
  RECT rect = draw->nmcd.rc;
  // The rectangle of column 0 can span the whole row; uncut, its background would be painted over
  // the other cells.
  EndFirstColumnAtTheSecond(row, column, rect);
  HDC dc = draw->nmcd.hdc;
  // The first kind that applies decides: progress, then choice, then box, then picture or plain
  // text. A choice cell looks like plain text until its row is selected, and only then gets its
  // frame and button.
  if (cell->progress)
    DrawProgress(dc, rect, background, *cell, first == nullptr || first->enabled);
  else if (cell->combo && GetItemState(row, LVIS_SELECTED))
    DrawComboBox(dc, row, column, rect, *cell);
  else if (cell->combo)
    DrawText(dc, row, column, rect, text, background, *cell, 0);
  else if (cell->check != -1)
    DrawCheckbox(dc, row, column, rect, text, background, *cell);
  else
    DrawImage(dc, row, column, rect, text, background, *cell);
  // The cell is complete, so the list must not draw its own version on top.
  return CDRF_SKIPDEFAULT;
}
void CXListCtrl::DrawText(HDC dc, int row, int column, RECT rect, COLORREF text,
                          COLORREF background, const XListCellRecord& cell, int indent) {
  // Only the text's part is cleared: what is drawn before it (the cell's picture) stays.
  rect.left += indent;
  RECT fill = rect;
  HBRUSH brush = ::CreateSolidBrush(background);
  ::FillRect(dc, &fill, brush);
  ::DeleteObject(brush);
  const std::string label = CListCtrl::GetItemText(row, column).GetString();
  // Comes after the fill, so a cell whose text was emptied loses the old one on screen.
  if (label.empty()) return;
  LVCOLUMNA col{};
  col.mask = LVCF_FMT;
  SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
  // The text follows the alignment of its column; anything but right or centre is drawn left.
  const int justify = col.fmt & LVCFMT_JUSTIFYMASK;
  const UINT align = justify == LVCFMT_RIGHT    ? DT_RIGHT
                     : justify == LVCFMT_CENTER ? DT_CENTER
                                                : DT_LEFT;
  HFONT bold = nullptr;
  HGDIOBJ old_font = nullptr;
  // The bold font is a copy of the one currently in the context with only the weight changed, so
  // size and face match the neighbouring cells.
  if (cell.bold) {
    LOGFONTA font{};
    ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    bold = ::CreateFontIndirectA(&font);
    old_font = ::SelectObject(dc, bold);
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  // The margins of the list's own cells, so the texts line up under the column titles.
  rect.left += 4;
  rect.right -= 4;
  ::DrawTextA(dc, label.c_str(), -1, &rect,
              align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The old font goes back first: a font must not be deleted while a context still has it
  // selected.
  if (bold != nullptr) {
    ::SelectObject(dc, old_font);
    ::DeleteObject(bold);
  }
}

void CXListCtrl::DrawImage(HDC dc, int row, int column, RECT rect, COLORREF text,
                           COLORREF background, const XListCellRecord& cell) {
  int indent = 0;
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
  if (cell.image != -1 && images != nullptr) {
    int w = 0, h = 0;
    ImageList_GetIconSize(images, &w, &h);
    // The whole cell is filled here because DrawText clears only the part right of the picture.
    HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
    // Clipping keeps a picture wider than the column from running into the next cell.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    // The image list blends its transparent parts with its background colour, so it gets this
    // cell's. The list is shared by all cells, so the former colour is put back after drawing.
    const COLORREF old_back = ImageList_SetBkColor(images, background);
    ImageList_Draw(images, cell.image, dc, rect.left + 6,
                   rect.top + (rect.bottom - rect.top - h) / 2, ILD_NORMAL);
    ImageList_SetBkColor(images, old_back);
    ::RestoreDC(dc, saved);
    // A 16-pixel picture gives an indent of 22; with DrawText's margin of 4 the text starts 26
    // pixels from the cell's left edge.
    indent = w + 6;
  }
  DrawText(dc, row, column, rect, text, background, cell, indent);
}

void CXListCtrl::DrawCheckbox(HDC dc, int row, int column, RECT rect, COLORREF text,
                              COLORREF background, const XListCellRecord& cell) {
  HBRUSH brush = ::CreateSolidBrush(background);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
  const std::string label = CListCtrl::GetItemText(row, column).GetString();
  // One pixel less than the row's height: a row of 17 gives a box of 16. The lower limit of 4
  // keeps a box in very flat rows.
  const int side = std::max(4, static_cast<int>(rect.bottom - rect.top) - 1);
  RECT box{};
  // Without a label the box is centred: in a cell 100 wide, a box of 16 starts 42 pixels in. With
  // a label it stands 9 pixels from the left and the text follows.
  box.left = label.empty() ? rect.left + (rect.right - rect.left - side) / 2 : rect.left + 9;
  box.top = rect.top + (rect.bottom - rect.top - side) / 2;
  box.right = box.left + side;
  box.bottom = box.top + side;
  HBRUSH window = ::CreateSolidBrush(m_window);
  ::FillRect(dc, &box, window);
  ::DeleteObject(window);
  ::DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
  if (cell.check == 1) {
    const XListCellRecord* first = Cell(row, 0);
    const bool enabled = first == nullptr || first->enabled;
    HPEN pen = ::CreatePen(PS_SOLID, 1, enabled ? RGB(0, 0, 0) : m_greyText);
    HGDIOBJ old = ::SelectObject(dc, pen);
    // A tick of three short strokes, as the common controls draw it, scaled to the box.
    const int x = box.left + side / 4, y = box.top + side / 2 - 1, arm = std::max(2, side / 5);
    // For a box of 16, arm is 3 and the first stroke runs from (4,7) down to (7,10) and up to
    // (14,3), counted from the box's corner. The next two repeat it one pixel lower each, which
    // gives the tick its thickness.
    for (int stroke = 0; stroke < 3; ++stroke) {
      ::MoveToEx(dc, x, y + stroke, nullptr);
      ::LineTo(dc, x + arm, y + arm + stroke);
      ::LineTo(dc, x + arm + 2 * arm + 1, y + arm - 2 * arm - 1 + stroke);
    }
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
  }
  if (label.empty()) return;
  RECT after = rect;
  // The label starts 4 pixels right of the box and is left-aligned whatever the column's format.
  after.left = box.right + 4;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  ::DrawTextA(dc, label.c_str(), -1, &after,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

namespace {

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FrameRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

// The label of a progress bar: the first "%d" becomes the percent and "%%" a percent sign; the
// label is the caller's text, never a format handed to printf.
std::string ProgressLabel(const std::string& label, int percent) {
  // For 40 percent an empty label gives "40%", "Copy %d%%" gives "Copy 40%", and "%d of %d" gives
  // "40 of %d", as only the first "%d" is replaced. A percent sign at the end, or before another
  // character, is copied as it stands.
  const std::string format = label.empty() ? "%d%%" : label;
  std::string out;
  bool number_done = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && !number_done) {
        out += std::to_string(percent);
        number_done = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

}  // namespace

void CXListCtrl::DrawProgress(HDC dc, RECT rect, COLORREF background, const XListCellRecord& cell,
                              bool enabled) {
  Fill(dc, rect, background);
  // One pixel of the row's background above and below keeps the bars of neighbouring rows apart.
  RECT frame{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
  // Too small for a frame with something inside; the cell then shows only its background.
  if (frame.right - frame.left < 4 || frame.bottom - frame.top < 4) return;
  Frame(dc, frame, m_buttonShadow);
  RECT inside = frame;
  ::InflateRect(&inside, -1, -1);
  Fill(dc, inside, RGB(0xE0, 0xE0, 0xE0));
  // Black lines along the left and top edges make the trough look sunken.
  HPEN black = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old_pen = ::SelectObject(dc, black);
  ::MoveToEx(dc, inside.left, inside.bottom - 1, nullptr);
  ::LineTo(dc, inside.left, inside.top);
  ::LineTo(dc, inside.right, inside.top);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(black);
  // Starts with no width. At 0 percent it stays so, and the label is then drawn only in the part
  // beside the bar.
  RECT bar{frame.left + 2, inside.top + 1, frame.left + 2, inside.bottom};
  if (cell.percent > 0) {
    const int width = frame.right - frame.left;
    // Measured from the frame: 40 percent of a frame 100 wide ends 40 pixels from its left edge.
    // At 100 percent that would reach the frame's own right border, so the inner edge is the
    // limit. At 1 percent the end lies left of the bar's start and nothing is filled.
    bar.right = std::min<LONG>(inside.right, frame.left + width * cell.percent / 100);
    if (bar.right > bar.left) Fill(dc, bar, m_highlight);
  }
  if (!cell.show_progress_text) return;
  const std::string label = ProgressLabel(cell.progress_text, cell.percent);
  ::SetBkMode(dc, TRANSPARENT);
  // Drawn twice: over the bar in the cell's background colour, beside it in its text colour (the
  // cell's own colours, also in a selected row: the bar's grey is no selection colour).
  const COLORREF text = enabled ? cell.text_colour : m_greyText;
  for (int part = 0; part < 2; ++part) {
    const RECT clip = part == 0 ? bar : RECT{bar.right, inside.top, inside.right, inside.bottom};
    if (clip.right <= clip.left) continue;
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    ::SetTextColor(dc, part == 0 ? cell.background_colour : text);
    // Both passes centre the label in the same rectangle and only the clipping differs, so the two
    // halves meet exactly where the bar ends, even within a letter.
    RECT where = inside;
    ::DrawTextA(dc, label.c_str(), -1, &where,
                DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    ::RestoreDC(dc, saved);
  }
}

// Reached only for choice cells in selected rows. The text comes from the list control and the
// button's look from the record's combo_pressed.
void CXListCtrl::DrawComboBox(HDC dc, int row, int column, RECT rect, const XListCellRecord& cell) {
  Frame(dc, rect, m_buttonShadow);
  RECT inside = rect;
  ::InflateRect(&inside, -1, -1);
  Fill(dc, inside, RGB(255, 255, 255));
  const int side = rect.bottom - rect.top;
  // In a cell narrower than it is high the button is cut at the cell's left edge, and no room is
  // left for text.
  RECT button{std::max<LONG>(rect.left, rect.right - side), rect.top, rect.right, rect.bottom};
  std::string label = CListCtrl::GetItemText(row, column).GetString();
  if (label.empty() && !cell.choices.empty()) {
    // An empty choice cell shows (and from now on holds) its default choice.
    const size_t choice =
        cell.default_choice >= 0 && static_cast<size_t>(cell.default_choice) < cell.choices.size()
            ? static_cast<size_t>(cell.default_choice)
            : 0;
    label = cell.choices[choice];
    // Written through the base class, so painting doesn't invalidate the cell again by way of the
    // list's own SetItemText. A default outside the choices has become the first choice by now.
    CListCtrl::SetItemText(row, column, label.c_str());
  }
  const XListCellRecord* first = Cell(row, 0);
  const bool enabled = first == nullptr || first->enabled;
  RECT text_rect{inside.left, inside.top, button.left, inside.bottom};
  if (text_rect.right > text_rect.left) {
    Fill(dc, text_rect, m_window);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? m_windowText : m_greyText);
    RECT margin = text_rect;
    margin.left += 3;
    ::DrawTextA(dc, label.c_str(), -1, &margin,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  int shift = 0;
  if (cell.combo_pressed) {
    Fill(dc, button, m_buttonFace);
    Frame(dc, button, m_buttonShadow);
    // Keeps the rectangle in step with where the button is really drawn, as after scrolling;
    // OnTimer tests the pointer against it.
    m_pressedButton = button;
    shift = 1;
  } else {
    RECT edge = button;
    Fill(dc, edge, m_buttonFace);
    ::DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  }
  // The arrow: lines of 5, 3 and 1 pixels, pointing down.
  HPEN pen = ::CreatePen(PS_SOLID, 1, enabled ? m_buttonText : m_greyText);
  HGDIOBJ old = ::SelectObject(dc, pen);
  // For a button from x 102 to 120 the arrow starts at 109. LineTo leaves out its end point, so
  // the three lines cover 109 to 113, 110 to 112, and 111. A pressed button moves the arrow one
  // pixel right and down.
  const int x = (button.left + button.right) / 2 - 2 + shift;
  const int y = (button.top + button.bottom) / 2 - 1 + shift;
  for (int line = 0; line < 3; ++line) {
    ::MoveToEx(dc, x + line, y + line, nullptr);
    ::LineTo(dc, x + 5 - line, y + line);
  }
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

// --- The drop-down of a choice cell -----------------------------------------------------------

HWND CXListCtrl::GetDropDownList() const {
  return m_dropDown != nullptr ? m_dropDown->GetListBox().m_hWnd : nullptr;
}

std::string CXListCtrl::DropDownText() const {
  return m_dropDown != nullptr ? m_dropDown->GetSelectedText() : std::string();
}

void CXListCtrl::OpenDropDown() {
  XListCellRecord* cell = Cell(m_comboRow, m_comboColumn);
  // Does nothing if the cell has gone since the click or a drop-down is already open.
  if (cell == nullptr || m_dropDown != nullptr) return;
  const RECT rect = CellRect(m_comboRow, m_comboColumn);
  const int height = rect.bottom - rect.top;
  // The drop-down overlaps the cell's bottom line by one pixel. Its height is the cell's less 2
  // for each visible line: 18 high with 5 lines makes 80. The rectangle is then mapped to screen
  // coordinates.
  RECT screen{rect.left, rect.bottom - 1, rect.right - 1,
              rect.bottom - 1 + std::max(1, height - 2) * cell->visible_lines};
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  if (m_comboFont.GetSafeHandle() == nullptr) {
    // The list's own font, made once and kept for every drop-down.
    LOGFONTA font{};
    HFONT list_font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (list_font == nullptr)
      list_font = reinterpret_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectA(list_font, sizeof font, &font);
    m_comboFont.CreateFontIndirect(&font);
  }
  auto drop = std::make_unique<CCellComboList>(this);
  if (!drop->Create(screen, m_comboFont)) return;  // the button stays down until the pointer goes
  CListBox& list = drop->GetListBox();
  // Empty choices are left out, so a position in the drop-down can differ from the one in choices.
  // That is why results are passed on as text and not as an index.
  for (const std::string& choice : cell->choices)
    if (!choice.empty()) list.AddString(choice.c_str());
  std::string text = CListCtrl::GetItemText(m_comboRow, m_comboColumn).GetString();
  const int found = text.empty() ? -1 : list.FindStringExact(-1, text.c_str());
  list.SetCurSel(found >= 0 ? found : 0);
  m_dropDown = std::move(drop);
  // An empty cell takes the selected entry at once, so cell and drop-down agree from the start.
  if (text.empty() && list.GetCount() > 0) {
    text = m_dropDown->GetSelectedText();
    CListCtrl::SetItemText(m_comboRow, m_comboColumn, text.c_str());
    RedrawCell(m_comboRow, m_comboColumn);
  }
  // Taken after the empty cell was filled, so Esc goes back to that entry and not to an empty
  // cell.
  m_comboSaved = m_dropDown->GetSelectedText();
  m_dropDown->ShowAndSize();
}

// Draws the button raised again. The drop-down itself is not touched, and m_releasing makes a
// nested call return at once.
void CXListCtrl::ReleaseComboButton() {
  if (m_releasing) return;
  m_releasing = true;
  m_comboButtonDown = false;
  if (XListCellRecord* cell = Cell(m_comboRow, m_comboColumn); cell != nullptr) {
    cell->combo_pressed = 0;
    RedrawCell(m_comboRow, m_comboColumn);
  }
  m_releasing = false;
}

// As Esc in the drop-down: the cell gets back the text it had when the drop-down opened.
void CXListCtrl::CancelDropDown() {
  if (m_dropDown == nullptr) return;
  // The row may have been deleted meanwhile; the drop-down is still closed then.
  if (Cell(m_comboRow, m_comboColumn) != nullptr) {
    CListCtrl::SetItemText(m_comboRow, m_comboColumn, m_comboSaved.c_str());
    RedrawCell(m_comboRow, m_comboColumn);
  }
  DestroyDropDown();
}

// Closes without deciding about the text: whoever calls it has already stored or restored what the
// cell should hold. It may be called with nothing open, and then just stops the timers and lifts
// the button.
void CXListCtrl::DestroyDropDown() {
  // Stopped first, so no timer set for this drop-down acts on the next one.
  for (UINT_PTR timer : {1, 2, 3, 4}) KillTimer(timer);
  if (m_comboButtonDown) ReleaseComboButton();
  if (m_dropDown == nullptr) return;
  m_dropDown->Close();
  const HWND focus = ::GetFocus();
  const bool had_focus =
      focus != nullptr && (focus == m_dropDown->m_hWnd || ::IsChild(m_dropDown->m_hWnd, focus));
  // The focus returns to the list before the focused window is destroyed, but only if it was
  // within the drop-down; otherwise it would be taken from some other window.
  if (had_focus) ::SetFocus(m_hWnd);
  m_dropDown.reset();
}

// Timer 1 repeats while the button is down or the drop-down is open. Timers 2, 3 and 4 stop
// themselves on their first tick: they cancel, accept the choice, and copy the selection while the
// drop-down stays open.
void CXListCtrl::OnTimer(UINT_PTR id) {
  switch (id) {
    case 1: {
      if (m_comboButtonDown) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        // Moving the pointer off the button lifts it, without waiting for the mouse button.
        if (!::PtInRect(&m_pressedButton, cursor)) ReleaseComboButton();
      }
      if (m_comboButtonDown) return;
      // Once the button is up, each tick shows and sizes the open drop-down again; with none open
      // the polling ends.
      if (m_dropDown != nullptr)
        m_dropDown->ShowAndSize();
      else
        KillTimer(1);
      return;
    }
    case 2:
      KillTimer(2);
      DestroyDropDown();
      return;
    case 3: {
      KillTimer(3);
      // Row, column and text are copied before the drop-down is destroyed, since the text comes
      // from it and the receiver of the message needs the cell.
      const int row = m_comboRow, column = m_comboColumn;
      const std::string text = DropDownText();
      if (m_dropDown != nullptr && Cell(row, column) != nullptr) {
        CListCtrl::SetItemText(row, column, text.c_str());
        RedrawCell(row, column);
      }
      DestroyDropDown();
      // Sent last, when the cell holds its new text and the drop-down is gone, so the receiver may
      // read or change the list freely.
      if (HWND to = Notified(); to != nullptr)
        ::SendMessageA(to, XListComboSelectionMessage(), static_cast<WPARAM>(row),
                       static_cast<LPARAM>(column));
      return;
    }
    case 4:
      KillTimer(4);
      if (m_dropDown != nullptr && Cell(m_comboRow, m_comboColumn) != nullptr) {
        CListCtrl::SetItemText(m_comboRow, m_comboColumn, DropDownText().c_str());
        RedrawCell(m_comboRow, m_comboColumn);
      }
      return;
    default:
      return;
  }
}

// What the drop-down reports; false for any other message.
bool CXListCtrl::OnComboListMessage(UINT message) {
  if (message == XComboListReturnMessage() || message == XComboListButtonUpMessage()) {
    // Timer 1 would otherwise show the drop-down again before the closing timer fires.
    KillTimer(1);
    SetTimer(3, 50);
  } else if (message == XComboListKeyDownMessage()) {
    SetTimer(4, 50);
  } else if (message == XComboListEscapeMessage()) {
    KillTimer(1);
    SetTimer(2, 50);
    // The old text is back at once; timer 2 only has to close the drop-down.
    if (Cell(m_comboRow, m_comboColumn) != nullptr) {
      CListCtrl::SetItemText(m_comboRow, m_comboColumn, m_comboSaved.c_str());
      RedrawCell(m_comboRow, m_comboColumn);
    }
  } else {
    return false;
  }
  return true;
}

// --- Tool tips --------------------------------------------------------------------------------

int CXListCtrl::OnToolHitTest(POINT point, TOOLINFOA* info) const {
  LVHITTESTINFO hit{};
  hit.pt = point;
  SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem < 0 || hit.iSubItem < 0 || !(hit.flags & LVHT_ONITEMLABEL)) return -1;
  // Row and column are packed into one number: row 3, column 2 gives 3003. The added 1 keeps cell
  // (0,0) away from 0, which OnToolTipText takes as no cell. Columns must stay below 1000 for the
  // number to be split again.
  const int id = hit.iItem * 1000 + hit.iSubItem + 1;
  if (info != nullptr) {
    info->hwnd = m_hWnd;
    info->uId = static_cast<UINT_PTR>(id);
    ::GetClientRect(m_hWnd, &info->rect);
    // The text isn't given here; the tip asks for it with a TTN_NEEDTEXT notice, which WindowProc
    // passes to OnToolTipText.
    info->lpszText = LPSTR_TEXTCALLBACKA;
  }
  return id;
}

// The tool tip knows one tool at a time, the cell under the pointer, covering the whole list: a
// new cell replaces it, so the tip of the old cell goes and the new one waits its delay.
void CXListCtrl::RelayToolTip(UINT message, WPARAM wparam, LPARAM lparam) {
  // The tip window is made at the first mouse message and kept until WM_DESTROY. A failed creation
  // is tried again with the next message.
  if (m_toolTip == nullptr) {
    m_toolTip = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                  WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, m_hWnd,
                                  nullptr, nullptr, nullptr);
    if (m_toolTip == nullptr) return;
    ::SendMessageA(m_toolTip, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  // The coordinates are read as signed: with the mouse captured they can be negative, left of or
  // above the list.
  const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  // Only a mouse move looks for a new cell. Other messages keep the current tool, so the unfilled
  // info is not used for them.
  const int id = message == WM_MOUSEMOVE ? OnToolHitTest(point, &info) : m_toolId;
  if (id != m_toolId) {
    if (m_toolId != -1) {
      TOOLINFOA old{};
      old.cbSize = sizeof old;
      old.hwnd = m_hWnd;
      old.uId = static_cast<UINT_PTR>(m_toolId);
      ::SendMessageA(m_toolTip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&old));
    }
    m_toolId = id;
    if (id != -1) ::SendMessageA(m_toolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  }
  // The tip times its showing and hiding by these relayed messages, so each one is passed on,
  // whether the cell changed or not.
  MSG relay{m_hWnd, message, wparam, lparam, 0, {}};
  ::SendMessageA(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
}

// The tip's text is the cell's, up to 80 characters.
bool CXListCtrl::OnToolTipText(NMHDR* note) {
  if (note->hwndFrom != m_toolTip || note->idFrom == 0) return false;
  // Undoes the packing of OnToolHitTest: 3003 less 1 is 3002, which gives row 3 and column 2.
  const int id = static_cast<int>(note->idFrom) - 1;
  // szText has room for 80 characters including the closing zero, so at most 79 are taken. A cell
  // deleted meanwhile gives an empty text.
  const std::string text = GetItemToolTipText(id / 1000, id % 1000).substr(0, 79);
  if (note->code == TTN_NEEDTEXTA) {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(note);
    std::snprintf(info->szText, sizeof info->szText, "%s", text.c_str());
    info->lpszText = info->szText;
  } else {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(note);
    const std::u16string wide = platform::Cp1252ToUtf16(text);
    const size_t n = std::min<size_t>(wide.size(), 79);
    std::copy_n(wide.begin(), n, info->szText);
    info->szText[n] = 0;
    info->lpszText = info->szText;
  }
  return true;
}

// --- Messages ---------------------------------------------------------------------------------

void CXListCtrl::AttachHeader() {
  if (m_header.m_hWnd != nullptr || m_hWnd == nullptr) return;
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  if (header != nullptr) m_header.SubclassWindow(header);
}

void CXListCtrl::PreSubclassWindow() {
  CListCtrl::PreSubclassWindow();
  AttachHeader();
}

// The framework offers the list its own notices here before the parent handles them. TRUE ends the
// matter; FALSE lets the parent hear the notice too.
BOOL CXListCtrl::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message != WM_NOTIFY) return CListCtrl::OnChildNotify(message, wparam, lparam, result);
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  switch (header->code) {
    case NM_CUSTOMDRAW: {
      const LRESULT answer = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
      if (result != nullptr) *result = answer;
      return TRUE;
    }
    case NM_CLICK:
      // The click has been taken: a pressed drop-down button comes up (the parent hears it too).
      if (m_comboButtonDown) ReleaseComboButton();
      return FALSE;
    case LVN_COLUMNCLICK:
      OnColumnClick(reinterpret_cast<NMLISTVIEW*>(lparam)->iSubItem);
      return FALSE;
    case LVN_DELETEITEM: {
      // The row goes: so do its records. The pointer is cleared for the parent's sake.
      auto* note = reinterpret_cast<NMLISTVIEW*>(lparam);
      // The drop-down goes before the records, because closing it still looks up the cell's record
      // to lift the button.
      if (note->iItem == m_comboRow) DestroyDropDown();
      delete reinterpret_cast<Records*>(note->lParam);
      note->lParam = 0;
      return FALSE;
    }
    case LVN_DELETEALLITEMS:
      // Answering 0 asks for LVN_DELETEITEM row by row, which frees each row's records.
      if (result != nullptr) *result = 0;
      return TRUE;
    default:
      return CListCtrl::OnChildNotify(message, wparam, lparam, result);
  }
}

LRESULT CXListCtrl::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // The range test comes first so that ordinary messages don't cost a string registration for each
  // comparison.
  if (message >= 0xC000 && OnComboListMessage(message)) return 0;
  switch (message) {
    case WM_CREATE: {
      // The base goes first, so that the list has been set up before its header is asked for.
      const LRESULT done = CListCtrl::WindowProc(message, wparam, lparam);
      AttachHeader();
      return done;
    }
    case WM_LBUTTONDOWN: {
      RelayToolTip(message, wparam, lparam);
      const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (OnLButtonDown(point)) return 0;
      const LRESULT done = CListCtrl::WindowProc(message, wparam, lparam);
      // Opened only now, after the list has handled the click and selected the row. That handling
      // notifies the parent, which may have destroyed the list, hence the window test.
      if (m_openPending && ::IsWindow(m_hWnd)) {
        m_openPending = false;
        OpenDropDown();
      }
      return done;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSELEAVE:
      RelayToolTip(message, wparam, lparam);
      break;
    case WM_NOTIFY:
      if (auto* note = reinterpret_cast<NMHDR*>(lparam);
          note != nullptr && (note->code == TTN_NEEDTEXTA || note->code == TTN_NEEDTEXTW) &&
          OnToolTipText(note))
        return 0;
      break;
    case WM_TIMER:
      // Only the timers 1 to 4 are ours; other numbers go on to the base class.
      if (wparam >= 1 && wparam <= 4) {
        OnTimer(wparam);
        return 0;
      }
      break;
    case WM_PAINT: {
      const LRESULT done = CListCtrl::WindowProc(message, wparam, lparam);
      OnPaintEmpty();
      return done;
    }
    case WM_SYSCOLORCHANGE:
      ReadColours();
      break;
    case WM_DESTROY:
      // The order matters: closing the drop-down and lifting its button still use the records, so
      // these are freed last, yet before the base class sees the message, while the rows can still
      // be read.
      DestroyDropDown();
      if (m_toolTip != nullptr) {
        ::DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
        m_toolId = -1;
      }
      FreeAllRecords();
      break;
    default:
      break;
  }
  return CListCtrl::WindowProc(message, wparam, lparam);
}
