// The form server's process object in a sandbox, with the add-in's utility window up on its own
// thread, a country-code stand-in in the install root, and scripted message boxes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/frame/KrUtilityWin.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/interaction.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace fstest {

inline constexpr const char* kAddinKey = "Software\\Korvanta\\OutlookAddin\\2.0";

inline void SetText(const std::string& key, const char* name, const std::string& value) {
  platform::testing::SetUserString(key, name, value);
}

inline void SetDword(const std::string& key, const char* name, DWORD value) {
  platform::testing::SetUserDword(key, name, value);
}

// The install root with a country-code library in it, named by "InstallRoot".
inline std::string MakeInstallRoot(const platform::testing::ScopedSandbox& sandbox,
                                   const char* countryCodes) {
  const std::string install = sandbox.Path("install");
  std::filesystem::create_directories(install);
  std::filesystem::copy_file(countryCodes, install + "/KrCountryCodes.so",
                             std::filesystem::copy_options::overwrite_existing);
  SetText(kAddinKey, "InstallRoot", install);
  return install;
}

// A command-4 payload: three length-prefixed texts.
inline std::string StatusPayload(const std::string& id, const std::string& recipients,
                                 const std::string& statuses) {
  std::string out;
  for (const std::string* text : {&id, &recipients, &statuses}) {
    const uint32_t length = static_cast<uint32_t>(text->size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += *text;
  }
  return out;
}

// A form on the shell that records what the process asks of it; closing releases the
// reference the test gave it, as a closing form lets go of its frame and item.
class TestForm : public KrFormServer {
 public:
  struct Record {
    std::vector<std::string> updates;
    int closes = 0;
    int accountNotices = 0;
    bool destroyed = false;
  };
  TestForm(KrClassFactory* factory, Record* record, bool compose = true)
      : KrFormServer(factory), m_record(record), m_compose(compose) {}

  void UpdateStatusWindow(const char* id, const char* recipients, const char* statuses) override {
    m_record->updates.push_back(std::string(id) + "|" + recipients + "|" + statuses);
  }
  HRESULT CmdCloseEx(ULONG, bool) override {
    ++m_record->closes;
    if (onClose) onClose();
    if (m_held) {
      m_held = false;
      Release();
    }
    return S_OK;
  }
  bool WantsAccountChanges() const override { return m_compose; }
  void NotifyAccountChanges() override {
    ++m_record->accountNotices;
    if (onAccount) onAccount();
  }
  // The reference its close gives back.
  void Hold() { m_held = true; }

  std::function<void()> onClose;
  std::function<void()> onAccount;

 protected:
  ~TestForm() override { m_record->destroyed = true; }

 private:
  Record* m_record;
  bool m_compose;
  bool m_held = false;
};

// How a test builds a form for the factory; empty gives the product's own form.
using FormMaker = std::function<KrFormServer*(KrClassFactory* factory)>;

// The class object building its forms by the test's maker (read at each new form).
class TestClassFactory : public KrClassFactory {
 public:
  TestClassFactory(REFCLSID clsid, const FormMaker* maker)
      : KrClassFactory(clsid), m_maker(maker) {}

 protected:
  KrFormServer* MakeForm() override {
    return *m_maker ? (*m_maker)(this) : KrClassFactory::MakeForm();
  }

 private:
  const FormMaker* m_maker;
};

// The process object registering the test's class object.
class TestProcess : public KrFormServerProcess {
 public:
  TestProcess(EndHandler onEnd, const FormMaker* maker)
      : KrFormServerProcess(std::move(onEnd)), m_maker(maker) {}

 protected:
  KrClassFactory* MakeClassFactory() override {
    return new TestClassFactory(CLSID_KrFormServer, m_maker);
  }

 private:
  const FormMaker* m_maker;
};

class FormServerTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::mapi::ResetHooks();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    MakeInstallRoot(sandbox_, KR_COUNTRYCODES_STANDIN);
  }
  void TearDown() override {
    process_.reset();
    if (addin_) addin_->Stop();
    addin_.reset();
    CoUninitialize();
  }

  void StartAddin() {
    addin_ = std::make_unique<CAddinUtilityWindow>();
    ASSERT_EQ(addin_->Start(), S_OK);
    addinWindow_ = KrFormServerProcess::FindAddinWindow();
    ASSERT_NE(addinWindow_, nullptr);
  }

  // The process object built, its accelerators and its start; the add-in's window up first.
  bool Start(bool withAddin = true) {
    if (withAddin && !addin_) StartAddin();
    process_ = std::make_unique<TestProcess>([this] { ++ends_; }, &makeForm_);
    HACCEL table = nullptr;
    if (!process_->InitAccelerator(&table)) return false;
    return process_->Initialize();
  }

  HWND Utility() const {
    return process_->GetUtilityWindow() ? process_->GetUtilityWindow()->GetHwnd() : nullptr;
  }

  LRESULT Send(ULONG_PTR command, const void* data, DWORD size, WPARAM from) {
    COPYDATASTRUCT copy{};
    copy.dwData = command;
    copy.cbData = size;
    copy.lpData = const_cast<void*>(data);
    return SendMessageA(Utility(), WM_COPYDATA, from, reinterpret_cast<LPARAM>(&copy));
  }
  LRESULT SendFromAddin(ULONG_PTR command, const std::string& payload) {
    return Send(command, payload.data(), static_cast<DWORD>(payload.size()),
                reinterpret_cast<WPARAM>(addinWindow_));
  }

  // Runs what is posted to this thread until the queue is empty.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  // A test form made through the factory, held by the test until its close.
  TestForm* NewTestForm(TestForm::Record* record, bool compose = true) {
    makeForm_ = [&](KrClassFactory* factory) { return new TestForm(factory, record, compose); };
    KrFormServer* form = nullptr;
    EXPECT_EQ(process_->GetClassFactory()->NewObject(&form), S_OK);
    makeForm_ = nullptr;
    auto* test = static_cast<TestForm*>(form);
    test->Hold();
    return test;
  }

  std::string LogText() const {
    return platform::testing::ReadFile(process_ ? process_->GetLogPath() : std::string());
  }

  platform::ScriptedInteractions boxes_;
  std::unique_ptr<CAddinUtilityWindow> addin_;
  HWND addinWindow_ = nullptr;
  std::unique_ptr<KrFormServerProcess> process_;
  FormMaker makeForm_;  // forms of the test's own class; empty for the product's
  int ends_ = 0;
};

}  // namespace fstest
