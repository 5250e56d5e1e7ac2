#include "common/shared/controls/CCustomText.h"

#include "platform/framework/afx_gdi.h"

BEGIN_MESSAGE_MAP(CCustomText, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CCustomText::OnPaint() {
  CPaintDC dc(this);
  if (m_strText.IsEmpty()) return;

  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ old_font = font != nullptr ? dc.SelectObject(reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
  dc.SetBkMode(TRANSPARENT);

  const CSize extent = dc.GetTextExtent(m_strText);
  CRect parent_client(0, 0, 0, 0);
  if (HWND parent = ::GetParent(m_hWnd); parent != nullptr) ::GetClientRect(parent, &parent_client);
  SetWindowPos(nullptr, 0, 0, parent_client.Width() - 28, extent.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The band behind the caption and rule takes the colour the parent gives its labels, as a
  // plain label's does; left unpainted it would not match the dialog around it.
  CRect client;
  GetClientRect(&client);
  HBRUSH background = reinterpret_cast<HBRUSH>(
      ::SendMessageA(::GetParent(m_hWnd), WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
  if (background == nullptr) background = ::GetSysColorBrush(COLOR_BTNFACE);
  ::FillRect(dc.GetSafeHdc(), &client, background);

  dc.TextOut(0, 0, m_strText);

  CPen rule(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* old_pen = dc.SelectObject(&rule);
  dc.MoveTo(extent.cx + 5, extent.cy / 2);
  dc.LineTo(parent_client.Width() - 31, extent.cy / 2);
  dc.SelectObject(old_pen);
  if (old_font != nullptr) dc.SelectObject(old_font);
}
