// A built request on the whole road out: the client core sends it to the loopback messaging
// server, which stores the document it received; the stored document passes the checker.
#include <gtest/gtest.h>

#include <filesystem>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/mms_test_util.h"
#include "platform/registry/registry.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

constexpr const char* kRoot = "Software\\Korvanta\\KrTest\\2.0";
// A safety net against a hang, not a measure of speed.
constexpr DWORD kGiveUpMs = 60000;

std::vector<std::pair<int, std::string>> g_posted;

LRESULT ReplyWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == 1547) {
    const char* guid = reinterpret_cast<const char*>(lparam);
    g_posted.emplace_back(static_cast<int>(wparam), guid ? guid : "");
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void SetValue(const std::string& key, const char* name, const std::string* text, DWORD number) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  if (text)
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                   static_cast<DWORD>(text->size() + 1));
  else
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
}
void SetString(const std::string& key, const char* name, const std::string& value) {
  SetValue(key, name, &value, 0);
}

class MmsSendTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    data_ = sandbox_.Path("server");
    const std::string install = sandbox_.Path("install");
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(install);
    std::filesystem::copy_file(KR_REGISTER_STANDIN, install + "/KrRegister.so");
    std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install + "/" + file);
    platform::testing::WriteFile(data_ + "/accounts.txt",
                                 "[account ACC1]\nauthid = key-1\nmsisdn = +4790000002\n"
                                 "balance = 50\ncapabilities = sms, mms\n");
    ASSERT_TRUE(
        server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox_.Path("tls")}));
    setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
    const std::string root = kRoot;
    SetString(root, "InstallRoot", install);
    SetString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(server_.port()));
    SetString(root + "\\Core", "DocRoot", "/");
    SetString(root + "\\Core", "DocName", "kr");
    SetValue(root + "\\Core", "UrlSecurity", nullptr, 1);
    SetString(root + "\\Accounts", "SPID", "SP1");
    SetString(root + "\\Accounts\\ACC1", "AuthId", "key-1");
    WNDCLASSA wc{};
    wc.lpfnWndProc = ReplyWindowProc;
    wc.lpszClassName = "KrMmsSendTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KrMmsSendTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    KrStartShutdown();
    KrShutdown();
    if (window_) DestroyWindow(window_);
    server_.Stop();
  }
  std::string WaitFor(int type) {
    const DWORD start = GetTickCount();
    for (;;) {
      for (std::size_t i = 0; i < g_posted.size(); ++i)
        if (g_posted[i].first == type) {
          std::string guid = g_posted[i].second;
          g_posted.erase(g_posted.begin() + static_cast<long>(i));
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

  msgserver::testing::ServerProcess server_;
  std::string data_;
  HWND window_ = nullptr;
};

TEST_F(MmsSendTest, TheStoredRequestPassesTheChecker) {
  MmsSlideList list;
  mms_test::TwoPages(sandbox_, list);
  Mm7Writer writer;
  ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  std::string request = writer.Build(list);
  ASSERT_TRUE(CheckMm7Request(request, list));
  // The engine hands the document on with every CR LF made a single LF.
  for (std::size_t at; (at = request.find("\r\n")) != std::string::npos;) request.erase(at, 1);

  ASSERT_EQ(KrInitialize("KrTest", window_, nullptr), 1) << clientcore::caller::LastErrorText();
  char guid[40] = {};
  clientcore::KRSEND_MMS_MESSAGE m{};
  m.RecordSize = sizeof m;
  m.AccountID = "ACC1";
  m.ApplicationID = "test";
  m.Language = "en";
  m.IPAddress = "127.0.0.1";
  m.MMSDocument = request.c_str();
  m.GuidBuffer = guid;
  m.GuidBufferSize = sizeof guid;
  ASSERT_EQ(KrSendMMSMessage(&m), 1) << clientcore::caller::LastErrorText();
  const std::string sent = guid;
  EXPECT_EQ(WaitFor(clientcore::KrStatusSendMessageInfoId), sent);
  clientcore::caller::SendInfoReply reply(sent);
  ASSERT_EQ(reply.Fetch(KrGetStatusSendMessageInfo), 1);
  ASSERT_EQ(reply.record.IsError, 0) << reply.record.ErrorMessage;

  const std::string stored = platform::testing::ReadFile(
      data_ + "/mms/" + std::to_string(static_cast<long>(reply.record.MsgIdLow)) + ".mm7");
  EXPECT_EQ(stored, request);
  EXPECT_TRUE(CheckMm7Request(stored, list));
}

}  // namespace
