// CDlgMessageStatus: the form server's Delivery Status. One row per recipient of the message's
// "to" list: the number and its status text, or, without one, "Scheduled" while the send time
// lies ahead, "Awaiting internet connection..." for a pending message without a connection,
// else "Not available". The message is shown as it was built from the item when the command was
// chosen; nothing refreshes it. Return does nothing, Close and Escape end it; F1 opens the
// page's online help. Resizable: the list fills the dialog above the Close button.
//
// Lives on the opener's stack for one RunModal on the user-interface thread.
#pragma once

#include "formserver/dialogs/KrDialogSupport.h"
#include "platform/framework/afx_controls.h"

class CKrMessage;

class CDlgMessageStatus : public CKrFormDialog {
 public:
  explicit CDlgMessageStatus(CWnd* parent = nullptr);

  // Shows the message (the caller keeps it alive until this returns), owned by the parent's
  // window when one is given; IDCANCEL after Close or Escape.
  virtual INT_PTR RunModal(CKrMessage* message, CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ArrangeControls();
  void FillStatusList();

  CKrMessage* m_pMessage = nullptr;
  CListCtrl m_listStatus;
  bool m_bConnected = false;
};
