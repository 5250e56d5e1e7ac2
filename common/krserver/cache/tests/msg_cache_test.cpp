// The cache in memory: filing, commits, lookups and maps, validation, duplicates, claims,
// removal and the add-in's notification.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "clientcore/KrResultRecords.h"
#include "common/krserver/CCountryCodesLoader.h"
#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/tests/cache_test_util.h"
#include "foundation/settings/KrSettings.h"
#include "platform/window/message.h"

namespace {

namespace fs = std::filesystem;
using cachetest::ByEntry;
using cachetest::CacheTest;
using cachetest::Envelope;
using cachetest::Msg;

using MsgCacheTest = CacheTest;

// Each row runs against a cache of its own, so the expected counts are absolute. A pending message
// lands in the queue. One that waits on the server lands in the pending list. Sent, deleted and
// awaiting-id messages stay in the message list alone.
TEST_F(MsgCacheTest, AddFilesEachStatusIntoItsList) {
  struct Case {
    const char* name;
    Msg msg;
    DWORD queued;
    DWORD pending;
    // Differs from the status put in for one row only: a changed message without a server id has
    // nothing on the server to change, so it becomes PENDING and is queued. With id 5/7 it keeps
    // CLIENT_CHANGED and goes to the pending list.
    int statusAfter;
    bool byGuid;  // registered under its GUID
  } cases[] = {
      {"#1 sent", {MSGSTATUS_SENT, "g1", 1, 2}, 0, 0, MSGSTATUS_SENT, false},
      {"#2 awaiting id", {MSGSTATUS_AWAITMSGID, "g2"}, 0, 0, MSGSTATUS_AWAITMSGID, false},
      {"#3 pending", {MSGSTATUS_PENDING, "g3"}, 1, 0, MSGSTATUS_PENDING, false},
      {"#4 changed with id",
       {MSGSTATUS_CLIENT_CHANGED, "g4", 5, 7},
       0,
       1,
       MSGSTATUS_CLIENT_CHANGED,
       false},
      {"#4 changed without id", {MSGSTATUS_CLIENT_CHANGED, "g5"}, 1, 0, MSGSTATUS_PENDING, false},
      {"#5 awaiting statuses",
       {MSGSTATUS_AWAITRECIPSTAT, "g6", 5, 7},
       0,
       1,
       MSGSTATUS_AWAITRECIPSTAT,
       true},
      {"#5 scheduled",
       {MSGSTATUS_SERVER_SCHEDULED, "g7", 5, 0},
       0,
       1,
       MSGSTATUS_SERVER_SCHEDULED,
       true},
      {"deleted", {MSGSTATUS_DELETED, "g8"}, 0, 0, MSGSTATUS_DELETED, false},
  };
  for (const Case& c : cases) {
    CMsgCache cache;
    ASSERT_EQ(cache.AddMessage(Envelope(c.msg), 1), S_OK) << c.name;
    EXPECT_EQ(Count(cache), 1u) << c.name;
    EXPECT_EQ(Queued(cache), c.queued) << c.name;
    EXPECT_EQ(Pending(cache), c.pending) << c.name;
    EXPECT_EQ(At(cache, 0).GetStatus(), c.statusAfter) << c.name;
    // The lookup below hands out a pointer into the cache, which is refused without the lock. The
    // lock is declared after the cache so that it is released before the cache is destroyed.
    CMsgCacheLock lock(cache);
    CKrMessage* found = nullptr;
    // An unknown GUID is not an error here: the result is S_OK either way and the pointer alone
    // tells whether something was found.
    EXPECT_EQ(cache.GetMsgByGuid(c.msg.guid, &found), S_OK);
    EXPECT_EQ(found != nullptr, c.byGuid) << c.name;
  }
}

TEST_F(MsgCacheTest, AnEnvelopeThatDoesNotParseAddsNothing) {
  CMsgCache cache;
  EXPECT_TRUE(FAILED(cache.AddMessage("not xml", 1)));
  EXPECT_EQ(Count(cache), 0u);
}

// The id is 5/0, high part first. A zero half does not make an id empty, but adding the message
// leaves it out of the id map, so the first lookup has to walk the messages and register what it
// finds.
TEST_F(MsgCacheTest, ScheduledWithHalfAnIdIsMappedByTheFirstRescan) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "g", 5, 0}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = nullptr;
  ClearTrace();
  ASSERT_EQ(cache.GetMsg(5, 0, &m), S_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(Traced("Low:0 High:5 re-mapped."));
  ClearTrace();
  CKrMessage* again = nullptr;
  // The second lookup must come from the map. A "rescanning" trace here would mean that the first
  // one found the message without registering it.
  ASSERT_EQ(cache.GetMsg(5, 0, &again), S_OK);
  EXPECT_EQ(again, m);
  EXPECT_FALSE(Traced("rescanning"));
  // A junk pointer goes in, so the null that comes out proves that a miss clears it. The result of
  // a miss is 2, which SUCCEEDED() accepts, so callers have to compare with S_OK or test the
  // pointer.
  CKrMessage* none = reinterpret_cast<CKrMessage*>(0x1);
  EXPECT_EQ(cache.GetMsg(6, 0, &none), 2);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(cache.GetMsg(6, 0, nullptr), E_INVALIDARG);
}

TEST_F(MsgCacheTest, MapMsgExRegistersEachTextOnceAndTheFirstRegistrationWins) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "e1"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "e2"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* first = ByEntry(cache, "e1");
  CKrMessage* second = ByEntry(cache, "e2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // An empty text registers nothing; twice registers once.
  EXPECT_EQ(cache.MapMsgEx(first, "", "req-1"), S_OK);
  EXPECT_EQ(cache.MapMsgEx(first, "", "req-1"), S_OK);
  // The first text is already taken by the other message and stays with it; the second one is new
  // and is registered. The call returns S_OK in spite of the clash, so the result does not show
  // which of the texts took.
  EXPECT_EQ(cache.MapMsgEx(second, "req-1", "req-2"), S_OK);
  CKrMessage* found = nullptr;
  cache.GetMsgByGuid("req-1", &found);
  EXPECT_EQ(found, first);
  cache.GetMsgByGuid("req-2", &found);
  EXPECT_EQ(found, second);
  // Once the first message is gone, its texts name nothing.
  ASSERT_EQ(cache.RemoveMessageFromCache("e1", EID_SELF, nullptr, TRUE, TRUE), S_OK);
  // The pointer still holds the second message from the lookup before, so the null shows that a
  // GUID miss clears it too. The removed message's own pointer must not be used from here on.
  cache.GetMsgByGuid("req-1", &found);
  EXPECT_EQ(found, nullptr);
}

// A request entry ties the identifier of a request to the message it was made for and to its kind,
// so a reply can be matched even when one message has several requests under way.
TEST_F(MsgCacheTest, RequestEntriesAreTakenOnceAndGoWithTheirMessage) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "e1"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "e2"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* first = ByEntry(cache, "e1");
  CKrMessage* second = ByEntry(cache, "e2");
  using Kind = CMsgCache::RequestKind;
  cache.NoteRequest("change-1", {first, Kind::Change, false});
  cache.NoteRequest("delete-1", {first, Kind::UserDelete, true});
  cache.NoteRequest("add-2", {second, Kind::Add, false});
  // An empty identifier is not recorded. Otherwise the lookup of an empty text further down would
  // return this entry.
  cache.NoteRequest("", {second, Kind::Add, false});
  // Two requests in flight for one message keep their own entries.
  const auto change = cache.TakeRequest("change-1");
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->message, first);
  EXPECT_EQ(change->kind, Kind::Change);
  // Taking an entry also erases it, so a second reply with the same identifier finds nothing to
  // act on.
  EXPECT_FALSE(cache.TakeRequest("change-1").has_value());
  EXPECT_FALSE(cache.TakeRequest("").has_value());
  // A message deleted for good takes its entries along; the others stay.
  ASSERT_EQ(cache.RemoveMessageFromCache("e1", EID_SELF, nullptr, TRUE, TRUE), S_OK);
  ASSERT_EQ(ByEntry(cache, "e1"), nullptr);
  // This entry was not taken before its message was deleted. Had it stayed, it would hold a
  // pointer to a message that no longer exists.
  EXPECT_FALSE(cache.TakeRequest("delete-1").has_value());
  const auto add = cache.TakeRequest("add-2");
  ASSERT_TRUE(add.has_value());
  EXPECT_EQ(add->message, second);
}

TEST_F(MsgCacheTest, EmptyKeysAndTheZeroIdMatchNothing) {
  CMsgCache cache;
  // A message without any identity but its GUID, and one with an entry id.
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITRECIPSTAT, "g", 0, 0}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "h", 0, 0, "e1", "p1", "G1"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = nullptr;
  // The first message has the id 0/0, which stands for "no id yet". Matching on it would return an
  // arbitrary message that is still without one.
  EXPECT_EQ(cache.GetMsg(0, 0, &m), 2);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(cache.GetMsgByGuid("", &m), S_OK);
  EXPECT_EQ(m, nullptr);
  // The first message has no entry id, so a plain comparison with the empty key would hit it. Each
  // mask has to reject the empty key before it compares.
  for (DWORD mask : {EID_PARENT, EID_SELF, EID_GLOBAL, EID_TRY_MSG_CONTENTS}) {
    EXPECT_EQ(cache.FindMessage("", mask, &m), E_FAIL) << mask;
  }
  // Removal by an envelope whose ids are all empty, or by an empty text.
  const std::string anonymous = Envelope({MSGSTATUS_PENDING, "x"});
  for (DWORD mask : {EID_PARENT, EID_SELF, EID_GLOBAL, EID_TRY_MSGID,
                     EID_PARENT | EID_SELF | EID_GLOBAL | EID_TRY_MSGID}) {
    // The result carries the check. A match with FALSE as the fourth argument would leave the
    // message in the list under another status, so the count at the end would not show it.
    EXPECT_EQ(cache.RemoveMessageFromCache(anonymous, mask, nullptr, FALSE, TRUE), 2) << mask;
    EXPECT_EQ(cache.RemoveMessageFromCache("", mask, nullptr, FALSE, TRUE), 2) << mask;
  }
  EXPECT_EQ(Count(cache), 2u);
  EXPECT_EQ(Queued(cache), 1u);
}

// Both messages match "k", the first by its entry id and the second by its parent id and its text.
// With both tests in the mask the place in the list decides, not the order of the mask bits.
TEST_F(MsgCacheTest, FindMessageTakesTheEarliestMatchAndNamesTheTest) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "k", "", "", "body"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "", "k", "", "k"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = nullptr;
  ASSERT_EQ(cache.FindMessage("k", EID_PARENT | EID_SELF, &m), S_OK);
  EXPECT_EQ(m->GetGuid(), "a");
  EXPECT_TRUE(Traced("Match found by: EID_SELF"));
  // With the parent test alone the first message no longer matches, although its entry id is the
  // same text: a test that is not in the mask is not tried.
  ASSERT_EQ(cache.FindMessage("k", EID_PARENT, &m), S_OK);
  EXPECT_EQ(m->GetGuid(), "b");
  ASSERT_EQ(cache.FindMessage("body", EID_TRY_MSG_CONTENTS, &m), S_OK);
  EXPECT_EQ(m->GetGuid(), "a");
  CKrMessage* kept = m;
  // A miss here returns E_FAIL and leaves the caller's pointer as it was, unlike GetMsg and
  // GetMsgByGuid, which clear it. A caller that ignores the result would go on with the previous
  // match.
  EXPECT_EQ(cache.FindMessage("none", EID_SELF | EID_PARENT | EID_GLOBAL, &m), E_FAIL);
  EXPECT_EQ(m, kept);
}

TEST_F(MsgCacheTest, LookupsHandOutMessagesOnlyToTheLockHolder) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITRECIPSTAT, "g", 1, 1, "e"}), S_OK);
  CKrMessage* m = nullptr;
  EXPECT_EQ(cache.GetMsg(1, 1, &m), E_ACCESSDENIED);
  EXPECT_EQ(cache.GetMsgByGuid("g", &m), E_ACCESSDENIED);
  EXPECT_EQ(cache.FindMessage("e", EID_SELF, &m), E_ACCESSDENIED);
  EXPECT_EQ(cache.GetPendingMsg(0, &m), E_ACCESSDENIED);
  // It is the out pointer that needs the lock. The same removal with a null pointer there is
  // accepted without it, as other tests here do.
  EXPECT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, &m, FALSE, TRUE), E_ACCESSDENIED);
  EXPECT_EQ(m, nullptr);
  // Holding the lock on another thread does not count.
  CMsgCacheLock lock(cache);
  // The join happens while this thread holds the lock, so the lookup has to refuse at once. If it
  // waited for the lock, the two threads would wait for each other.
  std::thread([&cache] {
    CKrMessage* other = nullptr;
    EXPECT_EQ(cache.GetMsgByGuid("g", &other), E_ACCESSDENIED);
  }).join();
  EXPECT_EQ(cache.GetMsg(1, 1, &m), S_OK);
  EXPECT_NE(m, nullptr);
}

TEST_F(MsgCacheTest, CommitMovesMessagesByStatusAndKeepsSlotOrder) {
  CMsgCache cache;
  for (const char* g : {"A", "B", "C"}) {
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, g, 0, 0, std::string("e") + g}), S_OK);
  }
  CMsgCacheLock lock(cache);
  // Setting a status does not move the message between the lists by itself; CommitChanges reads
  // the statuses and files the messages anew.
  ByEntry(cache, "eA")->SetStatus(MSGSTATUS_AWAITMSGID, 1);
  cache.CommitChanges(FALSE);
  ASSERT_EQ(Queued(cache), 2u);
  // The slot that A left is closed by the commit: B moves from slot 1 to 0 and C from 2 to 1. Slot
  // numbers read before a commit are therefore stale after it.
  EXPECT_EQ(QueuedAt(cache, 0)->GetGuid(), "B");
  EXPECT_EQ(QueuedAt(cache, 1)->GetGuid(), "C");
  ASSERT_EQ(Pending(cache), 1u);
  EXPECT_EQ(PendingAt(cache, 0)->GetGuid(), "A");

  // ERROR stays queued but leaves the pending list; SENT leaves the queue.
  ByEntry(cache, "eA")->SetStatus(MSGSTATUS_ERROR, 0);
  ByEntry(cache, "eB")->SetStatus(MSGSTATUS_ERROR, 0);
  ByEntry(cache, "eC")->SetStatus(MSGSTATUS_SENT, 0);
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Pending(cache), 0u);
  ASSERT_EQ(Queued(cache), 1u);
  EXPECT_EQ(QueuedAt(cache, 0)->GetGuid(), "B");
  // A commit with nothing new to file must leave the failed message where the previous one left
  // it.
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Queued(cache), 1u);
}

TEST_F(MsgCacheTest, FinalServerStatesLeaveThePendingList) {
  // Each status is set on a message that sits in the pending list as scheduled on the server, so
  // an empty list afterwards comes from the commit and not from how the message was added.
  for (int status : {MSGSTATUS_SENT, MSGSTATUS_ERROR, MSGSTATUS_SERVER_SENT,
                     MSGSTATUS_SERVER_SEND_ERROR, MSGSTATUS_SERVER_DELETED, MSGSTATUS_DELETED}) {
    CMsgCache cache;
    ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "g", 3, 4}), S_OK);
    CMsgCacheLock lock(cache);
    CKrMessage* m = nullptr;
    ASSERT_EQ(cache.GetMsg(3, 4, &m), S_OK);
    m->SetStatus(status, 1);
    cache.CommitChanges(FALSE);
    EXPECT_EQ(Pending(cache), 0u) << status;
  }
  // A message still waiting on the server stays.
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "g", 3, 4}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = nullptr;
  ASSERT_EQ(cache.GetMsg(3, 4, &m), S_OK);
  // The server still holds its copy and has to be asked to delete it, so the message must stay
  // where the next send run will find it.
  m->SetStatus(MSGSTATUS_SERVER_RETRY_DELETE, 1);
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Pending(cache), 1u);
}

TEST_F(MsgCacheTest, AMessageHoldsOneSlotHoweverOftenItIsQueued) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = ByEntry(cache, "e");
  // The claim changes the status and the commit then takes the message out of the queue and into
  // the pending list.
  ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
  cache.CommitChanges(FALSE);
  ASSERT_EQ(Pending(cache), 1u);
  // The send failed before an id came: queued again, twice for good measure.
  m->SetStatus(MSGSTATUS_PENDING, 0);
  // Both values of the second argument are tried on a message the cache owns; the second call
  // finds it queued already and adds no slot.
  EXPECT_EQ(cache.QueueMsg(m, TRUE), S_OK);
  EXPECT_EQ(cache.QueueMsg(m, FALSE), S_OK);
  EXPECT_EQ(Queued(cache), 1u);
  ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Queued(cache), 0u);
  // The message was in the pending list before it was queued again. A second slot for it would
  // make the count 2 and have a send run meet it twice.
  EXPECT_EQ(Pending(cache), 1u);
  // A foreign message never enters a list.
  CKrMessage stranger;
  // With TRUE the cache must own the object itself. A message on the caller's stack would leave a
  // dangling pointer in the list once the caller returns.
  EXPECT_EQ(cache.QueueMsg(&stranger, TRUE), E_INVALIDARG);
  EXPECT_EQ(cache.QueueMsg(nullptr, TRUE), E_INVALIDARG);
}

TEST_F(MsgCacheTest, AQueuedMessageWithoutGuidMovesToPendingOnce) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "", 0, 0, "e"}), S_OK);
  CMsgCacheLock lock(cache);
  // Without a GUID the message cannot be recognised by it when it is filed. The two commits show
  // that it is neither lost nor entered twice.
  ByEntry(cache, "e")->SetStatus(MSGSTATUS_AWAITMSGID, 1);
  cache.CommitChanges(FALSE);
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Queued(cache), 0u);
  EXPECT_EQ(Pending(cache), 1u);
}

TEST_F(MsgCacheTest, MoveToPendingAndQueueByLookup) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITMSGID, "g", 8, 9, "e"}), S_OK);
  CMsgCacheLock lock(cache);
  // A separate object with the same id. MoveToPending uses it to look up the cached message and
  // files that one, so the caller's copy may go out of scope; the second call finds it filed
  // already.
  CKrMessage copy(Envelope({MSGSTATUS_AWAITMSGID, "g", 8, 9}));
  EXPECT_EQ(cache.MoveToPending(&copy), S_OK);
  EXPECT_EQ(cache.MoveToPending(&copy), S_OK);
  EXPECT_EQ(Pending(cache), 1u);
  CKrMessage unknown(Envelope({MSGSTATUS_AWAITMSGID, "z", 1, 1}));
  // The two refusals differ: an id that no cached message has gives 2, while a message without an
  // id cannot be looked up at all and gives E_INVALIDARG.
  EXPECT_EQ(cache.MoveToPending(&unknown), 2);
  CKrMessage noId(Envelope({MSGSTATUS_AWAITMSGID, "z"}));
  EXPECT_EQ(cache.MoveToPending(&noId), E_INVALIDARG);
  // Neither the id nor the GUID is known: nothing is queued.
  EXPECT_EQ(cache.QueueMsg(&noId, FALSE), S_OK);
  // S_OK from the call above does not mean that something was queued. With FALSE the argument
  // serves as a key for the lookup, and a key that finds nothing is passed over.
  EXPECT_EQ(Queued(cache), 0u);
}

TEST_F(MsgCacheTest, GarbageCollectionKeepsOrder) {
  CMsgCache cache;
  for (const char* g : {"A", "B", "C", "D"}) ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, g}), S_OK);
  // Clearing a slot empties it without moving the others. Slot 0 (A) is emptied here and slot 1
  // still means B on the next line, which is why a second removal of slot 1 fails instead of
  // taking C.
  EXPECT_TRUE(cache.ClearListEntry(CMsgCache::List::Queued, 0));
  EXPECT_EQ(cache.RemoveQueuedMsg(1), S_OK);
  EXPECT_EQ(cache.RemoveQueuedMsg(1), E_FAIL);
  EXPECT_EQ(cache.RemoveQueuedMsg(9), E_INVALIDARG);
  EXPECT_FALSE(cache.ClearListEntry(CMsgCache::List::Queued, 9));
  // The count includes the two empty slots until they are collected. A loop over the queue has to
  // expect null entries.
  EXPECT_EQ(Queued(cache), 4u);
  cache.CollectQueuedGarbage();
  CMsgCacheLock lock(cache);
  ASSERT_EQ(Queued(cache), 2u);
  EXPECT_EQ(QueuedAt(cache, 0)->GetGuid(), "C");
  EXPECT_EQ(QueuedAt(cache, 1)->GetGuid(), "D");
  CKrMessage* m = nullptr;
  // Collecting shrank the list to slots 0 and 1, so slot 2, which held C before, is now out of
  // range.
  EXPECT_EQ(cache.GetQueuedMsg(2, &m), E_INVALIDARG);
}

TEST_F(MsgCacheTest, LowestIdSkipsFinalAndServerSideMessagesOnly) {
  CMsgCache cache;
  // The -1 in both shows that the call writes zeros when it finds no open message, rather than
  // leaving the caller's values.
  int low = -1;
  int high = -1;
  // 0/1 is the smallest id in this test, yet it is skipped, as is the failed message with 0/2. Of
  // the open ones 1/3 and 1/5 the high parts are equal, so the low part decides and 1/3 is the
  // answer.
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "s", 0, 1}), S_OK);
  EXPECT_EQ(cache.GetLowestNotFinalID(&low, &high), E_FAIL);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  ASSERT_EQ(Add(cache, {MSGSTATUS_ERROR, "f", 0, 2}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITRECIPSTAT, "b", 1, 5}), S_OK);
  // Scheduled here for later and sent since: it waits for its statuses all the same.
  Msg scheduled{MSGSTATUS_AWAITRECIPSTAT, "a", 1, 3};
  CKrMessage later(Envelope(scheduled));
  // The largest positive time, so the message counts as scheduled whenever the test runs.
  FILETIME future{0xFFFFFFFF, 0x7FFFFFFF};
  later.SetSendDate(future);
  ASSERT_EQ(cache.AddMessage(later.GetXmlText(), 1), S_OK);
  EXPECT_EQ(cache.GetLowestNotFinalID(&low, &high), S_OK);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(low, 3);
}

TEST_F(MsgCacheTest, LowestIdFollowsEveryWayAMessageChanges) {
  // The lowest open id is kept as messages change, not found by a walk: each way callers change
  // a cached message is seen, inside the hold that made the change and after its release, and
  // a load of the folder agrees with what the cache said last.
  CMsgCache cache;
  fs::create_directories(cache.GetCacheFolder());
  // The ids go in unsorted: 1/5, 1/3, 0/9, 0/-1 and 2/1. The high part is compared first, so 0/9
  // is the lowest although 2/1 has the smallest low part.
  for (const Msg& m : {Msg{MSGSTATUS_AWAITRECIPSTAT, "b", 1, 5, "eb"},
                       Msg{MSGSTATUS_AWAITRECIPSTAT, "a", 1, 3, "ea"},
                       Msg{MSGSTATUS_AWAITRECIPSTAT, "c", 0, 9, "ec"},
                       Msg{MSGSTATUS_AWAITRECIPSTAT, "u", 0, -1, "eu"},
                       Msg{MSGSTATUS_AWAITRECIPSTAT, "d", 2, 1, "ed"}}) {
    ASSERT_EQ(Add(cache, m), S_OK);
  }
  struct Step {
    const char* name;
    std::function<void(CMsgCache&)> change;
    std::pair<int, int> lowest;  // high, low; 0/0 for none
  };
  // The steps build on each other, so their order matters. Setting "c" to an error leaves 0/-1 as
  // the lowest, which the status reply then closes, leaving 1/3. A step put in between changes
  // what the later ones have to expect.
  const std::vector<Step> steps = {
      {"unchanged", [](CMsgCache&) {}, {0, 9}},
      {"error status set on a message found by id",
       [](CMsgCache& c) {
         // This step goes through the id lookup and others through the entry id or the pending
         // list. A change made through a pointer from each of these lookups has to reach the kept
         // value.
         CKrMessage* m = nullptr;
         ASSERT_EQ(c.GetMsg(0, 9, &m), S_OK);
         m->SetStatus(MSGSTATUS_ERROR, 0);
       },
       {0, -1}},  // the low part counts unsigned: 0xFFFFFFFF comes after 9
      {"every recipient final by a status reply",
       [](CMsgCache& c) {
         // No status is set directly here. The reply makes the message's recipient final, and that
         // alone has to take the message out of the open ones.
         ByEntry(c, "eu")->UpdateStatus({"Fdelivered", "Delivered", "+4790000001"});
       },
       {1, 3}},
      {"a new id", [](CMsgCache& c) { ByEntry(c, "ed")->SetMsgId(0, 4); }, {0, 4}},
      {"a server status",
       [](CMsgCache& c) { ByEntry(c, "ed")->SetStatus(MSGSTATUS_SERVER_SCHEDULED, 0); },
       {1, 3}},
      {"removed",
       [](CMsgCache& c) { c.RemoveMessageFromCache("ea", EID_SELF, nullptr, TRUE, FALSE); },
       {1, 5}},
      {"a message added with an id",
       [](CMsgCache& c) {
         ASSERT_EQ(c.AddMessage(Envelope({MSGSTATUS_AWAITRECIPSTAT, "n", 1, 4, "en"}), 1), S_OK);
       },
       {1, 4}},
      {"final through the pending list",
       [](CMsgCache& c) {
         DWORD count = 0;
         c.GetPendingMsgCount(&count);
         for (DWORD i = 0; i < count; ++i) {
           CKrMessage* m = nullptr;
           // The low part 4 fits "n" at 1/4 and also "d", which was given 0/4 earlier. "d" is in a
           // server state and does not count as open, so the move from 1/4 to 1/5 comes from "n"
           // alone.
           if (c.GetPendingMsg(i, &m) == S_OK && m != nullptr && m->GetMsgIdLow() == 4)
             m->SetStatus(MSGSTATUS_ERROR, 0);
         }
       },
       {1, 5}},
      {"the last one final",
       [](CMsgCache& c) { ByEntry(c, "eb")->SetStatus(MSGSTATUS_DELETED, 0); },
       {0, 0}},
      {"open again",
       [](CMsgCache& c) { ByEntry(c, "eb")->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0); },
       {1, 5}},
  };
  auto lowest = [](CMsgCache& c) {
    // The call takes the low part first, while the pairs in the table are written high part first;
    // the return below turns them round.
    int low = 0;
    int high = 0;
    const HRESULT hr = c.GetLowestNotFinalID(&low, &high);
    // S_OK and a non-zero id have to go together. That is what lets 0/0 stand for "no open
    // message" in the table.
    EXPECT_EQ(hr == S_OK, high != 0 || low != 0);
    return std::make_pair(high, low);
  };
  for (const Step& step : steps) {
    {
      CMsgCacheLock lock(cache);
      step.change(cache);
      // Read before the lock is released, so the kept value must take in changes that have not
      // been committed yet.
      EXPECT_EQ(lowest(cache), step.lowest) << step.name << ", in the hold";
    }
    EXPECT_EQ(lowest(cache), step.lowest) << step.name << ", after the release";
  }
  // The last change may still be waiting for its batch. Without the flush the second cache could
  // load an older status from the folder and disagree.
  ASSERT_TRUE(cache.FlushFiles());
  CMsgCache loaded;
  loaded.Serialize(0);
  EXPECT_EQ(lowest(loaded), steps.back().lowest);
}

TEST_F(MsgCacheTest, PendingWorkFollowsEveryWayAMessageChanges) {
  // A send run reads only the pending messages it may act on; that set is kept as messages
  // change, in the hold that made the change and after its release, in pending-list order.
  CMsgCache cache;
  fs::create_directories(cache.GetCacheFolder());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // FILETIME counts tenths of microseconds from 1601. Adding 11644473600 moves the start back from
  // 1970, 86400 adds a day, and the factor turns seconds into ticks. At Unix second 0 this gives
  // 11644560000 * 10000000 = 116445600000000000.
  const uint64_t tomorrow = (static_cast<uint64_t>(seconds) + 86400 + 11644473600ULL) * 10000000ULL;
  // The low half comes first in FILETIME: the first cast drops the upper 32 bits and the shift
  // brings them down for the second.
  const FILETIME later{static_cast<DWORD>(tomorrow), static_cast<DWORD>(tomorrow >> 32)};
  // AddMessage takes envelope text, so the send date is set on a message object and the object is
  // turned back into text.
  auto scheduled = [&](const Msg& fields) {
    CKrMessage m(Envelope(fields));
    m.SetSendDate(later);
    return m.GetXmlText();
  };
  // Of the six messages four are work at the start: "b" because the client changed it, and "c",
  // "d" and "f" because they have an id and a send date ahead. "a" and "e" have ids too, but no
  // send date ahead.
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITRECIPSTAT, "a", 1, 1, "ea"}), S_OK);  // awaits statuses
  ASSERT_EQ(Add(cache, {MSGSTATUS_CLIENT_CHANGED, "b", 1, 2, "eb"}), S_OK);
  ASSERT_EQ(cache.AddMessage(scheduled({MSGSTATUS_SERVER_SCHEDULED, "c", 1, 3, "ec"}), 1), S_OK);
  ASSERT_EQ(cache.AddMessage(scheduled({MSGSTATUS_AWAITRECIPSTAT, "d", 1, 4, "ed"}), 1), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "e", 1, 5, "ee"}), S_OK);  // send date passed
  ASSERT_EQ(cache.AddMessage(scheduled({MSGSTATUS_AWAITRECIPSTAT, "f", 1, 7, "ef"}), 1), S_OK);
  ASSERT_EQ(Pending(cache), 6u);
  struct Step {
    const char* name;
    std::function<void(CMsgCache&)> change;
    std::vector<std::string> work;  // entry ids, in pending-list order
  };
  // The steps run in order on the same messages. The position in the pending list decides the
  // order, not the time at which a message became work: "eb" drops out when its change is handed
  // over and comes back between "ea" and "ec" when its deletion is wanted.
  const std::vector<Step> steps = {
      {"unchanged", [](CMsgCache&) {}, {"eb", "ec", "ed", "ef"}},
      {"a send date ahead",
       [&](CMsgCache& c) { ByEntry(c, "ea")->SetSendDate(later); },
       {"ea", "eb", "ec", "ed", "ef"}},
      {"the change handed to the server",
       [](CMsgCache& c) { ByEntry(c, "eb")->SetStatus(MSGSTATUS_SERVER_AWAITCHANGESTATUS, 0); },
       {"ea", "ec", "ed", "ef"}},
      {"changed by the client",
       [](CMsgCache& c) { ByEntry(c, "ee")->SetStatus(MSGSTATUS_CLIENT_CHANGED, 0); },
       {"ea", "ec", "ed", "ee", "ef"}},
      {"a server delete wanted",
       [](CMsgCache& c) {
         CKrMessage* m = nullptr;
         ASSERT_EQ(c.GetMsg(1, 2, &m), S_OK);
         ASSERT_EQ(c.WantServerDelete(m), S_OK);
       },
       {"ea", "eb", "ec", "ed", "ee", "ef"}},
      {"the delete handed to the server",
       [](CMsgCache& c) { ByEntry(c, "eb")->SetStatus(MSGSTATUS_SERVER_AWAITDELSTATUS, 1); },
       {"ea", "ec", "ed", "ee", "ef"}},
      {"no server id any more",
       [](CMsgCache& c) { ByEntry(c, "ed")->SetMsgId(0, 0); },
       {"ea", "ec", "ee", "ef"}},
      {"final and committed off the pending list",
       [](CMsgCache& c) {
         // The status alone takes "ea" out of the work, and the commit also takes it off the
         // pending list. The order of those that remain must not change with it.
         ByEntry(c, "ea")->SetStatus(MSGSTATUS_SERVER_SENT, 0);
         c.CommitChanges(FALSE);
       },
       {"ec", "ee", "ef"}},
      {"removed",
       [](CMsgCache& c) { c.RemoveMessageFromCache("ef", EID_SELF, nullptr, TRUE, FALSE); },
       {"ec", "ee"}},
      {"a message added with a wanted server delete",
       [](CMsgCache& c) {
         // This message has no send date ahead. The wanted deletion is reason enough for it to be
         // work as soon as it is added.
         ASSERT_EQ(c.AddMessage(Envelope({MSGSTATUS_SERVER_RETRY_DELETE, "n", 1, 6, "en"}), 1),
                   S_OK);
       },
       {"ec", "ee", "en"}},
  };
  auto work = [](CMsgCache& c) {
    // During a step the calling thread holds the lock already, so this takes it a second time; the
    // lock has to allow that on one thread.
    CMsgCacheLock lock(c);
    std::vector<CKrMessage*> messages;
    EXPECT_EQ(c.GetPendingWorkSnapshot(&messages), S_OK);
    std::vector<std::string> ids;
    // The entry ids are copied while the lock is held, because the pointers in the snapshot may be
    // used under it only.
    for (const CKrMessage* m : messages) ids.push_back(m->GetEntryId());
    return ids;
  };
  for (const Step& step : steps) {
    {
      CMsgCacheLock lock(cache);
      step.change(cache);
      EXPECT_EQ(work(cache), step.work) << step.name << ", in the hold";
    }
    EXPECT_EQ(work(cache), step.work) << step.name << ", after the release";
  }
  std::vector<CKrMessage*> unheld;
  EXPECT_EQ(cache.GetPendingWorkSnapshot(&unheld), E_ACCESSDENIED);
  ASSERT_TRUE(cache.FlushFiles());
  // A load files the messages afresh (an unanswered server delete is wanted again): the set
  // agrees with a walk of the whole pending list.
  CMsgCache loaded;
  loaded.Serialize(0);
  const std::vector<std::string> found = work(loaded);
  std::vector<std::string> walked;
  {
    CMsgCacheLock lock(loaded);
    for (DWORD i = 0; i < Pending(loaded); ++i) {
      const CKrMessage* m = PendingAt(loaded, i);
      if (m == nullptr) continue;
      const int status = m->GetStatus();
      // The rule for work, written out apart from the cache's own bookkeeping. A changed message
      // or a wanted deletion counts by its status alone. One whose change or deletion is with the
      // server does not count, even with a send date ahead. The others need an id and a send date
      // ahead.
      const bool work = status == MSGSTATUS_CLIENT_CHANGED ||
                        status == MSGSTATUS_SERVER_RETRY_DELETE ||
                        (status != MSGSTATUS_SERVER_AWAITDELSTATUS &&
                         status != MSGSTATUS_SERVER_AWAITCHANGESTATUS &&
                         (m->GetMsgIdHigh() != 0 || m->GetMsgIdLow() != 0) && m->IsScheduled());
      if (work) walked.push_back(m->GetEntryId());
    }
  }
  EXPECT_EQ(found, walked);
  // The three of the last step and "eb", whose unanswered deletion is wanted again after the load.
  // The fixed number also keeps the comparison above from passing on two empty lists.
  EXPECT_EQ(found.size(), 4u);
}

TEST_F(MsgCacheTest, ValidateKeepsNumbersItCannotConvert) {
  // No binding, and a binding without its library: every number stays as it was.
  CCountryCodesLoader unloaded;
  // The cast gives both entries of the braced list the same pointer type; a bare nullptr beside an
  // address would not compile here.
  for (CCountryCodesLoader* binding : {static_cast<CCountryCodesLoader*>(nullptr), &unloaded}) {
    CMsgCache cache(binding);
    Msg msg{MSGSTATUS_PENDING, "g"};
    msg.sender = "";
    msg.to = {"08123456", "+4790000001"};
    ASSERT_EQ(Add(cache, msg), S_OK);
    const CKrMessage m = At(cache, 0);
    EXPECT_EQ(m.GetRecipientMsisdns(';'), "08123456;+4790000001");
    // An empty sender is not left empty: it is replaced by this fixed text, with or without a
    // binding.
    EXPECT_EQ(m.GetSenderMsisdn(), "MSISDNORIGINATOR");
  }
}

TEST_F(MsgCacheTest, ValidateConvertsThroughTheInstalledLibrary) {
  const std::string root = sandbox_.Path("install");
  fs::create_directories(root);
  for (const char* name : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"}) {
    fs::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + name, root + "/" + name);
  }
  fs::copy_file(KR_COUNTRYCODES_SO, root + "/KrCountryCodes.so");
  // The settings have to be in place before the binding is loaded and initialised below, as Init
  // is handed the root key they are stored under.
  ASSERT_TRUE(KrSettings::WriteString(root, KrSettings::GetRootKey(), "InstallRoot"));
  ASSERT_TRUE(KrSettings::WriteString("SE", KrSettings::GetRootKey(), "Country"));
  ASSERT_TRUE(KrSettings::WriteDword(1, KrSettings::GetRootKey(), "ConvertToMsisdn"));
  CCountryCodesLoader binding;
  ASSERT_EQ(binding.Load(), 0);
  ASSERT_EQ(binding.Init(KrSettings::GetRootKey()), 0);
  CMsgCache cache(&binding);
  Msg msg{MSGSTATUS_PENDING, "g"};
  msg.to = {"08123456", "abc"};
  ASSERT_EQ(Add(cache, msg), S_OK);
  // With Sweden as the country, the leading 0 of 08123456 is dropped and +46 put in front, giving
  // +468123456. Text that is no number passes through unchanged, so one bad recipient does not
  // stop the message from being added.
  EXPECT_EQ(At(cache, 0).GetRecipientMsisdns(';'), "+468123456;abc");
}

TEST_F(MsgCacheTest, AResubmittedQueuedMessageIsReplacedInPlace) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e", "", "", "first"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "other", 0, 0, "o"}), S_OK);
  // Same GUID and entry id as the first message, which is still waiting to be sent. The new text
  // takes over slot 0, so the message keeps its turn ahead of the other one and is not sent twice.
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e", "", "", "second"}), S_OK);
  EXPECT_EQ(Count(cache), 2u);
  EXPECT_EQ(Queued(cache), 2u);
  EXPECT_EQ(At(cache, 0).GetText(), "second");
  // Once claimed for sending, a resubmission is a message of its own.
  {
    CMsgCacheLock lock(cache);
    ASSERT_EQ(cache.ClaimMessage(ByEntry(cache, "e"), MSGSTATUS_AWAITMSGID), S_OK);
  }
  // The claimed version may already be on its way to the server, so it can no longer be exchanged
  // for the new text; the count goes from 2 to 3.
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e", "", "", "third"}), S_OK);
  EXPECT_EQ(Count(cache), 3u);
}

// A claim goes from one waiting status to its own in-flight status: PENDING to either awaiting-id
// status, CLIENT_CHANGED to awaiting the change, RETRY_DELETE to awaiting the deletion. Another
// pairing gives S_FALSE, and a target that is no in-flight status gives E_INVALIDARG. Both leave
// the message unchanged.
TEST_F(MsgCacheTest, ClaimsTestAndSetTheInFlightStatus) {
  struct Case {
    const char* name;
    Msg msg;
    int inFlight;
    HRESULT result;
    int statusAfter;
  } cases[] = {
      {"queued send",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       MSGSTATUS_AWAITMSGID,
       S_OK,
       MSGSTATUS_AWAITMSGID},
      {"queued schedule",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       MSGSTATUS_SERVER_AWAITMSGID,
       S_OK,
       MSGSTATUS_SERVER_AWAITMSGID},
      {"server change",
       {MSGSTATUS_CLIENT_CHANGED, "g", 4, 4, "e"},
       MSGSTATUS_SERVER_AWAITCHANGESTATUS,
       S_OK,
       MSGSTATUS_SERVER_AWAITCHANGESTATUS},
      {"server delete",
       {MSGSTATUS_SERVER_RETRY_DELETE, "g", 4, 4, "e"},
       MSGSTATUS_SERVER_AWAITDELSTATUS,
       S_OK,
       MSGSTATUS_SERVER_AWAITDELSTATUS},
      {"already in flight",
       {MSGSTATUS_AWAITMSGID, "g", 0, 0, "e"},
       MSGSTATUS_AWAITMSGID,
       S_FALSE,
       MSGSTATUS_AWAITMSGID},
      {"send of a changed message",
       {MSGSTATUS_CLIENT_CHANGED, "g", 4, 4, "e"},
       MSGSTATUS_AWAITMSGID,
       S_FALSE,
       MSGSTATUS_CLIENT_CHANGED},
      {"not an in-flight status",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       MSGSTATUS_SENT,
       E_INVALIDARG,
       MSGSTATUS_PENDING},
  };
  for (const Case& c : cases) {
    CMsgCache cache;
    ASSERT_EQ(Add(cache, c.msg), S_OK) << c.name;
    CMsgCacheLock lock(cache);
    CKrMessage* m = ByEntry(cache, "e");
    ASSERT_NE(m, nullptr) << c.name;
    // S_FALSE counts as success for SUCCEEDED(), so a sender has to compare with S_OK before it
    // hands the message over; otherwise it would send a message that another sender holds.
    EXPECT_EQ(cache.ClaimMessage(m, c.inFlight), c.result) << c.name;
    EXPECT_EQ(m->GetStatus(), c.statusAfter) << c.name;
    // Durable before the claim returns: the file says so while the lock is still held.
    const std::string file = platform::testing::ReadFile(cache.GetCacheFolder() + "msg0.xml");
    // Checked for refused claims too: there the file must still show the status the message was
    // added with.
    EXPECT_EQ(CKrMessage(file).GetStatus(), c.statusAfter) << c.name;
    if (c.result == S_OK) {
      EXPECT_EQ(cache.ClaimMessage(m, c.inFlight), S_FALSE) << c.name << ": claimed twice";
    }
  }
}

TEST_F(MsgCacheTest, ARefusedRequestGivesTheClaimBack) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e"}), S_OK);
  CMsgCacheLock lock(cache);
  CKrMessage* m = ByEntry(cache, "e");
  // Nothing is claimed yet, so there is nothing to give back, and the message stays queued.
  EXPECT_EQ(cache.ReleaseClaim(m), S_FALSE);
  ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
  cache.CommitChanges(FALSE);
  EXPECT_EQ(Queued(cache), 0u);
  // The commit above took the message out of the queue. Giving the claim back restores PENDING and
  // queues the message again without a further commit, so the next send run finds it.
  EXPECT_EQ(cache.ReleaseClaim(m), S_OK);
  EXPECT_EQ(m->GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(Queued(cache), 1u);
  EXPECT_EQ(cache.ReleaseClaim(m), S_FALSE);
  // A claim whose request went out (the status moved on) cannot be given back.
  ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
  m->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
  EXPECT_EQ(cache.ReleaseClaim(m), S_FALSE);
  EXPECT_EQ(m->GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
}

TEST_F(MsgCacheTest, RemovalSettlesEachKindOfMessage) {
  CAddinUtilityWindow core("KrTestCoreWindow", "KrTestCoreWindow");
  ASSERT_EQ(core.Start(), S_OK);
  // The row says what the removal must do. An unsent message, or a sent one with its id, is
  // deleted at once. One that waits for its id cannot be deleted yet and is deferred. One stored
  // on the server stays until the server has deleted its copy, even when removal from the list was
  // asked for.
  struct Case {
    const char* name;
    Msg msg;
    DWORD mask;
    BOOL removeFromList;
    HRESULT result;
    int statusAfter;  // -1: no longer in MsgList
    bool fileKept;
    size_t deferred;
    bool coreAsked;
  } cases[] = {
      {"unsent queued",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       EID_SELF | EID_TRY_MSGID,
       FALSE,
       S_OK,
       MSGSTATUS_DELETED,
       false,
       0,
       false},
      {"unsent queued, resubmission",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       EID_SELF | EID_TRY_MSGID | EID_HANDS_OFF,
       FALSE,
       S_OK,
       MSGSTATUS_DELETED,
       false,
       0,
       false},
      {"unsent, from the list",
       {MSGSTATUS_PENDING, "g", 0, 0, "e"},
       EID_SELF,
       TRUE,
       S_OK,
       -1,
       false,
       0,
       false},
      {"in flight",
       {MSGSTATUS_AWAITMSGID, "g", 0, 0, "e"},
       EID_SELF,
       FALSE,
       S_OK,
       MSGSTATUS_AWAITMSGID,
       true,
       1,
       false},
      {"sent with id",
       {MSGSTATUS_AWAITRECIPSTAT, "g", 2, 3, "e"},
       EID_SELF,
       FALSE,
       S_OK,
       MSGSTATUS_DELETED,
       false,
       0,
       false},
      {"sent with id, from the list",
       {MSGSTATUS_AWAITRECIPSTAT, "g", 2, 3, "e"},
       EID_SELF,
       TRUE,
       S_OK,
       -1,
       false,
       0,
       false},
      {"on the server",
       {MSGSTATUS_SERVER_SCHEDULED, "g", 2, 3, "e"},
       EID_SELF,
       FALSE,
       S_OK,
       MSGSTATUS_SERVER_RETRY_DELETE,
       true,
       0,
       true},
      {"on the server, resubmission",
       {MSGSTATUS_SERVER_SCHEDULED, "g", 2, 3, "e"},
       EID_SELF | EID_HANDS_OFF,
       TRUE,
       S_OK,
       MSGSTATUS_SERVER_RETRY_DELETE,
       true,
       0,
       true},
      {"by server id",
       {MSGSTATUS_AWAITRECIPSTAT, "g", 2, 3},
       EID_TRY_MSGID,
       FALSE,
       S_OK,
       MSGSTATUS_DELETED,
       false,
       0,
       false},
      {"no match",
       {MSGSTATUS_PENDING, "g", 0, 0, "other"},
       EID_SELF,
       FALSE,
       2,
       MSGSTATUS_PENDING,
       true,
       0,
       false},
  };
  // The window is shared by all rows and keeps what it received, so the expected number grows from
  // row to row instead of starting again.
  size_t coreMessages = 0;
  for (const Case& c : cases) {
    CMsgCache cache;
    cache.SetCoreWindow(core.GetSafeHwnd());
    ASSERT_EQ(Add(cache, c.msg), S_OK) << c.name;
    const std::string file = cache.GetCacheFolder() + "msg0.xml";
    ASSERT_TRUE(fs::exists(file)) << c.name;
    // The query differs from the cached messages in its GUID and agrees with some of them in entry
    // id "e" and id 2/3. The mask decides which of these is compared, so one query serves all the
    // rows.
    const std::string query = Envelope({MSGSTATUS_PENDING, "q", 2, 3, "e"});
    {
      CMsgCacheLock lock(cache);
      CKrMessage* out = nullptr;
      EXPECT_EQ(cache.RemoveMessageFromCache(query, c.mask, &out, c.removeFromList, TRUE), c.result)
          << c.name;
      // The file is settled before the removal returns.
      EXPECT_EQ(fs::exists(file), c.fileKept) << c.name;
      // A message taken out of the list no longer exists, so no pointer to it is handed out. A
      // message that stays, under whatever status, is returned to the caller.
      EXPECT_EQ(out == nullptr, c.statusAfter == -1 || c.result == 2) << c.name;
    }
    // Looked at again after the release, which writes waiting changes: it must not bring back a
    // file that the removal deleted.
    EXPECT_EQ(fs::exists(file), c.fileKept) << c.name;
    if (c.statusAfter == -1) {
      EXPECT_EQ(Count(cache), 0u) << c.name;
    } else {
      ASSERT_EQ(Count(cache), 1u) << c.name;
      EXPECT_EQ(At(cache, 0).GetStatus(), c.statusAfter) << c.name;
      if (c.fileKept) {
        EXPECT_EQ(CKrMessage(platform::testing::ReadFile(file)).GetStatus(), c.statusAfter)
            << c.name;
      }
    }
    EXPECT_EQ(cache.GetQueuedOperationCount(), c.deferred) << c.name;
    if (c.statusAfter == MSGSTATUS_DELETED) {
      // A deleted message may keep its slot in the queue or in the pending list until the garbage
      // is collected, so both are collected before the slots are counted.
      cache.CollectQueuedGarbage();
      cache.CollectPendingGarbage();
      EXPECT_EQ(Queued(cache) + Pending(cache), 0u) << c.name;
    }
    if (c.coreAsked) {
      ++coreMessages;
      // The window receives its messages on its own time, so the test waits for the number due
      // before it reads them.
      ASSERT_TRUE(core.WaitForReceived(coreMessages)) << c.name;
      const auto received = core.GetNotifications();
      ASSERT_EQ(received.size(), coreMessages);
      EXPECT_EQ(received.back().wParam, 0u);
    }
  }
  // Catches a row that asked the core without reason: two rows concern a message on the server, so
  // two messages in all may have arrived.
  EXPECT_EQ(core.GetReceived().size(), coreMessages);
}

TEST_F(MsgCacheTest, SkipDeletedFindsNoDeletedMessage) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e"}), S_OK);
  ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, TRUE), S_OK);
  // The first removal left the message in the list as deleted. With EID_SKIP_DELETED it is passed
  // over and the result is 2; without the flag, as below, it is found again and the repeated
  // removal succeeds.
  EXPECT_EQ(cache.RemoveMessageFromCache("e", EID_SELF | EID_SKIP_DELETED, nullptr, FALSE, TRUE),
            2);
  EXPECT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, TRUE), S_OK);
}

TEST_F(MsgCacheTest, ARemovedServerCopyLeavesTheListOnceTheServerDeletedIt) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "g", 2, 3, "e"}), S_OK);
  ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, TRUE, TRUE), S_OK);
  // The list keeps the message although TRUE asked for it to go: it carries the id that the
  // request to delete the server's copy needs.
  EXPECT_EQ(Count(cache), 1u);
  {
    CMsgCacheLock lock(cache);
    CKrMessage* m = nullptr;
    ASSERT_EQ(cache.GetMsg(2, 3, &m), S_OK);
    ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_SERVER_AWAITDELSTATUS), S_OK);
    // The wish to leave the list was remembered from the removal above. Once the server has
    // confirmed, the release of the lock drops the message without a further call, and the pointer
    // is dead from then on.
    m->SetStatus(MSGSTATUS_SERVER_DELETED, 1);
  }
  EXPECT_EQ(Count(cache), 0u);
  // A final message's file goes with the next batch.
  ASSERT_TRUE(cache.FlushFiles());
  EXPECT_TRUE(cachetest::FilesIn(cache.GetCacheFolder()).empty());
}

TEST_F(MsgCacheTest, DeferredDeletionsWaitForFlightToEnd) {
  struct Case {
    const char* name;
    int status;  // after the removal was deferred
    int high;
    // What one pass over the deferred operations returns: E_FAIL while the message is still in
    // flight, with the operation kept for a later pass; S_OK once it was carried out; 2 when its
    // message no longer exists.
    HRESULT passResult;
    int statusAfter;
    size_t left;
  } cases[] = {
      {"still in flight", MSGSTATUS_AWAITMSGID, 0, E_FAIL, MSGSTATUS_AWAITMSGID, 1},
      {"id arrived", MSGSTATUS_AWAITRECIPSTAT, 7, S_OK, MSGSTATUS_DELETED, 0},
      {"failed without id", MSGSTATUS_ERROR, 0, S_OK, MSGSTATUS_DELETED, 0},
      {"queued again", MSGSTATUS_PENDING, 0, S_OK, MSGSTATUS_DELETED, 0},
  };
  for (const Case& c : cases) {
    CMsgCache cache;
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e"}), S_OK);
    {
      CMsgCacheLock lock(cache);
      CKrMessage* m = ByEntry(cache, "e");
      ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
      // The last argument decides what happens to a message in flight: FALSE refuses the removal,
      // TRUE accepts it and defers it. Only the second call leaves an operation behind.
      ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, FALSE), E_FAIL);
      ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, TRUE), S_OK);
      EXPECT_EQ(m->GetStatus(), MSGSTATUS_AWAITMSGID);
      m->SetStatus(c.status, 1);
      // The one number serves for both halves, so 7 gives the id 7/7 and 0 leaves the message
      // without an id.
      m->SetMsgId(c.high, c.high);
    }
    // Called after the lock has been released. A message that went back to the queue is deleted as
    // well; otherwise it would be sent although the user had removed it.
    EXPECT_EQ(cache.ProcessQueuedOperations(), c.passResult) << c.name;
    EXPECT_EQ(At(cache, 0).GetStatus(), c.statusAfter) << c.name;
    EXPECT_EQ(cache.GetQueuedOperationCount(), c.left) << c.name;
    if (c.statusAfter == MSGSTATUS_DELETED) {
      EXPECT_TRUE(cachetest::FilesIn(cache.GetCacheFolder()).empty()) << c.name;
    }
  }
  // The message went for good meanwhile: the operation is dropped.
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_AWAITMSGID, "g", 0, 0, "e"}), S_OK);
  ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, TRUE), S_OK);
  {
    CMsgCacheLock lock(cache);
    CKrMessage* m = ByEntry(cache, "e");
    m->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
    m->SetMsgId(1, 1);
  }
  // The message has its id now, so this removal takes effect at once while the deferred one is
  // still waiting. The pass below must drop that operation rather than reach for a message that is
  // gone.
  ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, TRUE, TRUE), S_OK);
  EXPECT_EQ(cache.ProcessQueuedOperations(), 2);
  EXPECT_EQ(cache.GetQueuedOperationCount(), 0u);
}

TEST_F(MsgCacheTest, TheServersScheduledListUpdatesMessagesAndAsksForDeletionOfFinishedOnes) {
  CAddinUtilityWindow core("KrTestCoreWindow", "KrTestCoreWindow");
  ASSERT_EQ(core.Start(), S_OK);
  CMsgCache cache;
  cache.SetCoreWindow(core.GetSafeHwnd());
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "g", 5, 6}), S_OK);
  // Writable arrays, because the record's fields are plain char pointers and cannot take string
  // literals.
  char number[] = "+4790000001";
  char label[] = "F:Delivered";
  char text[] = "Delivered";
  clientcore::KRSCHEDULED_ITEM item{number, label, text};
  // Zeroed, so the second entry has no items and a null item pointer. Its id is unknown to the
  // cache, and its item data is not needed.
  clientcore::KRSCHEDULED_ENTRY entries[2] = {};
  entries[0].MsgIdHigh = 5;
  entries[0].MsgIdLow = 6;
  entries[0].ItemCount = 1;
  entries[0].Items = &item;
  entries[1].MsgIdHigh = 9;  // not cached
  entries[1].MsgIdLow = 9;
  clientcore::KRSCHEDULED_LIST_RESULT result{};
  result.EntryCount = 2;
  result.Entries = entries;
  // An entry for a message that is not cached is traced and skipped. It neither stops the others
  // nor changes the result.
  EXPECT_EQ(cache.UpdateScheduledMessages(result), S_OK);
  EXPECT_TRUE(Traced("Failed to locate internal object for msg: h(9)-l(9)"));
  const CKrMessage m = At(cache, 0);
  // The only recipient is reported as delivered, which makes the whole message final. It leaves
  // the pending list without a commit by the caller, and its server copy becomes one to delete.
  EXPECT_EQ(m.GetStatus(), MSGSTATUS_SERVER_SENT);
  EXPECT_EQ(m.GetRecipientStatusTexts(';'), "Delivered");
  EXPECT_EQ(Pending(cache), 0u);
  EXPECT_EQ(cache.TakeWantedServerDeletes(), (std::vector<std::pair<int, int>>{{5, 6}}));
  // Taking the list empties it, so the same deletion is not requested twice.
  EXPECT_TRUE(cache.TakeWantedServerDeletes().empty());
  ASSERT_TRUE(core.WaitForReceived(1));
  EXPECT_EQ(core.GetNotifications().front().wParam, 0u);
  // Final: its file goes with the next batch (nobody waits for a finished message's removal).
  ASSERT_TRUE(cache.FlushFiles());
  EXPECT_TRUE(cachetest::FilesIn(cache.GetCacheFolder()).empty());
}

TEST_F(MsgCacheTest, DelMessageOnlyParses) {
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g"}), S_OK);
  EXPECT_EQ(cache.DelMessage(Envelope({MSGSTATUS_PENDING, "g"})), S_OK);
  EXPECT_TRUE(FAILED(cache.DelMessage("not xml")));
  // The envelope names the cached message, yet it stays: S_OK from DelMessage says no more than
  // that the text could be read. Deleting goes through RemoveMessageFromCache.
  EXPECT_EQ(Count(cache), 1u);
}

TEST_F(MsgCacheTest, TheAddinHearsOfACommitOnlyAfterTheLockIsReleased) {
  CMsgCache cache;
  EXPECT_EQ(cache.FindOutlookWindow(), nullptr);
  // Without the add-in's window the notification is traced and dropped; the commit itself does not
  // fail.
  cache.CommitChanges(TRUE);
  EXPECT_TRUE(Traced("Could not find class: Korvanta Outlook Utility window version 4.0"));
  cache.CommitChanges(FALSE);  // nothing changed: nothing to post

  CAddinUtilityWindow addin;
  ASSERT_EQ(addin.Start(), S_OK);
  // A message of the test's own. Its place among the received ones shows when the notification was
  // posted.
  constexpr UINT kMarker = WM_USER + 77;
  {
    CMsgCacheLock lock(cache);
    cache.CommitChanges(TRUE);
    // Posted from this thread after the commit: a 1124 posted under the lock would come first.
    ASSERT_TRUE(PostMessageA(addin.GetSafeHwnd(), kMarker, 0, 0));
  }
  ASSERT_TRUE(addin.WaitForReceived(2));
  const auto received = addin.GetReceived();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, kMarker);
  EXPECT_EQ(received[1].message, WM_INTERNAL_COM);
  EXPECT_EQ(received[1].wParam, 0u);
  EXPECT_EQ(received[1].lParam, 0);
  EXPECT_EQ(received[1].sender.process_id, static_cast<DWORD>(getpid()));

  // A window that went and came back is found again.
  addin.Stop();
  ASSERT_EQ(addin.Start(), S_OK);
  // The restarted window need not have the handle the cache used before, so a failed post has to
  // lead to a new search instead of a lost notification.
  cache.CommitChanges(TRUE);
  ASSERT_TRUE(addin.WaitForReceived(3));
  // Three messages arrived in all. The marker is not a notification, so one is left from each of
  // the two commits.
  EXPECT_EQ(addin.GetNotifications().size(), 2u);
}

TEST_F(MsgCacheTest, EveryNotificationOfOneReleaseReachesTheAddin) {
  // One release posts many notifications (each commit of a send run posts one); the add-in's
  // window is looked for once for them all, and each one is still posted, or traced as not
  // found, as it was one by one.
  CMsgCache cache;
  // The lock is held for the whole loop and released when the lambda returns, so all the
  // notifications go out in that one release.
  auto release = [&cache](int notifications) {
    CMsgCacheLock lock(cache);
    for (int i = 0; i < notifications; ++i) cache.NotifyClient(static_cast<WPARAM>(i), 0);
  };
  release(3);
  // The single search fails for all three, but each notification leaves its own trace line, so
  // none is lost without a record.
  EXPECT_EQ(TraceCount("Could not find class: Korvanta Outlook Utility window version 4.0"), 3u);

  CAddinUtilityWindow addin;
  ASSERT_EQ(addin.Start(), S_OK);
  release(3);
  ASSERT_TRUE(addin.WaitForReceived(3));
  EXPECT_EQ(TraceCount("PostMessage(WM_INTERNAL_COM,.. returned: 1"), 3u);

  // A window that went and came back is looked for again by the next release, once.
  addin.Stop();
  // The counts at the end cover the last release only; the three posts to the first window would
  // otherwise be added to them.
  ClearTrace();
  ASSERT_EQ(addin.Start(), S_OK);
  release(3);
  ASSERT_TRUE(addin.WaitForReceived(6));  // the record keeps what the first window got
  const auto notifications = addin.GetNotifications();
  ASSERT_EQ(notifications.size(), 6u);
  // Two releases of three give 0, 1, 2, 0, 1, 2: the order within a release is kept, also across
  // the new search.
  for (size_t i = 0; i < notifications.size(); ++i)
    EXPECT_EQ(notifications[i].wParam, static_cast<WPARAM>(i % 3));
  EXPECT_EQ(TraceCount("New FindWindow, PostMessage(WM_INTERNAL_COM,.. returned: 1"), 1u);
  // The shorter text is part of the longer one above, so the three are the post after the new
  // search and the two that used its result.
  EXPECT_EQ(TraceCount("PostMessage(WM_INTERNAL_COM,.. returned: 1"), 3u);
}

}  // namespace
