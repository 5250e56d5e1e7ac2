/*
 * Shows the choices of a cell in a popup with a list box inside, and turns keys, clicks and loss
 * of focus into messages to the owner list. Input arrives in the inner list box's window
 * procedure, which passes it to the popup; Tell then sends the matching message to the owner.
 * Create must succeed before ShowAndSize, which sets the focus, fits the height and starts the
 * timer that follows the pointer. The m_closing flag silences the focus report while the popup is
 * being taken down.
 */
#include "common/shared/xlist/CellComboList.h"

#include <algorithm>

#include "common/shared/xlist/XListCtrl.h"
#include "platform/controls/control_types.h"
#include "platform/controls/rect.h"

CCellComboList::CCellComboList(CXListCtrl* owner) : m_owner(owner) {}

CCellComboList::~CCellComboList() {
  // Set before the window goes, since destroying it takes the focus from the list and would
  // otherwise be reported as a cancel.
  m_closing = true;
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CCellComboList::Create(const RECT& screen, HFONT font) {
  LPCTSTR window_class =
      AfxRegisterWndClass(CS_SAVEBITS | CS_CLASSDC, ::LoadCursorA(nullptr, IDC_ARROW));
  if (!CreateEx(0, window_class, "", WS_POPUP | WS_VISIBLE | WS_BORDER, screen.left, screen.top,
                screen.right - screen.left, screen.bottom - screen.top,
                m_owner != nullptr ? m_owner->m_hWnd : nullptr, nullptr))
    return FALSE;
  RECT client{};
  GetClientRect(&client);
  // On failure here the popup window already exists; the destructor destroys it.
  if (!m_list.Create(WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, client, this, 1)) return FALSE;
  if (font != nullptr) m_list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return TRUE;
}

std::string CCellComboList::GetSelectedText() const {
  const int selected = m_list.GetCurSel();
  if (selected < 0) return {};
  CString text;
  m_list.GetText(selected, text);
  return text.GetString();
}

void CCellComboList::ShowAndSize() {
  // Without a window the first-show flag stays set, so a call after Create still does the work.
  if (!m_firstShow || m_hWnd == nullptr) return;
  m_firstShow = false;
  m_list.SetFocus();
  RECT window{};
  GetWindowRect(&window);
  // At least 1, because the height is a divisor below and the list box returns a negative value on
  // error.
  const int row = std::max(1, m_list.GetItemHeight(0));
  // Whole rows only: the border and the list's inset take the 4 pixels.
  const int rows = std::max(1, static_cast<int>(window.bottom - window.top - 4) / row);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, rows * row + 4,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(&client);
  ::InflateRect(&client, -1, -1);
  m_list.MoveWindow(client);
  // Leaves one row visible above the selection; with nothing selected the result is clamped to row
  // 0.
  m_list.SetTopIndex(std::max(0, m_list.GetCurSel() - 1));
  SetTimer(1, 80);
}

// SendMessage is synchronous: the owner has handled the message by the time this returns.
void CCellComboList::Tell(UINT message) const {
  if (m_owner != nullptr && m_owner->m_hWnd != nullptr)
    ::SendMessageA(m_owner->m_hWnd, message, 0, 0);
}

// Enter and Esc end here; the moving keys also reach the list box, which moves the selection.
bool CCellComboList::OnListKey(UINT key) {
  switch (key) {
    case VK_RETURN:
      Tell(XComboListReturnMessage());
      return true;
    case VK_ESCAPE:
      Tell(XComboListEscapeMessage());
      return true;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_UP:
    case VK_DOWN:
      // Sent before the list box handles the key, so the selection is still the old one at this
      // moment.
      Tell(XComboListKeyDownMessage());
      return false;
    default:
      // Letters count as moving keys because a list box jumps to an item by its first letter.
      if (key >= 'A' && key <= 'Z') Tell(XComboListKeyDownMessage());
      return false;
  }
}

// The focus going anywhere outside the drop-down cancels it, as a click away closes a combo box.
void CCellComboList::OnListFocusLost(HWND next) {
  // A null next window, when the focus leaves for no window of this thread, also counts as going
  // outside.
  if (m_closing || next == m_hWnd || next == m_list.m_hWnd) return;
  Tell(XComboListEscapeMessage());
}

// The choice under the resting pointer becomes the selection.
void CCellComboList::TrackPointer() {
  POINT point{};
  ::GetCursorPos(&point);
  m_list.ScreenToClient(&point);
  const LRESULT hit = m_list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  const int index = LOWORD(hit);
  // The high word is 0 only when the point lies in the list's client area. The index check covers
  // an empty list, and skipping the current selection avoids a needless redraw on each tick.
  if (HIWORD(hit) == 0 && index < m_list.GetCount() && index != m_list.GetCurSel())
    m_list.SetCurSel(index);
}

LRESULT CCellComboList::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == 1) {
        TrackPointer();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:  // the frame around the list
      Tell(XComboListButtonUpMessage());
      return 0;
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its children, so the flag is set before the list box can
      // lose the focus.
      m_closing = true;
      KillTimer(1);
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

LRESULT CCellComboList::ChoiceList::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETDLGCODE:
      // Claims Enter, Esc and the arrows, which dialog key handling would otherwise take before
      // they arrive as WM_KEYDOWN.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (m_popup->OnListKey(static_cast<UINT>(wparam))) return 0;
      break;
    case WM_LBUTTONUP: {
      // The list box finishes the click first, so the selection is settled when the owner is told.
      const LRESULT done = CListBox::WindowProc(message, wparam, lparam);
      m_popup->Tell(XComboListButtonUpMessage());
      return done;
    }
    case WM_KILLFOCUS: {
      const LRESULT done = CListBox::WindowProc(message, wparam, lparam);
      m_popup->OnListFocusLost(reinterpret_cast<HWND>(wparam));
      return done;
    }
    default:
      break;
  }
  return CListBox::WindowProc(message, wparam, lparam);
}
