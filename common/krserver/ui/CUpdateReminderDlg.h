// Offers the download page of a newer client: the server's message, "Yes" (IDOK) and "No"
// (IDCANCEL), and "Do not show me again". The owner sets the message and the box's state first and
// reads the state afterwards; it is taken from the box on Yes and No alike.
//
// Runs modally on the thread that opens it (the GUI window's thread or the engine's main thread).
#pragma once

#include <atomic>
#include <string>

#include "platform/framework/afx_dialog.h"

class CUpdateReminderDlg : public CDialog {
 public:
  explicit CUpdateReminderDlg(CWnd* parent = nullptr);

  std::string m_message;
  bool m_dontShow = false;

  // While the dialog is open its window is published here, so a stopping owner on another thread
  // can close it; a set `closing` flag ends the dialog as soon as it opens.
  void PublishTo(std::atomic<HWND>* slot, const std::atomic<bool>* closing) {
    m_slot = slot;
    m_closing = closing;
  }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  void TakeCheckBox();
  std::atomic<HWND>* m_slot = nullptr;
  const std::atomic<bool>* m_closing = nullptr;
};
