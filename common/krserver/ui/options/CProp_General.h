// The options sheet's General page: the SMS reminder for appointments and the mobile number that
// notifications go to. The account's own number, when it has one, is the notification number and
// can't be edited.
#pragma once

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CProp_General : public COptionsPage {
 public:
  CProp_General();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  DECLARE_MESSAGE_MAP()

 private:
  void Layout();
  void Load();
  void OnReminderClicked();
  void OnNumberChanged();

  bool m_loading = false;

  CLabelStatic m_reminderLabel;
  CLabelStatic m_notificationsLabel;
  CLabelStatic m_numberLabel;
};
