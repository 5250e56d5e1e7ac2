// The section heading of the option pages and the e-mail notification dialog: a text, optionally
// followed by a thin line to the right edge of the page. The owner subclasses a static control of
// its template and sets the text; the control sizes itself to what it draws at every paint (with
// the line: the parent's width less 28 pixels), so a template need not know the text's length.
//
// Lives on the thread of its dialog.
#pragma once

#include <string>

#include "platform/framework/afx_controls.h"

class CLabelStatic : public CStatic {
 public:
  CLabelStatic() = default;
  ~CLabelStatic() override = default;

  // Shown at the next paint of the control.
  void SetText(const std::string& text, int line);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnPaint();

  std::string m_text;
  int m_line = 0;
};
