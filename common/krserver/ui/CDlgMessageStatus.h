// The engine's delivery-status dialog: one row per recipient of a message's "to" list with the
// latest status the engine knows. Read-only; it doesn't update itself while open. Enter does
// nothing; Close and Escape end it. Resizable: the list fills the dialog above the Close button.
//
// Runs modally on the thread that shows it (the engine's main thread).
#pragma once

#include "platform/framework/afx_dialog.h"

class CKrMessage;

class CDlgMessageStatus : public CDialog {
 public:
  explicit CDlgMessageStatus(CWnd* parent = nullptr);

  // Shows the message (kept alive by the caller until this returns) with the engine's Internet
  // state as last checked; the button that ended the dialog.
  int ShowStatus(const CKrMessage* message, bool online, HWND parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void Fill();

  const CKrMessage* m_message = nullptr;
  bool m_online = false;
};
