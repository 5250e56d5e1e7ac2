// CCustomText: a section caption of the composer's dialogs: the caption in the control's font,
// then a one-pixel rule in the shadow colour from just after the text to near the parent's right
// edge. The control sizes itself to the parent's width at each paint. An empty caption paints
// nothing. Lives on its dialog's window thread.
#pragma once

#include "platform/framework/afx_controls.h"

class CCustomText : public CStatic {
 public:
  CCustomText() = default;
  ~CCustomText() override = default;

  // Replaces the caption; the owner repaints when it wants the change seen.
  void SetText(const CString& text) { m_strText = text; }
  const CString& GetText() const { return m_strText; }

 protected:
  void OnPaint();

  CString m_strText;

  DECLARE_MESSAGE_MAP()
};
