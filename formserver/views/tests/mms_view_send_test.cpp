// An MMS composed in the view and passed by its checks goes the whole road out: the client core
// sends the view's request to the loopback messaging server, which stores what it received.
#include <map>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "formserver/views/tests/MmsFormFixture.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

using namespace mms_fixture;

constexpr const char* kCoreRoot = "Software\\Korvanta\\KrTest\\2.0";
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

void SetCoreValue(const std::string& key, const char* name, const std::string* text, DWORD number) {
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
void SetCoreString(const std::string& key, const char* name, const std::string& value) {
  SetCoreValue(key, name, &value, 0);
}

class MmsViewSendTest : public MmsFormTest {
 protected:
  void SetUp() override {
    MmsFormTest::SetUp();
    data_ = sandbox_.Path("server");
    const std::string install = sandbox_.Path("core");
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(install);
    std::filesystem::copy_file(KR_REGISTER_STANDIN, install + "/KrRegister.so");
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, install + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install + "/" + file);
    platform::testing::WriteFile(data_ + "/accounts.txt",
                                 "[account ACC1]\nauthid = key-1\nmsisdn = +4790000002\n"
                                 "balance = 50\ncapabilities = sms, mms\n");
    ASSERT_TRUE(
        server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox_.Path("tls")}));
    setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
    const std::string root = kCoreRoot;
    SetCoreString(root, "InstallRoot", install);
    SetCoreString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(server_.port()));
    SetCoreString(root + "\\Core", "DocRoot", "/");
    SetCoreString(root + "\\Core", "DocName", "kr");
    SetCoreValue(root + "\\Core", "UrlSecurity", nullptr, 1);
    SetCoreString(root + "\\Accounts", "SPID", "SP1");
    SetCoreString(root + "\\Accounts\\ACC1", "AuthId", "key-1");
    WNDCLASSA wc{};
    wc.lpfnWndProc = ReplyWindowProc;
    wc.lpszClassName = "KrMmsViewSendTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KrMmsViewSendTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    KrStartShutdown();
    KrShutdown();
    if (window_) DestroyWindow(window_);
    server_.Stop();
    MmsFormTest::TearDown();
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

std::vector<std::string> Numbers(const std::string& request) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = request.find("<Number>", at)) != std::string::npos;) {
    at += 8;
    out.push_back(request.substr(at, request.find("</Number>", at) - at));
  }
  return out;
}

TEST_F(MmsViewSendTest, TheViewsRequestReachesTheServerWithTheShownNumbers) {
  SetRegText("MsisdnOriginator", "");
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_BCC);
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_TO), "070 123 45 67; 0702222222");
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_CC), "0703333333");
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_BCC), "0704444444");
  view->OnCheckName();
  // The Bcc row hidden again: its number must not travel.
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_BCC);
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_SUBJECT), "Road test");
  view->GetSlides().GetSlide(0).SetText("hello", "text0.txt");
  platform::testing::UiDriver driver;
  ASSERT_EQ(1, view->OnPreSubmit());
  EXPECT_TRUE(driver.Boxes().empty());
  std::string request;
  ASSERT_GT(view->GetEncodedMessage(request), 0);
  ASSERT_TRUE(CheckMm7Request(request, view->GetSlides()));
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
  EXPECT_TRUE(CheckMm7Request(stored, view->GetSlides()));
  EXPECT_EQ((std::vector<std::string>{"+46701234567", "+46702222222", "+46703333333"}),
            Numbers(stored));
}

}  // namespace
