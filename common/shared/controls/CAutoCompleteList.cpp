#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "platform/base/codepage.h"
#include "platform/controls/list_box.h"
#include "platform/framework/afx_gdi.h"

BOOL CAutoCompleteList::Create(CAutoCompleteEdit* owner, CWnd* parent) {
  m_pOwner = owner;
  return CreateEx(
      0, WC_LISTBOXA, "",
      WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_NODATA, 0,
      0, 0, 0, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

void CAutoCompleteList::Show(const CStringArray& texts, CPoint point) {
  Fill(std::vector<CString>(texts.GetData(), texts.GetData() + texts.GetSize()), point, false);
}

void CAutoCompleteList::ShowSorted(std::vector<CString> texts, CPoint point) {
  Fill(std::move(texts), point, true);
}

// No narrower than the text: each character's own width, half a pixel for its rounding and an
// eighth of a pixel for kerning beyond any the font has, plus two pixels; a control character is
// measured always. (Characters are measured alone: a run of one character may kern or join.)
int CAutoCompleteList::WidthBound(const CString& text) const {
  const auto* c = reinterpret_cast<const unsigned char*>(static_cast<LPCTSTR>(text));
  const int n = text.GetLength();
  int eighths = 16 + 5 * n;
  for (int i = 0; i < n; ++i) {
    const int w = (*m_charWidths)[c[i]];
    if (w < 0) return INT_MAX / 2;
    eighths += 8 * w;
  }
  return (eighths + 7) / 8;
}

// Widths are kept per text for the list's font: the same keywords are offered keystroke after
// keystroke, and measuring is the dearest part of a keystroke. Only the widest row counts, so a
// row is looked at only when it could be wider than the widest known: its characters' widths
// added up, with room for rounding and kerning, bound it from above, and the rows are taken by
// that bound from the largest down until a bound is no more than the widest width found. Most
// rows then cost the sum of their characters' widths and nothing else.
int CAutoCompleteList::WidestRow() {
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
  if (font != m_hWidthFont || m_widths.size() > kMaxCachedWidths) {
    m_widths.clear();
    m_charWidths.reset();
    m_hWidthFont = font;
  }
  std::optional<CClientDC> dc;
  HGDIOBJ old = nullptr;
  auto measuring = [&]() -> CClientDC& {
    if (!dc) {
      dc.emplace(this);
      if (font != nullptr) old = dc->SelectObject(font);
    }
    return *dc;
  };
  if (!m_charWidths) {
    m_charWidths.emplace();
    for (int c = 0; c < 256; ++c) {
      const CString one(std::string(1, static_cast<char>(c)).c_str());
      (*m_charWidths)[static_cast<size_t>(c)] =
          c < 32 ? -1 : static_cast<int>(measuring().GetTextExtent(one).cx);
    }
  }
  std::vector<std::pair<int, const CString*>> bounds;
  bounds.reserve(m_rows.size());
  for (const CString& text : m_rows) bounds.emplace_back(WidthBound(text), &text);
  const auto smaller = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::make_heap(bounds.begin(), bounds.end(), smaller);
  int widest = 0;
  for (auto end = bounds.end(); end != bounds.begin() && bounds.front().first > widest; --end) {
    const CString& text = *bounds.front().second;
    std::pop_heap(bounds.begin(), end, smaller);
    const std::string_view key(static_cast<LPCTSTR>(text), static_cast<size_t>(text.GetLength()));
    auto known = m_widths.find(key);
    if (known == m_widths.end())
      known =
          m_widths.emplace(std::string(key), static_cast<int>(measuring().GetTextExtent(text).cx))
              .first;
    widest = std::max(widest, known->second);
  }
  if (dc && old != nullptr) dc->SelectObject(old);
  return widest;
}

void CAutoCompleteList::Fill(std::vector<CString> texts, CPoint point, bool sorted) {
  m_rows = std::move(texts);
  if (!sorted) {
    // The order a sorting list box gives: the platform's text order, a row after its equals.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const CString& a, const CString& b) {
      return platform::CompareTextNoCase1252(static_cast<LPCTSTR>(a), static_cast<LPCTSTR>(b)) < 0;
    });
  }
  SendMessage(LB_SETCOUNT, m_rows.size());
  const int widest = WidestRow();
  int extra = 5;
  int rows = static_cast<int>(m_rows.size());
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

void CAutoCompleteList::DrawRow(const DRAWITEMSTRUCT& draw) const {
  if (draw.itemID >= m_rows.size()) return;
  HDC dc = draw.hDC;
  const int saved = ::SaveDC(dc);
  RECT row = draw.rcItem;
  if (draw.itemState & ODS_SELECTED) {
    ::FillRect(dc, &row, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else if (draw.itemState & ODS_DISABLED) {
    ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  }
  ::SetBkMode(dc, TRANSPARENT);
  const CString& text = m_rows[draw.itemID];
  RECT margin = row;
  margin.left += 2;
  ::DrawTextA(dc, text, text.GetLength(), &margin,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
  if (draw.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &row);
  ::RestoreDC(dc, saved);
}

BOOL CAutoCompleteList::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message != WM_DRAWITEM || lparam == 0)
    return CListBox::OnChildNotify(message, wparam, lparam, result);
  DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

LRESULT CAutoCompleteList::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // The rows' texts are ours: the list box keeps only their count.
  if (message == LB_GETTEXTLEN || message == LB_GETTEXT) {
    if (wparam >= m_rows.size()) return LB_ERR;
    const CString& text = m_rows[wparam];
    if (message == LB_GETTEXT && lparam != 0)
      std::memcpy(reinterpret_cast<char*>(lparam), static_cast<LPCTSTR>(text),
                  static_cast<size_t>(text.GetLength()) + 1);
    return text.GetLength();
  }
  if (message == LB_RESETCONTENT) m_rows.clear();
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
