#include <algorithm>
#include <optional>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "platform/framework/afx_gdi.h"

BOOL CAutoCompleteList::Create(CAutoCompleteEdit* owner, CWnd* parent) {
  m_pOwner = owner;
  return CreateEx(0, WC_LISTBOXA, "",
                  WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT, 0, 0, 0, 0,
                  parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

void CAutoCompleteList::Show(const CStringArray& texts, CPoint point) {
  Fill(texts, point, false);
}

void CAutoCompleteList::ShowSorted(const CStringArray& texts, CPoint point) {
  Fill(texts, point, true);
}

void CAutoCompleteList::Fill(const CStringArray& texts, CPoint point, bool sorted) {
  ResetContent();
  int widest = 0;
  {
    // Widths are kept per text for the list's font: the same keywords are offered keystroke
    // after keystroke, and measuring is the dearest part of a keystroke.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    if (font != m_hWidthFont || m_widths.size() > kMaxCachedWidths) {
      m_widths.clear();
      m_hWidthFont = font;
    }
    std::optional<CClientDC> dc;
    HGDIOBJ old = nullptr;
    for (INT_PTR i = 0; i < texts.GetSize(); ++i) {
      if (sorted)
        InsertString(-1, texts[i]);
      else
        AddString(texts[i]);
      const std::string key(static_cast<LPCTSTR>(texts[i]));
      auto cached = m_widths.find(key);
      if (cached == m_widths.end()) {
        if (!dc) {
          dc.emplace(this);
          if (font != nullptr) old = dc->SelectObject(font);
        }
        cached = m_widths.emplace(key, static_cast<int>(dc->GetTextExtent(texts[i]).cx)).first;
      }
      widest = std::max(widest, cached->second);
    }
    if (dc && old != nullptr) dc->SelectObject(old);
  }
  int extra = 5;
  int rows = static_cast<int>(texts.GetSize());
  if (rows > 7) {
    extra = ::GetSystemMetrics(SM_CXVSCROLL) + 5;
    rows = 7;
  }
  CRect rect(point.x, point.y, point.x + extra + widest, point.y + rows * GetItemHeight(0) + 2);
  if (HWND parent = ::GetParent(m_hWnd); parent != nullptr) {
    CRect bounds;
    ::GetWindowRect(parent, &bounds);
    if (rect.right > bounds.right) rect.OffsetRect(bounds.right - rect.right, 0);
  }
  MoveWindow(rect);
  SetCurSel(0);
  SetWindowPos(nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool CAutoCompleteList::PassOn(const MSG& msg) {
  if (m_pOwner == nullptr || m_pOwner->m_hWnd == nullptr) return false;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_UP || msg.wParam == VK_DOWN)) return false;
  if (msg.message != WM_KEYDOWN && msg.message != WM_CHAR) return false;
  m_pOwner->SetFocus();
  m_pOwner->PostMessage(msg.message, msg.wParam, msg.lParam);
  return true;
}

BOOL CAutoCompleteList::PreTranslateMessage(MSG* msg) {
  return msg->hwnd == m_hWnd && PassOn(*msg);
}

LRESULT CAutoCompleteList::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_CHAR) {
    MSG msg{m_hWnd, message, wparam, lparam, 0, {0, 0}};
    if (PassOn(msg)) return 0;
  }
  if (message == WM_LBUTTONUP) {
    const LRESULT result = CListBox::WindowProc(message, wparam, lparam);
    // The row under the pointer is selected now: Enter in the field accepts it.
    if (m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr)
      m_pOwner->PostMessage(WM_KEYDOWN, VK_RETURN, 1);
    return result;
  }
  return CListBox::WindowProc(message, wparam, lparam);
}
