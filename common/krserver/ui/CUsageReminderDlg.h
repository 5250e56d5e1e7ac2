// Reminds a user who has not sent anything for a while what the product does: texts painted on a
// white band, a link to the online help, and "Do not show me again", which OK stores into the
// usage-reminder switch. Buttons 6 and 7 exist in the template but stay hidden.
//
// Opened modally without a parent by the options object, on the engine's main thread.
#pragma once

#include <string>

#include "platform/framework/afx_dialog.h"

class CUsageReminderDlg : public CDialog {
 public:
  explicit CUsageReminderDlg(CWnd* parent = nullptr);
  ~CUsageReminderDlg() override;

  // The link's hot rectangle in client pixels; empty until the first paint.
  const RECT& GetLinkRect() const { return m_linkRect; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnPaint();
  // Alert switch 5 from the check box, then the end.
  void StoreAndEnd(int result);

  std::string m_linkTarget;
  RECT m_linkRect{};
  HICON m_icon = nullptr;
};
