#include "common/shared/xlist/XListCtrl.h"

#include <algorithm>

#include "common/shared/branding/CBranding.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/print_dc.h"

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

void RegisterXListMessages() {
  XListCheckboxClickedMessage();
  XListComboSelectionMessage();
  XComboListReturnMessage();
  XComboListEscapeMessage();
  XComboListKeyDownMessage();
  XComboListButtonUpMessage();
}

// --- CMemDC ----------------------------------------------------------------------------------

CMemDC::CMemDC(CDC* target) : m_target(target) {
  m_offScreen = target->GetDeviceCaps(TECHNOLOGY) != DT_RASPRINTER;
  ::GetClipBox(target->GetSafeHdc(), &m_clip);
  if (m_offScreen && CreateCompatibleDC(target) &&
      m_bitmap.CreateCompatibleBitmap(target, m_clip.Width(), m_clip.Height())) {
    m_oldBitmap = SelectObject(static_cast<HGDIOBJ>(m_bitmap.GetSafeHandle()));
    ::SetWindowOrgEx(GetSafeHdc(), m_clip.left, m_clip.top, nullptr);
  } else {
    if (GetSafeHdc() != nullptr) DeleteDC();
    m_offScreen = false;
    Attach(target->GetSafeHdc());
  }
}

CMemDC::~CMemDC() {
  if (m_offScreen) {
    m_target->BitBlt(m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height(), this, m_clip.left,
                     m_clip.top, SRCCOPY);
    SelectObject(m_oldBitmap);
    DeleteDC();
  } else {
    Detach();
  }
}

// --- CXHeaderCtrl ----------------------------------------------------------------------------

CXHeaderCtrl::CXHeaderCtrl() = default;

void CXHeaderCtrl::SetImageList(HIMAGELIST images) {
  m_imageWidth = m_imageHeight = 0;
  if (images != nullptr) ImageList_GetIconSize(images, &m_imageWidth, &m_imageHeight);
  if (m_hWnd != nullptr) SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
}

// --- CXListCtrl ------------------------------------------------------------------------------

CXListCtrl::CXListCtrl() {
  m_emptyText = GetBranding().GetText("AddressBook.txtNoItems2Show",
                                      "There are no items to show in this view");
  ReadColours();
}

CXListCtrl::~CXListCtrl() = default;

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

CXListCtrl::Records* CXListCtrl::RowRecords(int row) const {
  if (m_hWnd == nullptr || row < 0 || row >= GetItemCount()) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<Records*>(item.lParam);
}

XListCellRecord* CXListCtrl::Cell(int row, int column) const {
  Records* records = RowRecords(row);
  if (records == nullptr || column < 0 || column >= static_cast<int>(records->size()))
    return nullptr;
  return &(*records)[static_cast<size_t>(column)];
}

int CXListCtrl::GetColumns() const {
  CWnd* header = GetHeaderCtrl();
  return header != nullptr && header->m_hWnd != nullptr
             ? static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT))
             : 0;
}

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
  if (made < 0) delete records;
  return made;
}

int CXListCtrl::InsertItem(int row, LPCTSTR text, int image) {
  const int made = InsertItem(row, text, m_windowText, m_window);
  if (made >= 0) SetItemImage(made, 0, image);
  return made;
}

void CXListCtrl::RedrawCell(int row, int column) {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)))
    ::InvalidateRect(m_hWnd, &rect, FALSE);
  else
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CXListCtrl::SetItemText(int row, int column, LPCTSTR text) {
  if (Cell(row, column) == nullptr) return FALSE;
  const BOOL done = CListCtrl::SetItemText(row, column, text != nullptr ? text : "");
  RedrawCell(row, column);
  return done;
}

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
  cell->check = std::clamp(state, -1, 1);
  RedrawCell(row, column);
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

BOOL CXListCtrl::SetItemData(int row, DWORD value) {
  XListCellRecord* cell = Cell(row, 0);
  if (cell == nullptr) return FALSE;
  cell->item_data = value;
  return TRUE;
}

DWORD CXListCtrl::GetItemData(int row) const {
  const XListCellRecord* cell = Cell(row, 0);
  return cell != nullptr ? cell->item_data : 0;
}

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
    checked += cell != nullptr && cell->check == 1;
  }
  return checked;
}

// A column whose header carries a check image shows checked once every row is.
void CXListCtrl::UpdateHeaderCheck(int column) {
  if (GetHeaderCheckedState(column) <= 0) return;
  SetHeaderCheckedState(column, CountCheckedItems(column) == GetItemCount() ? 2 : 1);
}

void CXListCtrl::FreeAllRecords() {
  if (m_hWnd == nullptr) return;
  for (int row = 0, rows = GetItemCount(); row < rows; ++row) {
    delete RowRecords(row);
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = 0;
    SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

bool CXListCtrl::OnLButtonDown(POINT point) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem < 0) return false;
  const Records* records = RowRecords(hit.iItem);
  if (records == nullptr || records->empty() || !(*records)[0].enabled) return true;  // swallowed
  XListCellRecord* cell = Cell(hit.iItem, hit.iSubItem);
  if (cell != nullptr && (cell->check == 0 || cell->check == 1)) {
    cell->check = cell->check == 0 ? 1 : 0;
    RedrawCell(hit.iItem, hit.iSubItem);
    CWnd* target = GetParent();
    HWND to = target != nullptr ? target->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (to != nullptr)
      ::SendMessageA(to, XListCheckboxClickedMessage(), static_cast<WPARAM>(hit.iItem),
                     static_cast<LPARAM>(hit.iSubItem));
    if (::IsWindow(m_hWnd)) UpdateHeaderCheck(hit.iSubItem);
  }
  return false;
}

void CXListCtrl::OnColumnClick(int column) {
  const int state = GetHeaderCheckedState(column);
  if (state != 1 && state != 2) return;
  SetHeaderCheckedState(column, state == 1 ? 2 : 1);
  for (int row = 0, rows = GetItemCount(); row < rows; ++row) {
    XListCellRecord* cell = Cell(row, column);
    if (cell == nullptr || cell->check == -1) continue;
    cell->check = state == 1 ? 1 : 0;
    RedrawCell(row, column);
  }
}

void CXListCtrl::OnPaintEmpty() {
  if (GetItemCount() != 0) return;
  HDC dc = ::GetDC(m_hWnd);
  const int saved = ::SaveDC(dc);
  RECT rect{};
  ::GetWindowRect(m_hWnd, &rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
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
  GetDrawColours(row, column, text, background);
  draw->clrText = text;
  draw->clrTextBk = background;
  if (cell == nullptr) return CDRF_DODEFAULT;  // a row without records draws plainly
  RECT rect = draw->nmcd.rc;
  if (column == 0 && GetColumns() >= 2) {
    RECT next{};
    next.top = 1;
    next.left = LVIR_BOUNDS;
    if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&next)))
      rect.right = next.left;
  }
  HDC dc = draw->nmcd.hdc;
  if (cell->check != -1)
    DrawCheckbox(dc, row, column, rect, text, background, *cell);
  else
    DrawImage(dc, row, column, rect, text, background, *cell);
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
  if (label.empty()) return;
  LVCOLUMNA col{};
  col.mask = LVCF_FMT;
  SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
  const int justify = col.fmt & LVCFMT_JUSTIFYMASK;
  const UINT align = justify == LVCFMT_RIGHT    ? DT_RIGHT
                     : justify == LVCFMT_CENTER ? DT_CENTER
                                                : DT_LEFT;
  HFONT bold = nullptr;
  HGDIOBJ old_font = nullptr;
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
    HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    const COLORREF old_back = ImageList_SetBkColor(images, background);
    ImageList_Draw(images, cell.image, dc, rect.left + 6,
                   rect.top + (rect.bottom - rect.top - h) / 2, ILD_NORMAL);
    ImageList_SetBkColor(images, old_back);
    ::RestoreDC(dc, saved);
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
  const int side = std::max(4, static_cast<int>(rect.bottom - rect.top) - 1);
  RECT box{};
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
  after.left = box.right + 4;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  ::DrawTextA(dc, label.c_str(), -1, &after,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

BOOL CXListCtrl::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message != WM_NOTIFY) return CListCtrl::OnChildNotify(message, wparam, lparam, result);
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  switch (header->code) {
    case NM_CUSTOMDRAW: {
      const LRESULT answer = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
      if (result != nullptr) *result = answer;
      return TRUE;
    }
    case LVN_COLUMNCLICK:
      OnColumnClick(reinterpret_cast<NMLISTVIEW*>(lparam)->iSubItem);
      return FALSE;
    case LVN_DELETEITEM: {
      // The row goes: so do its records. The pointer is cleared for the parent's sake.
      auto* note = reinterpret_cast<NMLISTVIEW*>(lparam);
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
  switch (message) {
    case WM_LBUTTONDOWN: {
      const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (OnLButtonDown(point)) return 0;
      break;
    }
    case WM_PAINT: {
      const LRESULT done = CListCtrl::WindowProc(message, wparam, lparam);
      OnPaintEmpty();
      return done;
    }
    case WM_SYSCOLORCHANGE:
      ReadColours();
      break;
    case WM_DESTROY:
      FreeAllRecords();
      break;
    default:
      break;
  }
  return CListCtrl::WindowProc(message, wparam, lparam);
}
