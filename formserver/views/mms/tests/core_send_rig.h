// Test support: the client core's road out to a loopback messaging server. It starts the server
// with one account, lays out an install root (the registration stand-in, the country-code library
// and its data), seeds the core's settings under the test's own product key and keeps a window
// that collects the core's reply announcements (message 1547).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "platform/sync/time_counters.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace mms_test {

class CoreSendRig {
 public:
  static constexpr const char* kRoot = "Software\\Korvanta\\KrTest\\2.0";

  // Everything up, or a test failure; `install` is the install root to make.
  void Start(const platform::testing::ScopedSandbox& sandbox, const std::string& install,
             const std::string& countryCodesLibrary, const std::string& registerStandin,
             const std::string& dataSourceDir) {
    namespace fs = std::filesystem;
    data_ = sandbox.Path("server");
    fs::create_directories(data_);
    fs::create_directories(install);
    fs::copy_file(registerStandin, install + "/KrRegister.so");
    fs::copy_file(countryCodesLibrary, install + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      fs::copy_file(dataSourceDir + "/" + file, install + "/" + file);
    platform::testing::WriteFile(data_ + "/accounts.txt",
                                 "[account ACC1]\nauthid = key-1\nmsisdn = +4790000002\n"
                                 "balance = 50\ncapabilities = sms, mms\n");
    ASSERT_TRUE(
        server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox.Path("tls")}));
    setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
    using platform::testing::SetUserDword;
    using platform::testing::SetUserString;
    const std::string root = kRoot;
    SetUserString(root, "InstallRoot", install);
    SetUserString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(server_.port()));
    SetUserString(root + "\\Core", "DocRoot", "/");
    SetUserString(root + "\\Core", "DocName", "kr");
    SetUserDword(root + "\\Core", "UrlSecurity", 1);
    SetUserString(root + "\\Accounts", "SPID", "SP1");
    SetUserString(root + "\\Accounts\\ACC1", "AuthId", "key-1");
    WNDCLASSA wc{};
    wc.lpfnWndProc = ReplyWindowProc;
    wc.lpszClassName = "KrCoreSendRigWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KrCoreSendRigWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  // The window and the server go; the caller shuts the core down first.
  void Stop() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    server_.Stop();
  }

  // The GUID of the next announced reply of the type, pumping meanwhile; "" and a test failure
  // when none comes.
  std::string WaitFor(int type) {
    // A safety net against a hang, not a measure of speed.
    constexpr DWORD kGiveUpMs = 60000;
    const DWORD start = GetTickCount();
    for (;;) {
      auto& posted = Posted();
      for (std::size_t i = 0; i < posted.size(); ++i)
        if (posted[i].first == type) {
          std::string guid = posted[i].second;
          posted.erase(posted.begin() + static_cast<long>(i));
          return guid;
        }
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (GetTickCount() - start > kGiveUpMs) {
        ADD_FAILURE() << "no reply of type " << type;
        return "";
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    }
  }

  // Sends the MMS document through the core (started here with the rig's window) and returns
  // the copy the server stored; "" and a test failure when a step fails.
  std::string SendMmsAndReadStored(const std::string& document) {
    if (KrInitialize("KrTest", window_, nullptr) != 1) {
      ADD_FAILURE() << "KrInitialize: " << clientcore::caller::LastErrorText();
      return "";
    }
    char guid[40] = {};
    clientcore::KRSEND_MMS_MESSAGE m{};
    m.RecordSize = sizeof m;
    m.AccountID = "ACC1";
    m.ApplicationID = "test";
    m.Language = "en";
    m.IPAddress = "127.0.0.1";
    m.MMSDocument = document.c_str();
    m.GuidBuffer = guid;
    m.GuidBufferSize = sizeof guid;
    if (KrSendMMSMessage(&m) != 1) {
      ADD_FAILURE() << "KrSendMMSMessage: " << clientcore::caller::LastErrorText();
      return "";
    }
    const std::string sent = guid;
    EXPECT_EQ(WaitFor(clientcore::KrStatusSendMessageInfoId), sent);
    clientcore::caller::SendInfoReply reply(sent);
    if (reply.Fetch(KrGetStatusSendMessageInfo) != 1 || reply.record.IsError != 0) {
      ADD_FAILURE() << "send reply: " << reply.record.ErrorMessage;
      return "";
    }
    return platform::testing::ReadFile(
        data_ + "/mms/" + std::to_string(static_cast<long>(reply.record.MsgIdLow)) + ".mm7");
  }

  HWND window() const { return window_; }
  // The server's data folder (it stores the documents it received below it).
  const std::string& data() const { return data_; }

 private:
  static std::vector<std::pair<int, std::string>>& Posted() {
    static std::vector<std::pair<int, std::string>> posted;
    return posted;
  }
  static LRESULT ReplyWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == 1547) {
      const char* guid = reinterpret_cast<const char*>(lparam);
      Posted().emplace_back(static_cast<int>(wparam), guid ? guid : "");
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }

  msgserver::testing::ServerProcess server_;
  std::string data_;
  HWND window_ = nullptr;
};

}  // namespace mms_test
