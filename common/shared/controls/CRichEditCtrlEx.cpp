#include "common/shared/controls/CRichEditCtrlEx.h"

#include "platform/controls/rect.h"
#include "platform/framework/afx_gdi.h"

BEGIN_MESSAGE_MAP(CRichEditCtrlEx, CRichEditCtrl)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CRichEditCtrlEx::PreSubclassWindow() {
  CRichEditCtrl::PreSubclassWindow();
  ModifyStyle(WS_BORDER, 0, SWP_FRAMECHANGED);
  ModifyStyleEx(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, 0, SWP_FRAMECHANGED);

  // The line height comes from a fresh context of the window, with whatever font that context
  // starts with, not the control's own font.
  if (HDC dc = ::GetDC(m_hWnd); dc != nullptr) {
    SIZE size{0, 0};
    if (::GetTextExtentPoint32A(dc, "A", 1, &size)) m_nLineHeight = size.cy;
    ::ReleaseDC(m_hWnd, dc);
  }

  RECT format{};
  SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  ::InflateRect(&format, -2, -2);
  SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));

  SetEventMask(GetEventMask() | ENM_REQUESTRESIZE);
}

void CRichEditCtrlEx::OnPaint() {
  Default();
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  CBrush frame;
  frame.CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
  dc.FrameRect(&client, &frame);
}
