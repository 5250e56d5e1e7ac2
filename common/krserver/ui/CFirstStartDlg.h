// The welcome dialog before the first registration: Next (IDOK) goes on to register, Cancel does
// not. Laid out by "firststart.cfg".
#pragma once

#include "common/krserver/ui/CLayoutDialog.h"

class CFirstStartDlg : public CLayoutDialog {
 public:
  explicit CFirstStartDlg(HWND parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  std::string TextAt(int position, Style* style) const override;
};
