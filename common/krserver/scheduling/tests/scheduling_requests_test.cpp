// The scheduling requests against the real client core and msgserver: what each request line
// carries, when a request is made at all, and what the message shows once it is queued.
#include <gtest/gtest.h>

#include <sstream>

#include "common/krserver/core/tests/core_fixture.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "platform/base/filetime.h"

namespace {

using coretest::CoreTest;

constexpr DWORD kScheduling = CServerSideScheduling::kSchedulingCapability;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line.substr(line.find(':') + 2));
  while (std::getline(in, field, ',')) fields.push_back(field);
  return fields;
}

FILETIME LocalDate(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME parts{};
  parts.wYear = year;
  parts.wMonth = month;
  parts.wDay = day;
  parts.wHour = hour;
  parts.wMinute = minute;
  FILETIME time{};
  SystemTimeToFileTime(&parts, &time);
  return time;
}

class SchedulingRequestTest : public CoreTest {
 protected:
  // A PENDING SMS, due 5 March 2030 14:07 unless told otherwise.
  void AddScheduled(const std::string& entryId, const std::string& account = "",
                    const std::string& text = "Hello from the core") {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText(text);
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(CKrMessage::kMessageTypeSms);
    m.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
    if (!account.empty()) m.SetAccountId(account);
    m.SetSendDate(LocalDate(2030, 3, 5, 14, 7));
    m.SetStatus(MSGSTATUS_PENDING, 1);
    ASSERT_EQ(cache_->AddMessage(m.GetXmlText(), TRUE), S_OK);
  }

  // Runs `action` on the cached message under the cache's lock.
  template <typename Action>
  auto WithMessage(const std::string& entryId, Action action) {
    CMsgCacheLock lock(*cache_);
    CKrMessage* m = nullptr;
    EXPECT_EQ(cache_->FindMessage(entryId, EID_SELF, &m), S_OK);
    return action(m);
  }

  CServerSideScheduling& Scheduling() { return core_->GetScheduling(); }

  // Starts the core and waits for the server's capabilities, which its start asks for: from then
  // on "ServerCapability" holds what the account offers.
  void StartCoreAndCapabilities() {
    StartCore();
    ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  }

  // Waits until the trace holds `count` lines with `marker`.
  bool WaitUntilTraceCount(const std::string& marker, size_t count) {
    std::unique_lock<std::mutex> guard(traceLock_);
    return traceCv_.wait_for(guard, coretest::kGiveUp, [&] {
      return static_cast<size_t>(std::count_if(trace_.begin(), trace_.end(), [&](const auto& l) {
               return l.find(marker) != std::string::npos;
             })) >= count;
    });
  }
};

TEST_F(SchedulingRequestTest, SendDateIsTwelveDigitsOfTheStoredDate) {
  EXPECT_EQ(CServerSideScheduling::FormatSendDate(LocalDate(2007, 3, 5, 14, 7)), "200703051407");
  EXPECT_EQ(CServerSideScheduling::FormatSendDate(LocalDate(2030, 12, 31, 23, 59)), "203012312359");
}

// The core's run hands a future PENDING message to the server; the line carries the 12-digit
// send date, the fixed end date, the dcs, the recipients and the message's account (else the
// setting "AccountID").
TEST_F(SchedulingRequestTest, CoreRunSchedulesFutureMessageUnderItsAccount) {
  KrSettings::SetServerCapability(kScheduling);
  StartCore();
  struct Case {
    const char* entryId;
    const char* ownAccount;
    const char* accountIdSetting;
  };
  const Case cases[] = {{"own", "ACC1", "NOBODY"}, {"fallback", "", "ACC1"}};
  size_t done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entryId);
    coretest::SetString(kRoot, "AccountID", c.accountIdSetting);
    AddScheduled(c.entryId, c.ownAccount);
    Kick();
    ASSERT_TRUE(WaitUntilTraceCount("CoreMsgId: 22 ", ++done));
    const std::vector<std::string> lines = RequestLines("reqaddscheduled00:");
    ASSERT_EQ(lines.size(), done);
    const std::vector<std::string> f = Fields(lines.back());
    ASSERT_EQ(f.size(), 14u) << lines.back();
    EXPECT_EQ(f[2], "ACC1");
    EXPECT_EQ(f[5], "+4790000000");
    EXPECT_EQ(f[6], "1");
    EXPECT_EQ(f[7], "203003051407");
    EXPECT_EQ(f[8], "999912312359");
    EXPECT_EQ(f[9], WithMessage(c.entryId, [](CKrMessage* m) { return m->GetDcs(); }));
    EXPECT_EQ(f[12], "Hello from the core");
    EXPECT_EQ(f[13], "+4790000001");
    // The add's request identifier became the message's GUID; its reply found it through the
    // request map and gave it its server identifier: scheduled, off the queue, pending.
    ASSERT_TRUE(WaitForStatus(c.entryId, MSGSTATUS_SERVER_SCHEDULED));
    const coretest::Snapshot s = Read(c.entryId);
    EXPECT_EQ(s.guid, f[0]);
    EXPECT_TRUE(s.high != 0 || s.low != 0);
    EXPECT_FALSE(s.queued);
    EXPECT_TRUE(s.pending);
    EXPECT_TRUE(WithMessage(c.entryId, [&](CKrMessage*) {
      CKrMessage* byGuid = nullptr;
      return cache_->GetMsgByGuid(f[0], &byGuid) == S_OK && byGuid != nullptr;
    }));
  }
  EXPECT_TRUE(Traced("is scheduled, waiting for ACC."));
  // Each add's entry in the request map went with its reply.
  for (const Case& c : cases) EXPECT_FALSE(cache_->TakeRequest(Read(c.entryId).guid).has_value());
}

class NoSchedulingTest : public SchedulingRequestTest {
 protected:
  std::string Accounts() override {
    std::string accounts = SchedulingRequestTest::Accounts();
    const std::string offered = "sms, mms, schedule,";
    accounts.replace(accounts.find(offered), offered.size(), "sms, mms,");
    return accounts;
  }
};

// Without bit 0x8 nothing is handed to the server, yet a forced delete still goes out and marks
// the message in flight (12) before the reply.
TEST_F(NoSchedulingTest, OnlyForcedDeleteIsQueued) {
  StartCoreAndCapabilities();
  ASSERT_EQ(KrSettings::GetServerCapability() & kScheduling, 0u);
  AddScheduled("m1");
  EXPECT_EQ(WithMessage("m1", [&](CKrMessage* m) { return Scheduling().AddMessage(m); }), 0);
  EXPECT_TRUE(Traced("status: MSGSTATUS_PENDING, scheduledFunc:0"));
  EXPECT_EQ(WithMessage("m1", [&](CKrMessage* m) { return Scheduling().DeleteOnServer(m, false); }),
            0);
  std::string requestId;
  // The request is looked at before the lock is given back: its reply may come in at once.
  std::optional<CMsgCache::ScheduledRequest> request;
  EXPECT_EQ(WithMessage("m1",
                        [&](CKrMessage* m) {
                          m->SetMsgId(0, 42);
                          const int result = Scheduling().DeleteOnServer(m, true, &requestId);
                          request = cache_->TakeRequest(requestId);
                          return result;
                        }),
            1);
  const coretest::Snapshot s = Read("m1");
  EXPECT_EQ(s.status, MSGSTATUS_SERVER_AWAITDELSTATUS);
  // A fresh identifier, not the message's GUID.
  EXPECT_EQ(requestId.size(), 36u);
  EXPECT_NE(requestId, s.guid);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->kind, CMsgCache::RequestKind::UserDelete);
  ASSERT_TRUE(WaitUntilTraceCount("CoreMsgId: 24 ", 1));
  const std::vector<std::string> lines = RequestLines("reqdeletescheduled00:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Fields(lines[0])[0], "42");
  EXPECT_TRUE(RequestLines("reqaddscheduled00:").empty());
}

// Each wrapper requests only from its own status; the change goes out under the core's account
// member with the message's server identifier and a fresh request identifier.
TEST_F(SchedulingRequestTest, WrappersRequestOnlyFromTheirStatus) {
  coretest::SetString(kRoot, "AccountID", "NOBODY");
  AddScheduled("m1", "", "Changed text");
  // In 13 before the core starts, so its run does not hand the message over as an add.
  WithMessage("m1", [](CKrMessage* m) { return m->SetStatus(MSGSTATUS_CLIENT_CHANGED, 1); });
  StartCoreAndCapabilities();
  ASSERT_NE(KrSettings::GetServerCapability() & kScheduling, 0u);
  EXPECT_EQ(WithMessage("m1", [&](CKrMessage* m) { return Scheduling().AddMessage(m); }), 0);
  EXPECT_TRUE(Traced("status: MSGSTATUS_CLIENT_CHANGED, scheduledFunc:1"));
  AddScheduled("m2");
  EXPECT_EQ(WithMessage("m2", [&](CKrMessage* m) { return Scheduling().ChangeMessage(m); }), 0);

  std::string requestId;
  const std::string guid = Read("m1").guid;
  // The map's entry is read under the same hold of the lock as the request, before its reply
  // can take it.
  std::optional<CMsgCache::ScheduledRequest> change;
  EXPECT_EQ(WithMessage("m1",
                        [&](CKrMessage* m) {
                          m->SetMsgId(0, 7);
                          const int queued = Scheduling().ChangeMessage(m, &requestId);
                          change = cache_->TakeRequest(requestId);
                          return queued;
                        }),
            1);
  const coretest::Snapshot s = Read("m1");
  EXPECT_EQ(s.status, MSGSTATUS_SERVER_AWAITCHANGESTATUS);
  EXPECT_EQ(s.guid, guid);
  EXPECT_EQ(requestId.size(), 36u);
  EXPECT_NE(requestId, guid);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->kind, CMsgCache::RequestKind::Change);
  EXPECT_EQ(change->message, WithMessage("m1", [](CKrMessage* m) { return m; }));
  ASSERT_TRUE(WaitUntilTraceCount("CoreMsgId: 23 ", 1));
  const std::vector<std::string> lines = RequestLines("reqchangescheduled00:");
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> f = Fields(lines[0]);
  ASSERT_EQ(f.size(), 14u) << lines[0];
  EXPECT_EQ(f[0], "7");
  EXPECT_EQ(f[2], "ACC1");
  EXPECT_EQ(f[7], "203003051407");
  EXPECT_EQ(f[12], "Changed text");

  // A status list request for the account, under the core's account member too.
  std::optional<CMsgCache::ScheduledRequest> listRequest;
  {
    CMsgCacheLock lock(*cache_);
    EXPECT_EQ(Scheduling().RequestScheduledMessages(0, 0, nullptr, &requestId), 1);
    listRequest = cache_->TakeRequest(requestId);
  }
  ASSERT_TRUE(WaitUntilTraceCount("CoreMsgId: 25 ", 1));
  const std::vector<std::string> list = RequestLines("reqgetscheduled00:");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Fields(list[0])[0], "0");
  EXPECT_EQ(Fields(list[0])[2], "ACC1");
  ASSERT_TRUE(listRequest.has_value());
  EXPECT_EQ(listRequest->kind, CMsgCache::RequestKind::StatusList);
}

}  // namespace
