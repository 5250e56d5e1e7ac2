// The e-mail notification dialog: whether an SMS goes out on incoming e-mail (never, for all,
// for high-priority, or for e-mail from listed senders) and the list of those senders, picked
// from the MAPI address book. OK writes the sender file and the mode; Cancel changes nothing.
//
// The dialog logs on to the default MAPI profile when it opens and keeps the session until it is
// destroyed. Without a profile (or its default store) the sender controls stay disabled; the mode
// can still be changed and saved.
//
// Runs modally on the engine's main thread.
#pragma once

#include <string>

#include "common/krserver/ui/CEmailNotifStore.h"
#include "common/krserver/ui/CLabelStatic.h"
#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_dialog.h"
#include "platform/mapi/mapi_interfaces.h"

// The texts the dialog and the options page share: the heading (with its line) and the controls.
void SetNotificationTexts(CWnd& window, CLabelStatic& label);
// Shows the activation warning when confirming `mode` calls for it; true when it was shown.
bool WarnOfNotificationMode(HWND owner, DWORD mode);

class CEmailNotifDlg : public CDialog {
 public:
  explicit CEmailNotifDlg(CWnd* parent = nullptr);
  ~CEmailNotifDlg() override;
  CEmailNotifDlg(const CEmailNotifDlg&) = delete;
  CEmailNotifDlg& operator=(const CEmailNotifDlg&) = delete;

  // The dialog's title, by which an open one is found.
  static std::string Title();

  // Adds a mail user the address book returned: the SMTP address read from the entry (the
  // primary proxy address of an Exchange user), the next free id. False when nothing was added.
  bool AddContact(IMAPISession* session, IAddrBook* book, const std::string& name,
                  const std::string& email, const SBinary& entryId, const std::string& addrType);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  void EnableSenderControls(bool on);
  void OnModeClicked();
  void OnFromClicked();
  void OnSelectionChanged();
  void OnDelete();
  void OnAddNewSender();
  void OnBnClickedCmdsmsnotifproperties();
  // The session's address book, or none (the failure traced).
  IAddrBook* OpenAddressBook();
  DWORD CheckedMode() const;

  CEmailNotifStore m_store;
  CLabelStatic m_label;
  CListBox m_list;
  CMsgStoreWrapper m_stores;
  IMAPISession* m_session = nullptr;
  IMsgStore* m_defaultStore = nullptr;
  bool m_mapiInitialized = false;
  bool m_mapiAvailable = false;
};
