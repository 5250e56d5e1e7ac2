// The about box: product, version, home and help links. Laid out by "about.cfg".
#pragma once

#include "common/krserver/ui/CLayoutDialog.h"

class CAboutDlg : public CLayoutDialog {
 public:
  explicit CAboutDlg(HWND parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  std::string TextAt(int position, Style* style) const override;
};
