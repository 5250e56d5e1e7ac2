// Test support of the composer views: a frame that is a KrComposerFrame and records what the
// view asks of it, a form object over the test profile's items, and dialog doubles that answer
// as a test says. Everything runs on the test's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/tests/MapiTestSupport.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_frame.h"

namespace composer_test {

class CComposerTestFrame : public CFrameWnd, public KrComposerFrame {
 public:
  CKrDoc* document = nullptr;
  std::vector<std::string> calls;
  HRESULT address_book_result = E_FAIL;
  std::function<void(CRecipientList&, CRecipientList&, CRecipientList&)> on_address_book;

  CKrDoc* GetComposerDocument() override { return document; }
  HRESULT GetAddressBook(IUnknown** book) override {
    calls.push_back("GetAddressBook");
    *book = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ShowAddressBook(int kind, CRecipientList& to, CRecipientList& cc, CRecipientList& bcc,
                          HWND) override {
    calls.push_back("ShowAddressBook " + std::to_string(kind));
    if (on_address_book) on_address_book(to, cc, bcc);
    return address_book_result;
  }
  void LoadLocalizedMenu(int flag) override {
    calls.push_back("LoadLocalizedMenu " + std::to_string(flag));
  }
  void UpdateStatusBar(const std::string& c, const std::string& p, const std::string& b) override {
    calls.push_back("UpdateStatusBar " + c + "|" + p + "|" + b);
  }
  bool IsScheduled() const override { return scheduled_; }
  void SetScheduled(bool scheduled) override { scheduled_ = scheduled; }
  SYSTEMTIME GetSendTime() const override { return send_time_; }
  void SetSendTime(const SYSTEMTIME& time) override { send_time_ = time; }
  bool IsClosing() const override { return false; }

 private:
  bool scheduled_ = false;
  SYSTEMTIME send_time_{};
};

// The form object over one item of the test profile.
class FormObjectDouble : public KrFormObject {
 public:
  int form_type = kFormCompose;
  CComPtr<IMessage> item;
  IMAPISession* session = nullptr;
  bool site = true;

  void CmdCreateOneOff(const std::string&, const std::string&, ULONG* byteCount,
                       LPBYTE* entryId) override {
    *byteCount = 0;
    *entryId = nullptr;
  }
  int GetFormType() override { return form_type; }
  HRESULT GetCurrentMessageItem(LPMESSAGE* message) override {
    *message = item.p;
    if (item) item.p->AddRef();
    return item ? S_OK : E_FAIL;
  }
  LPADRLIST GetAdrList() override { return nullptr; }
  HRESULT GetDefaultMsgStore(LPMDB* store) override {
    *store = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OpenAddressBook(HWND, LPADRBOOK* book) override {
    return session ? session->OpenAddressBook(0, nullptr, 0, book) : E_FAIL;
  }
  LPMAPISESSION GetMAPISession() override { return session; }
  bool IsSitePresent() override { return site; }
  HRESULT CmdAddressDetails(ULONG, LPENTRYID, HWND) override { return E_NOTIMPL; }
  HRESULT ReplaceMessageRecipients(LPADRLIST list) override {
    if (list) FreePadrlist(list);
    return S_OK;
  }
};

// Dialogs that answer as the test says and record what they were shown.
class DialogDoubles : public KrComposerDialogs {
 public:
  int duration_answer = IDCANCEL;
  int duration_value = 0;
  int options_answer = IDCANCEL;
  int options_quality = 0;
  int options_class = 0;
  std::vector<std::string> shown;

  DialogDoubles() { previous_ = SetComposerDialogs(this); }
  ~DialogDoubles() override { SetComposerDialogs(previous_); }
  int RunDuration(CWnd*, int& seconds) override {
    shown.push_back("duration " + std::to_string(seconds));
    if (duration_answer == 1) seconds = duration_value;
    return duration_answer;
  }
  int RunMsgOptionsMMS(CWnd*, int& quality, int& sizeClass) override {
    shown.push_back("options " + std::to_string(quality) + " " + std::to_string(sizeClass));
    if (options_answer == 1) quality = options_quality, sizeClass = options_class;
    return options_answer;
  }
  int RunCheckNames(CWnd*, KrFormObject*, const std::string& typed, CRecipientList&,
                    CRecipient** chosen) override {
    shown.push_back("check names " + typed);
    *chosen = nullptr;
    return IDCANCEL;
  }

 private:
  KrComposerDialogs* previous_ = nullptr;
};

}  // namespace composer_test
