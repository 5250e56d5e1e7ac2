// The e-mail notification rules as an options page (the sheet's notification mode): the mode
// alone. The senders are shown read-only; they are edited in the notification dialog.
#pragma once

#include "common/krserver/ui/CEmailNotifStore.h"
#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"
#include "platform/framework/afx_controls.h"

class CProp_EmailNotification : public COptionsPage {
 public:
  CProp_EmailNotification();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnModeClicked();

  CLabelStatic m_label;
  CListBox m_list;
};
