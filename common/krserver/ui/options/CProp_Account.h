// The options sheet's Account page: the default originator of outgoing SMS, the account
// registration button, the prepaid balance with its low-balance alert and refill link, and the
// reply e-mail address (a change goes to the server at Apply; the settings learn it from the next
// account status).
//
// The engine's core is fetched at each use: without one (an engine not initialised, or gone
// while the sheet was open) the registration and change buttons are disabled and a new address
// is refused at Apply.
#pragma once

#include <functional>
#include <string>

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CMgmtCore;

// The reply address's form: something before the first at sign, and after it a "." with
// something before and after it.
bool IsReplyEmailFormatValid(const std::string& address);

class CProp_Account : public COptionsPage {
 public:
  CProp_Account();
  ~CProp_Account() override;

  void SetCoreSource(std::function<CMgmtCore*()> source) { m_core = std::move(source); }

  int m_threshold = 5;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  CMgmtCore* Core() const { return m_core ? m_core() : nullptr; }
  void Load();
  void ShowTexts();
  void OnChanged();
  void OnAlertClicked();
  void OnThresholdChanged();
  void OnRegister();
  void OnChangeEmail();
  void OnRefill();
  void Show(int id, bool shown);

  std::function<CMgmtCore*()> m_core;
  HBRUSH m_faceBrush = nullptr;
  CLabelStatic m_generalLabel;
  CLabelStatic m_prepaidLabel;
  CLabelStatic m_replyLabel;
  std::string m_replyEmail;
  bool m_replyEmailChanged = false;
  bool m_prepaid = false;
  bool m_loading = false;
};
