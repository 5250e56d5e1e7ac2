// ICKrApplication called in process against the real cache, core window, scheduler and msgserver.
#include <filesystem>

#include "common/krserver/app/tests/app_fixture.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/scheduling/CServerScheduler.h"
#include "platform/testing/ui_driver.h"

namespace apptest {
namespace {

using coretest::Snapshot;

constexpr const char* kGuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST_F(AppTest, SecondInitializeChangesNothingEvenWithAnotherName) {
  ASSERT_EQ(Initialize("OutlookAddin"), S_OK);
  CMgmtCore* core = Core();
  CMsgCache* cache = Cache();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(Initialize("SomebodyElse"), S_OK);
  EXPECT_EQ(Core(), core);
  EXPECT_EQ(Cache(), cache);
  EXPECT_EQ(CAppContext::Get().GetAppName(), "OutlookAddin");
  EXPECT_EQ(core->GetApplicationId(), "OutlookAddin4.6.0");
  EXPECT_TRUE(Traced("KrCore already loaded, setting up for proxy-management."));
}

TEST_F(AppTest, FailedCoreStartKeepsTheCacheAndTheNextInitializeFinishesTheEngine) {
  RemoveInstallRoot();
  EXPECT_EQ(Initialize(), KrEngine::kCoreNotStarted);
  EXPECT_EQ(Core(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetServerScheduler(), nullptr);
  CMsgCache* cache = Cache();
  ASSERT_NE(cache, nullptr);
  ULONG count = 99;
  EXPECT_EQ(app_->GetMsgCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // Methods that need the core fail without it.
  EXPECT_EQ(app_->CommitTransaction(), E_FAIL);
  EXPECT_EQ(app_->QueryAccountStatus(), E_FAIL);
  EXPECT_EQ(app_->NotifyCore(0), E_FAIL);

  RestoreInstallRoot();
  EXPECT_EQ(Initialize(), S_OK);
  EXPECT_EQ(Cache(), cache);
  ASSERT_NE(Core(), nullptr);
  EXPECT_TRUE(Core()->IsInitialized());
  EXPECT_NE(CAppContext::Get().GetServerScheduler(), nullptr);
  EXPECT_TRUE(CAppContext::Get().GetCountryCodes()->IsLoaded());
}

TEST_F(AppTest, AddWithoutCommitSendsNothingUntilCommitTransaction) {
  ASSERT_EQ(Initialize(), S_OK);
  // The start's own work first: the capability answer and the scheduler's first pass.
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  // The scheduler's first pass (at its start) is over; the next one is 20 s away.
  CServerScheduler* scheduler = CAppContext::Get().GetServerScheduler();
  ASSERT_TRUE(WaitUntil([&] { return scheduler->GetPassCount() >= 1; }));

  Text envelope(Envelope("E1", MSGSTATUS_PENDING));
  ASSERT_EQ(app_->AddMsg(envelope, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(KrSettings::GetLastUsed().empty());
  // The core window handles its requests in order: once a capability request posted now has
  // been answered, a send request posted by AddMsg would have claimed the message.
  const size_t answers = TraceCount("ServerCapability: 0x");
  ASSERT_EQ(app_->NotifyCore(1), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return TraceCount("ServerCapability: 0x") > answers; }));
  EXPECT_EQ(ReadEngine("E1").status, MSGSTATUS_PENDING);
  EXPECT_TRUE(RequestLines("reqsend00:").empty());

  ASSERT_EQ(app_->CommitTransaction(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return ReadEngine("E1").status == MSGSTATUS_SENT; }));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
}

TEST_F(AppTest, AddMsgThatDoesNotParseIsRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  Text bad("<envelope><header>");
  EXPECT_TRUE(FAILED(app_->AddMsg(bad, VARIANT_TRUE)));
  ULONG count = 99;
  ASSERT_EQ(app_->GetMsgCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(AppTest, MessageAddedBeforeInitializeIsKeptAndSentOnceAfterIt) {
  Text envelope(Envelope("E1", MSGSTATUS_PENDING));
  ASSERT_EQ(app_->AddMsg(envelope, VARIANT_TRUE), S_OK);
  // Kept on disk for the next start.
  const std::string folder = CMsgCache().GetCacheFolder();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return ReadEngine("E1").status == MSGSTATUS_SENT; }));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
  EXPECT_EQ(CountOf(State(), "kind sms"), 1u);
}

// The form server sends an item again while the engine is down: RemoveMsg (not done now, so
// E_FAIL), then AddMsg with the same GUID. The start sends the latest content, once.
TEST_F(AppTest, ResubmissionBeforeInitializeIsSentOnceWithTheLatestContent) {
  Text first(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "first text", {"+4790000001"}, kGuid));
  Text second(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "second text", {"+4790000001"}, kGuid));
  ASSERT_EQ(app_->AddMsg(first, VARIANT_FALSE), S_OK);
  BSTR removed = nullptr;
  EXPECT_EQ(app_->RemoveMsg(first, EID_SELF, &removed), E_FAIL);
  EXPECT_EQ(removed, nullptr);
  ASSERT_EQ(app_->AddMsg(second, VARIANT_TRUE), S_OK);

  ASSERT_EQ(Initialize(), S_OK);
  // The removed copy stays in the cache, deleted; the one sent is the other.
  auto sentTexts = [&] {
    std::vector<std::string> texts;
    DWORD count = 0;
    Cache()->GetMsgCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      std::string xml;
      if (Cache()->GetMsgXml(i, &xml) != S_OK) continue;
      const CKrMessage m(xml);
      if (m.GetStatus() == MSGSTATUS_SENT) texts.push_back(m.GetText());
    }
    return texts;
  };
  ASSERT_TRUE(WaitUntil([&] { return !sentTexts().empty(); }));
  EXPECT_EQ(sentTexts(), std::vector<std::string>{"second text"});
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
  EXPECT_EQ(CountOf(State(), "kind sms"), 1u);
}

TEST_F(AppTest, StoredMessagesAreLoadedThroughTheCountryCodes) {
  coretest::SetString(KrEngine::kRegistryRoot, "Country", "SE");
  coretest::SetDword(KrEngine::kRegistryRoot, "ConvertToMsisdn", 1);
  Text envelope(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "national", {"08123456"}));
  ASSERT_EQ(app_->AddMsg(envelope, VARIANT_FALSE), S_OK);
  // The binding exists before the cache loads, so the number is converted on the way in.
  ASSERT_EQ(Initialize(), S_OK);
  CMsgCacheLock lock(*Cache());
  CKrMessage* m = nullptr;
  ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetRecipientMsisdns(','), "+468123456");
}

TEST_F(AppTest, MethodsFailWithoutTheEngineAfterUnInitialize) {
  ASSERT_EQ(Initialize(), S_OK);
  Text envelope(Envelope("E1", MSGSTATUS_PENDING));
  ASSERT_EQ(app_->AddMsg(envelope, VARIANT_FALSE), S_OK);
  EXPECT_EQ(app_->UnInitialize(), S_OK);
  EXPECT_EQ(Cache(), nullptr);
  EXPECT_EQ(Core(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetGuiManagement(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetCountryCodes(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetServerScheduler(), nullptr);

  BSTR out = nullptr;
  EXPECT_EQ(app_->GetMsg(0, &out), E_FAIL);
  EXPECT_EQ(app_->ModifyMsg(envelope, EID_SELF, &out), E_FAIL);
  EXPECT_EQ(app_->RemoveMsg(envelope, EID_SELF, &out), E_FAIL);
  Text number("90000001");
  EXPECT_EQ(app_->TranslateToMSISDN(number, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  ULONG count = 0;
  EXPECT_EQ(app_->GetMsgCount(&count), E_FAIL);
  EXPECT_EQ(app_->GetMsgByGuid(number, &out), E_FAIL);
  EXPECT_EQ(app_->FindMsg(envelope, &out), 2);
  EXPECT_EQ(app_->IsIdle(), E_FAIL);
  EXPECT_EQ(app_->PersistMessages(), S_OK);
  EXPECT_EQ(app_->TranslateToMSISDN(number, nullptr), E_INVALIDARG);
}

TEST_F(AppTest, UnInitializeDuringAnEngineDialogWaitsUntilItCloses) {
  ASSERT_EQ(Initialize(), S_OK);
  {
    // A dialog's modal loop serves the call.
    KrEngine::DialogScope dialog;
    EXPECT_EQ(app_->UnInitialize(), S_OK);
    EXPECT_NE(Core(), nullptr);
    EXPECT_NE(Cache(), nullptr);
    EXPECT_TRUE(KrEngine::IsTearDownPending());
  }
  EXPECT_FALSE(KrEngine::IsTearDownPending());
  EXPECT_EQ(Core(), nullptr);
  EXPECT_EQ(Cache(), nullptr);

  // A client that wants the engine again before the dialog closed keeps it.
  ASSERT_EQ(Initialize(), S_OK);
  CMgmtCore* core = Core();
  {
    KrEngine::DialogScope dialog;
    EXPECT_EQ(app_->UnInitialize(), S_OK);
    EXPECT_EQ(Initialize(), S_OK);
  }
  EXPECT_EQ(Core(), core);
}

TEST_F(AppTest, FirstRegistrationWaitsForTheWelcomeDialog) {
  ASSERT_EQ(Initialize(), S_OK);
  platform::testing::UiDriver ui;
  ui.OnDialog(IDD_FIRST_START, [](platform::testing::UiWindow& w) { w.Click(IDCANCEL); });
  EXPECT_EQ(app_->Register(VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(ui.DialogsShown(), std::vector<int>{IDD_FIRST_START});
  auto registrations = [this] {
    std::lock_guard<std::mutex> guard(traceLock_);
    return std::count_if(trace_.begin(), trace_.end(), [](const std::string& line) {
      return line.find("Calling KrRegisterEx") != std::string::npos;
    });
  };
  EXPECT_EQ(registrations(), 0);

  ui.OnDialog(IDD_FIRST_START, [](platform::testing::UiWindow& w) { w.Click(IDOK); });
  app_->Register(VARIANT_TRUE);
  EXPECT_EQ(registrations(), 1) << "Next goes on to the registration";
}

// The registration library is not the system's own: an installation without it says so at once,
// first time or not, and nothing waits for a dialog whose Next could lead nowhere.
TEST_F(AppTest, RegistrationWithoutTheRegistrationLibrarySaysWhatIsMissing) {
  ASSERT_EQ(Initialize(), S_OK);
  std::filesystem::remove(install_ + "/KrRegister.so");
  for (VARIANT_BOOL first : {VARIANT_TRUE, VARIANT_FALSE}) {
    platform::testing::UiDriver ui;
    EXPECT_EQ(app_->Register(first), E_FAIL);
    EXPECT_TRUE(ui.DialogsShown().empty());
    ASSERT_EQ(ui.Boxes().size(), 1u) << first;
    EXPECT_NE(ui.Boxes()[0].text.find("\"KrRegister.so\""), std::string::npos)
        << ui.Boxes()[0].text;
    EXPECT_NE(ui.Boxes()[0].text.find(install_), std::string::npos) << ui.Boxes()[0].text;
  }
}

TEST_F(AppTest, TranslateToMsisdnUsesTheCountryCodes) {
  coretest::SetString(KrEngine::kRegistryRoot, "Country", "SE");
  coretest::SetDword(KrEngine::kRegistryRoot, "ConvertToMsisdn", 1);
  ASSERT_EQ(Initialize(), S_OK);
  Text number("08123456");
  BSTR out = nullptr;
  ASSERT_EQ(app_->TranslateToMSISDN(number, &out), S_OK);
  EXPECT_EQ(Take(out), "+468123456");
  Text letters("abc");
  EXPECT_EQ(app_->TranslateToMSISDN(letters, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

TEST_F(AppTest, IsRegisteredFollowsTheAccountSettings) {
  EXPECT_EQ(app_->IsRegistered(), S_OK);
  coretest::SetString(std::string(KrEngine::kRegistryRoot) + "\\Accounts\\ACC1", "AuthId", "");
  EXPECT_EQ(app_->IsRegistered(), S_FALSE);
}

// Cache-only cases: the core is not started (no install root), so nothing is sent meanwhile.
class CacheOnlyTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    RemoveInstallRoot();
    ASSERT_EQ(Initialize(), KrEngine::kCoreNotStarted);
    ASSERT_NE(Cache(), nullptr);
  }
  void Add(const std::string& xml) {
    Text envelope(xml);
    ASSERT_EQ(app_->AddMsg(envelope, VARIANT_FALSE), S_OK);
  }
};

TEST_F(CacheOnlyTest, ModifyMsgAnswersByCase) {
  Add(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "first text"));
  BSTR out = nullptr;

  Text changed(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "second text"));
  EXPECT_EQ(app_->ModifyMsg(changed, EID_TRY_MSGID, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);

  ASSERT_EQ(app_->GetMsg(0, &out), S_OK);
  Text same(Take(out));
  EXPECT_EQ(app_->ModifyMsg(same, EID_SELF, &out), S_OK);
  EXPECT_EQ(out, nullptr);

  // Not cached: a miss, whichever lookup made it, never a success.
  Text unknown(Envelope("E9", MSGSTATUS_PENDING, 0, 0, "other"));
  EXPECT_EQ(app_->ModifyMsg(unknown, EID_SELF | EID_TRY_MSGID, &out), 2);
  EXPECT_EQ(out, nullptr);
  // Without EID_TRY_MSGID the entry-id lookup's own failure is passed on.
  EXPECT_EQ(app_->ModifyMsg(unknown, EID_SELF, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(app_->ModifyMsg(changed, EID_SELF, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(Take(out).find("second text"), std::string::npos);
  {
    CMsgCacheLock lock(*Cache());
    CKrMessage* m = nullptr;
    ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
    EXPECT_EQ(m->GetText(), "second text");
    EXPECT_EQ(m->GetStatus(), MSGSTATUS_PENDING);
  }
}

TEST_F(CacheOnlyTest, ModifyMsgRefusesAMessageAlreadyHandedToTheClientCore) {
  Add(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "first text"));
  {
    CMsgCacheLock lock(*Cache());
    CKrMessage* m = nullptr;
    ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
    ASSERT_EQ(Cache()->ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
  }
  Text changed(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "second text"));
  BSTR out = nullptr;
  EXPECT_EQ(app_->ModifyMsg(changed, EID_SELF, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  const Snapshot s = ReadEngine("E1");
  EXPECT_EQ(s.status, MSGSTATUS_AWAITMSGID);
  CMsgCacheLock lock(*Cache());
  CKrMessage* m = nullptr;
  ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
  EXPECT_EQ(m->GetText(), "first text");
}

TEST_F(CacheOnlyTest, SetStatusOnAChangedScheduledMessageDeletesTheServerCopyAndQueuesOneCopy) {
  Add(Envelope("E1", MSGSTATUS_CLIENT_CHANGED, 7, 42, "Hello", {"+4790000001"}, kGuid));
  std::string guid;
  {
    CMsgCacheLock lock(*Cache());
    CKrMessage* m = nullptr;
    ASSERT_EQ(Cache()->GetMsg(7, 42, &m), S_OK);
    guid = m->GetGuid();
  }
  Text guidText(guid);
  BSTR guidArg = guidText;
  EXPECT_EQ(app_->SetStatus(42, 7, &guidArg, MSGSTATUS_PENDING), E_FAIL);

  CMsgCacheLock lock(*Cache());
  CKrMessage* original = nullptr;
  ASSERT_EQ(Cache()->GetMsg(7, 42, &original), S_OK);
  // The server's copy is to be deleted, so it cannot go out as well.
  EXPECT_EQ(original->GetStatus(), MSGSTATUS_SERVER_RETRY_DELETE);
  DWORD count = 0;
  ASSERT_EQ(Cache()->GetMsgCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  DWORD queued = 0;
  Cache()->GetQueuedMsgCount(&queued);
  int pendingCopies = 0;
  for (DWORD i = 0; i < queued; ++i) {
    CKrMessage* q = nullptr;
    if (Cache()->GetQueuedMsg(i, &q) != S_OK || q == nullptr) continue;
    EXPECT_EQ(q->GetMsgIdLow(), 0);
    EXPECT_NE(q->GetGuid(), guid);
    if (q->GetStatus() == MSGSTATUS_PENDING) ++pendingCopies;
  }
  EXPECT_EQ(pendingCopies, 1);
}

// Whatever the server copy is going through, it is deleted (a delete in flight goes on) and the
// original keeps its identity, so the text goes out once: as the one queued copy.
TEST_F(CacheOnlyTest, SetStatusOnAnyMessageWithAServerCopyKeepsItsDeleteAndQueuesOneCopy) {
  const struct {
    const char* entryId;
    int status;
    int low;
    int after;
  } cases[] = {
      {"E12", MSGSTATUS_SERVER_AWAITDELSTATUS, 12, MSGSTATUS_SERVER_AWAITDELSTATUS},
      {"E13", MSGSTATUS_CLIENT_CHANGED, 13, MSGSTATUS_SERVER_RETRY_DELETE},
      {"E14", MSGSTATUS_SERVER_AWAITCHANGESTATUS, 14, MSGSTATUS_SERVER_RETRY_DELETE},
      {"E15", MSGSTATUS_SERVER_RETRY_DELETE, 15, MSGSTATUS_SERVER_RETRY_DELETE},
  };
  for (const auto& c : cases) {
    Add(Envelope(c.entryId, c.status, 7, c.low, std::string("Text of ") + c.entryId,
                 {"+4790000001"}, std::string("guid-") + c.entryId));
    Text none("");
    BSTR guidArg = none;
    EXPECT_EQ(app_->SetStatus(c.low, 7, &guidArg, MSGSTATUS_PENDING), E_FAIL) << c.entryId;
  }
  CMsgCacheLock lock(*Cache());
  for (const auto& c : cases) {
    CKrMessage* original = nullptr;
    ASSERT_EQ(Cache()->GetMsg(7, c.low, &original), S_OK) << c.entryId;
    EXPECT_EQ(original->GetStatus(), c.after) << c.entryId;
    EXPECT_EQ(original->GetEntryId(), c.entryId);
    DWORD pending = 0;
    Cache()->GetPendingMsgCount(&pending);
    bool onPending = false;
    for (DWORD i = 0; i < pending; ++i) {
      CKrMessage* p = nullptr;
      onPending |= Cache()->GetPendingMsg(i, &p) == S_OK && p == original;
    }
    // A wanted delete waits where the core's run finds it.
    if (c.after == MSGSTATUS_SERVER_RETRY_DELETE) EXPECT_TRUE(onPending) << c.entryId;
    // One copy, without the server's identity, waits to be sent.
    DWORD queued = 0;
    Cache()->GetQueuedMsgCount(&queued);
    int copies = 0;
    for (DWORD i = 0; i < queued; ++i) {
      CKrMessage* q = nullptr;
      if (Cache()->GetQueuedMsg(i, &q) != S_OK || q == nullptr) continue;
      if (q->GetText() != original->GetText()) continue;
      ++copies;
      EXPECT_EQ(q->GetStatus(), MSGSTATUS_PENDING) << c.entryId;
      EXPECT_EQ(q->GetMsgIdLow(), 0) << c.entryId;
      EXPECT_NE(q->GetGuid(), original->GetGuid()) << c.entryId;
    }
    EXPECT_EQ(copies, 1) << c.entryId;
  }
}

// The cache folder cannot be written (a file stands in its place) for the life of the object.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& folder)
      : path_(folder.substr(0, folder.size() - 1)) {
    std::filesystem::rename(path_, path_ + ".moved");
    platform::testing::WriteFile(path_, "in the way");
  }
  ~UnwritableFolder() {
    std::filesystem::remove(path_);
    std::filesystem::rename(path_ + ".moved", path_);
  }

 private:
  std::string path_;
};

// A change the disk does not take is answered as a failure and leaves the message as the disk
// holds it; one it takes is on disk when the call returns.
TEST_F(CacheOnlyTest, ChangesAreAcknowledgedOnlyOnceOnDisk) {
  Add(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "first text"));
  Add(Envelope("E2", MSGSTATUS_AWAITRECIPSTAT, 7, 34, "other text"));
  Add(Envelope("E3", MSGSTATUS_SERVER_SCHEDULED, 7, 33, "scheduled text"));
  const std::string folder = Cache()->GetCacheFolder();
  Text changed(Envelope("E1", MSGSTATUS_PENDING, 0, 0, "second text"));
  Text removal(Envelope("E3", MSGSTATUS_SERVER_SCHEDULED, 7, 33, "scheduled text"));
  BSTR out = nullptr;
  {
    UnwritableFolder full(folder);
    EXPECT_EQ(app_->ModifyMsg(changed, EID_SELF, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    Text none("");
    BSTR guidArg = none;
    app_->SetStatus(34, 7, &guidArg, MSGSTATUS_ERROR);
    EXPECT_EQ(app_->RemoveMsg(removal, EID_SELF, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    CMsgCacheLock lock(*Cache());
    CKrMessage* m = nullptr;
    ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
    EXPECT_EQ(m->GetText(), "first text");
    ASSERT_EQ(Cache()->FindMessage("E2", EID_SELF, &m), S_OK);
    EXPECT_EQ(m->GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
    ASSERT_EQ(Cache()->FindMessage("E3", EID_SELF, &m), S_OK);
    EXPECT_EQ(m->GetStatus(), MSGSTATUS_SERVER_SCHEDULED);
  }
  // What a restart would find: the versions before the refused changes.
  auto stored = [&](int number) {
    return CKrMessage(
        platform::testing::ReadFile(folder + "msg" + std::to_string(number) + ".xml"));
  };
  Cache()->FlushFiles();
  EXPECT_EQ(stored(0).GetText(), "first text");
  EXPECT_EQ(stored(1).GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
  EXPECT_EQ(stored(2).GetStatus(), MSGSTATUS_SERVER_SCHEDULED);
  // Taken by the disk: there when the call returns.
  EXPECT_EQ(app_->ModifyMsg(changed, EID_SELF, &out), S_OK);
  ASSERT_NE(out, nullptr);
  Take(out);
  EXPECT_EQ(stored(0).GetText(), "second text");
}

// A delete of the server copy is in flight when the user sends the message again: the copy is
// queued once, and the delete is asked again after a restart (or when its reply is a lost
// connection: the scheduling replies' tests), so the server's copy never goes out as well.
TEST_F(CacheOnlyTest, ADeleteInFlightIsAskedAgainAfterARestartAndTheCopyGoesOnce) {
  Add(Envelope("E12", MSGSTATUS_SERVER_AWAITDELSTATUS, 7, 12, "Text of E12"));
  Text none("");
  BSTR guidArg = none;
  EXPECT_EQ(app_->SetStatus(12, 7, &guidArg, MSGSTATUS_PENDING), E_FAIL);
  CMsgCache restarted;
  restarted.Serialize(0);
  CMsgCacheLock lock(restarted);
  CKrMessage* original = nullptr;
  ASSERT_EQ(restarted.GetMsg(7, 12, &original), S_OK);
  EXPECT_EQ(original->GetStatus(), MSGSTATUS_SERVER_RETRY_DELETE);
  DWORD queued = 0;
  restarted.GetQueuedMsgCount(&queued);
  int copies = 0;
  for (DWORD i = 0; i < queued; ++i) {
    CKrMessage* q = nullptr;
    if (restarted.GetQueuedMsg(i, &q) != S_OK || q == nullptr) continue;
    EXPECT_NE(q, original);
    if (q->GetText() == "Text of E12") ++copies;
    EXPECT_EQ(q->GetMsgIdLow(), 0);
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(CacheOnlyTest, SetStatusWithoutAnyKeyChangesNothing) {
  Add(Envelope("E1", MSGSTATUS_PENDING));
  Text empty("");
  BSTR guidArg = empty;
  EXPECT_EQ(app_->SetStatus(0, 0, &guidArg, MSGSTATUS_ERROR), E_FAIL);
  EXPECT_EQ(ReadEngine("E1").status, MSGSTATUS_PENDING);
}

TEST_F(CacheOnlyTest, FindAndRemoveReturnTheCachedEnvelope) {
  // Sent and waiting for its recipients' statuses: known by its GUID and server identifier.
  Add(Envelope("E1", MSGSTATUS_AWAITRECIPSTAT, 1, 11, "find me", {"+4790000001"}, kGuid));
  std::string guid;
  {
    CMsgCacheLock lock(*Cache());
    CKrMessage* m = nullptr;
    ASSERT_EQ(Cache()->FindMessage("E1", EID_SELF, &m), S_OK);
    guid = m->GetGuid();
  }
  BSTR out = nullptr;
  Text guidText(guid);
  ASSERT_EQ(app_->GetMsgByGuid(guidText, &out), S_OK);
  EXPECT_NE(Take(out).find("find me"), std::string::npos);

  CKrMessage query;
  query.SetGuid(guid);
  Text byGuid(query.GetXmlText());
  ASSERT_EQ(app_->FindMsg(byGuid, &out), S_OK);
  EXPECT_NE(Take(out).find("find me"), std::string::npos);

  Text unknown(Envelope("E9", MSGSTATUS_PENDING, 5, 5));
  EXPECT_EQ(app_->FindMsg(unknown, &out), 2);
  EXPECT_EQ(out, nullptr);

  ASSERT_EQ(app_->GetMsg(0, &out), S_OK);
  EXPECT_NE(Take(out).find("find me"), std::string::npos);

  // A queued message is removed at once and handed back.
  Add(Envelope("E2", MSGSTATUS_PENDING, 0, 0, "remove me"));
  Text second(Envelope("E2", MSGSTATUS_PENDING));
  ASSERT_EQ(app_->RemoveMsg(second, EID_SELF, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(Take(out).find("remove me"), std::string::npos);
}

class IdleTest : public PinnedAppTest {};

TEST_F(IdleTest, ServerScheduledMessageIsIdleOnceItsTimeHasPassed) {
  RemoveInstallRoot();
  ASSERT_EQ(Initialize(), KrEngine::kCoreNotStarted);
  EXPECT_EQ(app_->IsIdle(), S_OK);

  CKrMessage m;
  m.SetEntryId("E1");
  m.SetText("later");
  m.SetSenderMsisdn("+4790000000");
  m.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  ticks += 3600ULL * 10000000ULL;  // an hour ahead
  m.SetSendDate(FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)});
  m.SetMsgId(3, 33);
  m.SetStatus(MSGSTATUS_SERVER_SCHEDULED, 1);
  Text envelope(m.GetXmlText());
  ASSERT_EQ(app_->AddMsg(envelope, VARIANT_FALSE), S_OK);
  EXPECT_EQ(app_->IsIdle(), S_FALSE);

  Clock().AdvanceMs(2 * 3600 * 1000);
  EXPECT_EQ(app_->IsIdle(), S_OK);
}

}  // namespace
}  // namespace apptest
