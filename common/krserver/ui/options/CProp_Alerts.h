// The options sheet's Alerts page: one checked row per alert switch (which warnings and reminders
// the system shows).
//
// Apply writes only the rows the user changed: the update reminder's "Do not show me again" may
// have switched one off while the sheet was open, and rewriting the value read at open would undo
// that. With nothing stored there is nothing to merge into, and all six rows are written.
#pragma once

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"
#include "platform/framework/afx_controls.h"

class CProp_Alerts : public COptionsPage {
 public:
  static constexpr int kSwitches = 6;

  CProp_Alerts();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnItemChanged(NMHDR* header, LRESULT* result);
  bool RowChecked(int row) const;

  CLabelStatic m_heading;
  CListCtrl m_list;
  bool m_shown[kSwitches] = {};
  bool m_loading = false;
};
