// DefWindowProcA's answer to WM_CTLCOLOR*: the classic colours on the control's DC and the
// system-colour brush of its background (edit boxes and lists on the window colour, scroll bars
// on theirs, everything else on the face colour).
#include "platform/base/system_colors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"
#include "platform/window/input.h"

namespace {

LRESULT ControlColor(UINT msg, WPARAM dc) {
  const int background = (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW
                         : msg == WM_CTLCOLORSCROLLBAR                         ? COLOR_SCROLLBAR
                                                                               : COLOR_3DFACE;
  HDC hdc = reinterpret_cast<HDC>(dc);
  SetTextColor(hdc, platform::gdi::SystemColor(COLOR_WINDOWTEXT));
  SetBkColor(hdc, platform::gdi::SystemColor(background));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

const bool g_installed = [] {
  platform::SetControlColorHandler(&ControlColor);
  return true;
}();

}  // namespace
