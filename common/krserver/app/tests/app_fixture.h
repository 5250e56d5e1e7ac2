// The engine's COM objects called in process against the real engine parts: the core fixture's
// sandbox, msgserver over HTTPS, the add-in window stand-in and the trace, with the engine's own
// GUI window and cache built by Initialize (the fixture's are stopped first).
#pragma once

#include <string>

#include "common/krserver/CCountryCodesLoader.h"
#include "common/krserver/app/CAppContext.h"
#include "common/krserver/app/CCKrApplication.h"
#include "common/krserver/app/EngineLifetime.h"
#include "common/krserver/core/tests/core_fixture.h"
#include "platform/com/oleauto.h"
#include "platform/framework/atl_base.h"

namespace apptest {

using platform::com::AnsiFromBstr;

// A BSTR owned for one call.
class Text {
 public:
  explicit Text(const std::string& text) : m_bstr(platform::com::BstrFromAnsi(text)) {}
  ~Text() { SysFreeString(m_bstr); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

// Takes a returned BSTR: its text, and frees it.
inline std::string Take(BSTR& bstr) {
  std::string text = AnsiFromBstr(bstr);
  SysFreeString(bstr);
  bstr = nullptr;
  return text;
}

template <class Base>
class AppTestT : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    // The engine builds its own.
    this->gui_.Stop();
    this->cache_.reset();
    ASSERT_EQ(CCKrApplication::_CreatorClass::CreateInstance(nullptr, IID_ICKrApplication,
                                                             reinterpret_cast<void**>(&app_)),
              S_OK);
  }
  void TearDown() override {
    if (app_ != nullptr) app_->Release();
    KrEngine::TearDown();
    Base::TearDown();
  }

  HRESULT Initialize(const std::string& name = "OutlookAddin") {
    Text root(""), app(name), version("4.6.0");
    return app_->Initialize(root, app, version);
  }
  static CMsgCache* Cache() { return CAppContext::Get().GetMsgCache(); }
  static CMgmtCore* Core() { return CAppContext::Get().GetCore(); }

  void RemoveInstallRoot() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KrEngine::kRegistryRoot, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, "InstallRoot");
    RegCloseKey(key);
  }
  void RestoreInstallRoot() {
    coretest::SetString(KrEngine::kRegistryRoot, "InstallRoot", this->install_);
  }

 public:
  // An envelope with the given identities and status.
  static std::string Envelope(const std::string& entryId, int status, int high = 0, int low = 0,
                              const std::string& text = "Hello from the engine",
                              const std::vector<std::string>& to = {"+4790000001"},
                              const std::string& guid = std::string()) {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText(text);
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(CKrMessage::kMessageTypeSms);
    for (const std::string& number : to)
      m.AddRecipient(new CMsgRecipient("Ann", number, number, 0, "", ""), 0);
    m.SetMsgId(high, low);
    if (!guid.empty()) m.SetGuid(guid);
    m.SetStatus(status, 1);
    return m.GetXmlText();
  }

 protected:
  // What the cache holds of a message (by entry id).
  coretest::Snapshot ReadEngine(const std::string& entryId) {
    this->cache_.release();
    this->cache_.reset(Cache());
    coretest::Snapshot s = this->Read(entryId);
    this->cache_.release();
    return s;
  }

  ICKrApplication* app_ = nullptr;
};

using AppTest = AppTestT<coretest::CoreTest>;
using PinnedAppTest = AppTestT<coretest::PinnedClockTest>;

}  // namespace apptest
