// The engine's options: a property sheet with one object of every options page, built for one of
// three modes before it runs. Mode 1 is the options sheet, mode 2 the e-mail notification page
// alone, mode 3 a message's delivery status instead of a sheet.
//
// Which pages mode 1 shows is read from the settings alone, so the sheet builds whether or not the
// engine is initialised; a page that needs an engine object fetches it at each use.
//
// Lives on the stack of one call on the engine's main thread: constructed, DoModal once,
// destroyed.
#pragma once

#include <functional>
#include <string>

#include "common/krserver/ui/options/CProp_Account.h"
#include "common/krserver/ui/options/CProp_AddressBook.h"
#include "common/krserver/ui/options/CProp_Alerts.h"
#include "common/krserver/ui/options/CProp_Debug.h"
#include "common/krserver/ui/options/CProp_General.h"
#include "common/krserver/ui/options/CProp_MMS.h"
#include "common/krserver/ui/options/CProp_SMS.h"
#include "platform/framework/afx_sheet.h"

class COptionsSheet : public CPropertySheet {
 public:
  COptionsSheet(UINT caption_id, CWnd* parent = nullptr, UINT select_page = 0);
  COptionsSheet(LPCTSTR caption, CWnd* parent = nullptr, UINT select_page = 0);

 protected:
  // Icons from the installation folder and the button texts of the text table.
  BOOL OnInitDialog() override;

 private:
  HICON m_bigIcon = nullptr;
  HICON m_smallIcon = nullptr;

 public:
  ~COptionsSheet() override;
};

inline constexpr int kOptionsSheetMode = 1;
inline constexpr int kOptionsNotificationMode = 2;
inline constexpr int kOptionsDeliveryStatusMode = 3;

class COptionsWnd {
 public:
  COptionsWnd();
  explicit COptionsWnd(HWND parent);
  ~COptionsWnd() = default;
  COptionsWnd(const COptionsWnd&) = delete;
  COptionsWnd& operator=(const COptionsWnd&) = delete;

  // Builds the sheet for the mode and runs it: IDOK or IDCANCEL, -1 when it was not shown (an
  // unknown mode, mode 3, a failure while building). `parent` is not used: the sheet's parent was
  // given at construction.
  int DoModal(HWND parent, int mode, const std::string* argument);
  // The caption and pages of a mode: S_OK; E_INVALIDARG for an unknown mode.
  HRESULT Construct(int mode, const std::string* argument);

  // Where the pages find the engine's message cache, asked at each use (none: an engine not yet
  // or no longer initialised).
  void SetCacheSource(std::function<CMsgCache*()> source) { m_debug.SetCacheSource(source); }
  // Where the pages find the engine's core, likewise.
  void SetCoreSource(std::function<CMgmtCore*()> source) {
    m_core = source;
    m_account.SetCoreSource(std::move(source));
  }

  COptionsSheet& Sheet() { return m_sheet; }
  CProp_SMS& Sms() { return m_sms; }
  CProp_Account& Account() { return m_account; }
  const std::string& Title() const { return m_title; }

 private:
  // Mode 3: the delivery status of the message in `argument` (its XML); E_FAIL in every case.
  HRESULT ShowDeliveryStatus(const std::string* argument);

  std::function<CMgmtCore*()> m_core;

  int m_reserved1 = 0;
  int m_reserved2 = 0;
  COptionsSheet m_sheet;
  std::string m_title;
  CProp_General m_general;
  CProp_Account m_account;
  CProp_SMS m_sms;
  CProp_MMS m_mms;
  CProp_AddressBook m_addressBook;
  CProp_Debug m_debug;
  CProp_Alerts m_alerts;
};
