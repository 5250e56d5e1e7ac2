// The options sheet's Addressbook page: which viewer the composers open for picking recipients
// (Outlook's own dialog, or the extended viewer). A change takes effect after Outlook restarts,
// which a box says once.
#pragma once

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CProp_AddressBook : public COptionsPage {
 public:
  CProp_AddressBook();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnViewerChanged();
  void Store();

  CLabelStatic m_heading;
  CLabelStatic m_viewerLabel;
  // The value the list showed (1 or 2): what Apply compares with, so an unchanged page writes
  // nothing even when the stored value is one the list can't show.
  DWORD m_shown = 1;
};
