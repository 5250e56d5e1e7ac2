// CRichEditCtrlEx: the rich edit under the composer's recipient fields. At subclassing it drops
// the control's own borders (it paints a flat one-pixel frame instead), measures the height of
// one line of text, pulls the formatting rectangle 2 pixels in from every side and asks for the
// control's resize requests (EN_REQUESTRESIZE), so the composer can grow the field with its
// text. Lives on the window thread of its dialog, like the window it subclasses.
#pragma once

#include "platform/framework/afx_controls.h"

class CRichEditCtrlEx : public CRichEditCtrl {
 public:
  CRichEditCtrlEx() = default;
  ~CRichEditCtrlEx() override = default;

  // The height of "A" in the control's context at subclassing; 0 before.
  int GetLineHeight() const { return m_nLineHeight; }

 protected:
  void PreSubclassWindow() override;
  void OnPaint();

  int m_nLineHeight = 0;

  DECLARE_MESSAGE_MAP()
};
