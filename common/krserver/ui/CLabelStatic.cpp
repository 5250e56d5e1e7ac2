#include "common/krserver/ui/CLabelStatic.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/window.h"

void CLabelStatic::SetText(const std::string& text, int line) {
  m_text = text;
  m_line = line;
}

LRESULT CLabelStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    OnPaint();
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    // The page's own background, as the parent colours its statics: a label sits on a page.
    HDC dc = reinterpret_cast<HDC>(wParam);
    HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageA(
        ::GetParent(m_hWnd), WM_CTLCOLORSTATIC, wParam, reinterpret_cast<LPARAM>(m_hWnd)));
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    FillRect(dc, &r, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  return CStatic::WindowProc(message, wParam, lParam);
}

void CLabelStatic::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (dc == nullptr) return;
  HGDIOBJ oldFont = nullptr;
  if (HFONT font = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)))
    oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  if (!m_text.empty()) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, m_text.c_str(), static_cast<int>(m_text.size()), &extent);
    int width = extent.cx;
    int pageWidth = 0;
    if (m_line != 0) {
      RECT page{};
      ::GetClientRect(::GetParent(m_hWnd), &page);
      pageWidth = page.right - page.left;
      // A parent narrower than the margins leaves no room rather than a negative width.
      width = std::max(0, pageWidth - 28);
    }
    // Resizing invalidates the control; doing it only on a change keeps it from painting forever.
    RECT now{};
    ::GetClientRect(m_hWnd, &now);
    if (now.right - now.left != width || now.bottom - now.top != extent.cy)
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, extent.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    TextOutA(dc, 0, 0, m_text.c_str(), static_cast<int>(m_text.size()));
    if (m_line != 0) {
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      MoveToEx(dc, extent.cx + 5, extent.cy / 2, nullptr);
      LineTo(dc, pageWidth - 31, extent.cy / 2);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(m_hWnd, &ps);
}
