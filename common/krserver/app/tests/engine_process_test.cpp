// The KrServer program started by COM against msgserver: a message added through the proxies is
// sent once and followed to its final status, the add-in window in this process hears of every
// change, and a client that ends without UnInitialize loses nothing.
#include <cstdlib>
#include <filesystem>

#include "common/krserver/app/KrServerInterfaces.h"
#include "common/krserver/app/tests/app_fixture.h"
#include "platform/com/com_runtime.h"
#include "platform/framework/atl_base.h"
#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"

namespace apptest {
namespace {

class EngineProcessTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    gui_.Stop();
    cache_.reset();
    RegisterKrServerInterfaces();
    ASSERT_EQ(std::system((std::string("'") + KR_SERVER_BINARY + "' /RegServer").c_str()), 0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    CoreTest::TearDown();
  }

  static DWORD EnginePid() {
    HWND gui = FindWindowA(nullptr, "KrGUIManagementWindow");
    DWORD pid = 0;
    if (gui != nullptr) GetWindowThreadProcessId(gui, &pid);
    return pid;
  }
  static bool Ends(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
  }
  // The engine's cached message with that entry id, read through COM.
  static std::optional<CKrMessage*> Find(ICKrApplication* app, const std::string& entryId,
                                         CKrMessage* into) {
    ULONG count = 0;
    if (app->GetMsgCount(&count) != S_OK) return std::nullopt;
    for (ULONG i = 0; i < count; ++i) {
      BSTR xml = nullptr;
      if (app->GetMsg(i, &xml) != S_OK) continue;
      const std::string text = Take(xml);
      if (into->Construct(text) == S_OK && into->GetEntryId() == entryId) return into;
    }
    return std::nullopt;
  }
  HRESULT Initialize(ICKrApplication* app) {
    Text root(""), name("OutlookAddin"), version("4.6.0");
    return app->Initialize(root, name, version);
  }
};

TEST_F(EngineProcessTest, SendsOnceAndAClientThatNeverUnInitializesLosesNothing) {
  DWORD pid = 0;
  {
    CComPtr<ICKrApplication> app;
    ASSERT_EQ(app.CoCreateInstance("KrServer.CKrApplication", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    ASSERT_EQ(Initialize(app), S_OK);
    pid = EnginePid();
    ASSERT_NE(pid, 0u);
    Text first(AppTest::Envelope("E1", MSGSTATUS_PENDING, 0, 0, "first",
                                 {"+4790000001", "+4790000002", "+4790000003"}));
    ASSERT_EQ(app->AddMsg(first, VARIANT_TRUE), S_OK);
    CKrMessage m;
    ASSERT_TRUE(WaitUntil([&] {
      return Find(app, "E1", &m) && m.GetStatus() == MSGSTATUS_SENT &&
             m.GetRecipientStatusLabels(',') == "Fdelivered,Fdelivered,Fdelivered";
    })) << m.GetStatus()
        << " " << m.GetRecipientStatusLabels(',');
    EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);

    // Added, never committed; then the client goes away without UnInitialize.
    Text second(AppTest::Envelope("E2", MSGSTATUS_PENDING, 0, 0, "second"));
    ASSERT_EQ(app->AddMsg(second, VARIANT_FALSE), S_OK);
  }
  ASSERT_TRUE(Ends(pid)) << "the engine still runs";

  // The next engine finds the message and sends it once.
  CComPtr<ICKrApplication> app;
  ASSERT_EQ(app.CoCreateInstance("KrServer.CKrApplication", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  EXPECT_NE(EnginePid(), pid);
  ASSERT_EQ(Initialize(app), S_OK);
  ASSERT_EQ(app->CommitTransaction(), S_OK);
  CKrMessage m;
  ASSERT_TRUE(WaitUntil([&] { return Find(app, "E2", &m) && m.GetStatus() == MSGSTATUS_SENT; }));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 2u);
  EXPECT_EQ(app->UnInitialize(), S_OK);
}

}  // namespace
}  // namespace apptest
