// Test support of the composer views: a frame that is a KrComposerFrame and records what the
// view asks of it, a form object over the test profile's items, and dialog doubles that answer
// as a test says. Everything runs on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "addressbook/KrAddressBookLib.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_frame.h"
#include "platform/testing/sandbox.h"

namespace composer_test {

class CComposerTestFrame : public CFrameWnd, public KrComposerFrame {
 public:
  // As the composer frame does: the text table names the installation's product.
  CComposerTestFrame() { GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0"); }
  CKrDoc* document = nullptr;
  std::vector<std::string> calls;
  HRESULT address_book_result = E_FAIL;
  std::function<void(CRecipientList&, CRecipientList&, CRecipientList&)> on_address_book;

  CKrDoc* GetComposerDocument() override { return document; }
  // The address-book component the frame hands out (none: the frame has none).
  IUnknown* address_book = nullptr;

  HRESULT GetAddressBook(IUnknown** book) override {
    calls.push_back("GetAddressBook");
    *book = address_book;
    if (address_book == nullptr) return E_NOTIMPL;
    address_book->AddRef();
    return S_OK;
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
  // The rows written as the item's recipient table, "type name" each, per call.
  std::vector<std::vector<std::string>> written_rows;

  HRESULT ReplaceMessageRecipients(LPADRLIST list) override {
    std::vector<std::string> rows;
    for (ULONG i = 0; list != nullptr && i < list->cEntries; ++i) {
      const ADRENTRY& e = list->aEntries[i];
      std::string row;
      for (ULONG v = 0; v < e.cValues; ++v)
        if (e.rgPropVals[v].ulPropTag == PR_RECIPIENT_TYPE)
          row = std::to_string(e.rgPropVals[v].Value.l) + " " + row;
        else if (e.rgPropVals[v].ulPropTag == PR_DISPLAY_NAME)
          row += e.rgPropVals[v].Value.lpszA;
      rows.push_back(row);
    }
    written_rows.push_back(rows);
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
  // The check-names answer: a recipient (made for the typed name and its candidates, the view's
  // from here) for OK, null for Cancel.
  std::function<CRecipient*(const std::string&, CRecipientList&)> check_names;

  int RunCheckNames(CWnd*, KrFormObject*, const std::string& typed, CRecipientList& candidates,
                    CRecipient** chosen) override {
    shown.push_back("check names " + typed);
    *chosen = check_names ? check_names(typed, candidates) : nullptr;
    return *chosen != nullptr ? IDOK : IDCANCEL;
  }

 private:
  KrComposerDialogs* previous_ = nullptr;
};

// The address-book component as the views meet it: ResolveName answers the XML the test set for
// the name (MAPI_E_NOT_FOUND for any other); ShowAddressBook answers the three texts the test set.
// Lives on the test's stack; counting references changes nothing.
class AddressBookDouble final : public IKrAddressBook {
 public:
  std::map<std::string, std::string> hits;
  std::vector<std::string> asked;
  HRESULT show_result = MAPI_E_USER_CANCEL;
  std::string show_to, show_cc, show_bcc;
  std::vector<std::string> shown_with;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKrAddressBook) {
      *out = static_cast<IKrAddressBook*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Initialize(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Uninitialize() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ShowAddressBook(LONG flags, BSTR* to, BSTR* cc, BSTR* bcc) override {
    shown_with.push_back(std::to_string(flags));
    if (show_result != S_OK) return show_result;
    Replace(to, show_to);
    Replace(cc, show_cc);
    Replace(bcc, show_bcc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateCache() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResolveName(BSTR* names, BSTR* found) override {
    if (found == nullptr) return E_INVALIDARG;
    const std::string name = platform::com::AnsiFromBstr(*names);
    asked.push_back(name);
    auto it = hits.find(name);
    if (it == hits.end()) return MAPI_E_NOT_FOUND;
    *found = platform::com::BstrFromAnsi(it->second);
    return S_OK;
  }

 private:
  static void Replace(BSTR* text, const std::string& value) {
    if (text == nullptr) return;
    SysFreeString(*text);
    *text = platform::com::BstrFromAnsi(value);
  }
};

// A contact of the address book with the numbers of the given types.
inline CRecipient* Contact(const std::string& name, std::map<int, std::string> numbers,
                           int numberType = 0) {
  auto* r = new CRecipient(RecipientData{name, "00AB", "", "", "", "", ""});
  for (const auto& [type, number] : numbers) r->SetNumber(type, number);
  r->SetNumberType(numberType);
  r->SetObjectType(6);  // a mail user
  return r;
}

// Recipient-list XML as the address-book component answers it.
inline std::string Xml(std::vector<CRecipient*> recipients) {
  CRecipientList list;
  for (CRecipient* r : recipients) list.AddRecipient(r, FALSE);
  std::string xml;
  EXPECT_EQ(S_OK, list.GetXml(xml));
  return xml;
}

// A list as "name=number tType" items, with its one-off and unresolved marks.
inline std::string Describe(CRecipientList& list) {
  std::string out;
  for (int i = 0; i < list.GetCount(); ++i) {
    const CRecipient* r = list.GetRecipient(i);
    if (!out.empty()) out += " | ";
    out += r->GetDisplayName() + "=" + r->GetSelectedNumber() + " t" +
           std::to_string(r->GetRecipientType());
    if (r->IsOneOff()) out += " oneoff";
    if (r->IsUnresolved()) out += " unresolved";
  }
  return out;
}

// The controls a view's template needs, and an install root in the sandbox holding the shipped
// data files and the country-code library; answers the root's path.
inline std::string PrepareViewInstallRoot(const platform::testing::ScopedSandbox& sandbox,
                                          const std::string& countryCodesLibrary) {
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  platform::controls::RegisterRichEditClass();
  const std::string root = sandbox.Path("install");
  std::filesystem::create_directories(root);
  for (const auto& file :
       std::filesystem::directory_iterator(platform::testing::SourceDir() + "/data"))
    if (file.is_regular_file())
      std::filesystem::copy_file(file.path(), root + "/" + file.path().filename().string());
  std::filesystem::copy_file(countryCodesLibrary, root + "/KrCountryCodes.so");
  return root;
}

}  // namespace composer_test
