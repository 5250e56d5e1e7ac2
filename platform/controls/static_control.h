// The "Static" class: left, centred and right texts (word wrap unless SS_LEFTNOWORDWRAP or
// SS_SIMPLE), SS_NOPREFIX, icons and bitmaps (STM_SETICON/STM_SETIMAGE), filled and framed
// rectangles, etched lines and frames, SS_SUNKEN. With SS_NOTIFY a click sends STN_CLICKED and
// a double click STN_DBLCLK. Asks the parent WM_CTLCOLORSTATIC; a NULL_BRUSH answer leaves what
// is behind the text.
#pragma once

#include "platform/controls/control_base.h"

namespace platform::controls {

class StaticControl final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  DWORD Type() const { return Style() & SS_TYPEMASK; }
  HANDLE SetImage(HANDLE image);
  void Paint(HDC hdc) override;
  void PaintText(HDC hdc, const RECT& client);
  void PaintImage(HDC hdc, const RECT& client);

  HANDLE image_ = nullptr;
};

}  // namespace platform::controls
