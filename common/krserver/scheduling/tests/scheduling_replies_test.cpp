// The scheduling road against msgserver: add, change and delete, each ending once at the server,
// also across connection failures, a change and a delete in flight together, error replies with
// another message waiting, a restart with a wanted delete, and the list replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/krserver/scheduling/tests/scheduling_fixture.h"

namespace schedtest {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Fault(const std::string& form, const std::string& kind) {
  std::string line = form;
  line.replace(line.find("KIND"), 4, kind);
  return line;
}

// Both ways the client core reports a request that never reached the server. A refused
// connection is not tied to a request kind: exactly the client core's five tries are refused,
// while no other request of the engine is under way.
class ConnectionFailureTest : public SchedulingTest,
                              public ::testing::WithParamInterface<const char*> {};

// Each request that failed to reach the server is repeated by the core's next run, and the
// server ends with one copy, then the changed copy, then none; the message is never sent.
TEST_P(ConnectionFailureTest, EachRequestIsRepeatedAndEndsOnceAtTheServer) {
  StartSchedulingCore();

  // Add: the message waits in the queue again, without a server identifier.
  Control(Fault(GetParam(), "addscheduled"));
  AddScheduled("m");
  Kick();
  ASSERT_TRUE(WaitForTrace("The add request"));
  coretest::Snapshot s = Read("m");
  EXPECT_EQ(s.status, MSGSTATUS_PENDING);
  EXPECT_TRUE(s.queued);
  EXPECT_FALSE(s.pending);
  EXPECT_EQ(s.low, 0);
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_SCHEDULED));
  s = Read("m");
  EXPECT_EQ(CountOf(State(), " scheduled "), 1u) << State();
  EXPECT_NE(ServerLine(s.low).find("status Pscheduled"), std::string::npos) << State();

  // Change: back to 13, never an add; the next run changes the one copy.
  Control(Fault(GetParam(), "changescheduled"));
  Change("m", "Changed-text");
  Kick();
  ASSERT_TRUE(WaitForTrace("The change request"));
  EXPECT_EQ(Read("m").status, MSGSTATUS_CLIENT_CHANGED);
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_SCHEDULED));
  EXPECT_EQ(Calls("KrAddScheduled").size(), 2u);
  EXPECT_EQ(Calls("KrChangeScheduled").size(), 2u);
  EXPECT_EQ(CountOf(State(), " scheduled "), 1u) << State();
  const std::string held = FileText(data_ + "/messages.txt");
  EXPECT_NE(held.find("Changed-text"), std::string::npos) << held;
  EXPECT_EQ(held.find("Scheduled-text"), std::string::npos) << held;

  // Delete: the mark stays (15) until the server has deleted its copy.
  Control(Fault(GetParam(), "deletescheduled"));
  EXPECT_EQ(UserDelete("m"), 1);
  ASSERT_TRUE(WaitForTrace("The delete request"));
  EXPECT_EQ(Read("m").status, MSGSTATUS_SERVER_RETRY_DELETE);
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_DELETED));
  EXPECT_EQ(ServerLine(s.low), "");
  Control("clock +300");
  EXPECT_EQ(CountOf(State(), "message "), 0u) << State();
  // Every request was made by the core thread.
  for (const ExportCall& call : Calls())
    EXPECT_EQ(call.thread, core_->GetWorkerThreadId()) << call.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, ConnectionFailureTest,
                         ::testing::Values("next 5 KIND tlsrefused", "next KIND http 503"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "ServerNotFound"
                                                              : "ServerNotAvail");
                         });

// A delete asked for while the server still holds the change: both replies find their request,
// the delete wins, and the server ends with the message deleted.
TEST_F(SchedulingTest, ChangeAndDeleteInFlightTogetherEndDeleted) {
  StartSchedulingCore();
  Schedule("m");
  const int id = Read("m").low;
  Control("next changescheduled delay 1000");
  Change("m", "Changed-text");
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_AWAITCHANGESTATUS));
  EXPECT_EQ(UserDelete("m"), 1);
  ASSERT_TRUE(WaitForTrace("CoreMsgId: 23 "));
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_DELETED));
  EXPECT_EQ(TraceCount("CoreMsgId: 24 "), 1u);
  EXPECT_FALSE(Traced("No matching outbox record"));
  EXPECT_EQ(Calls("KrChangeScheduled").size(), 1u);
  EXPECT_EQ(Calls("KrDeleteScheduled").size(), 1u);
  EXPECT_EQ(ServerLine(id), "");
  Control("clock +300");
  EXPECT_EQ(CountOf(State(), "message "), 0u) << State();
}

// Error replies carry no server identifier; they reach their own message through the request
// map, while a queued message without an identifier stays as it was. Boxes go to the GUI thread.
// A refused change or delete leaves the message in error, also when a list reply still shows the
// server's copy: that copy is not deleted behind the user's back.
TEST_F(SchedulingTest, ErrorRepliesReachTheirOwnMessage) {
  StartSchedulingCore();
  Schedule("m1");
  Schedule("m2");
  const int id1 = Read("m1").low;
  const int id2 = Read("m2").low;
  // A message that keeps failing to reach the server waits in the queue without an identifier.
  Control("always addscheduled http 503");
  AddScheduled("other");
  Kick();
  ASSERT_TRUE(WaitForTrace("The add request"));

  ASSERT_TRUE(WaitForListReplies());
  Control("next changescheduled error REFUSED Not now");
  Change("m1", "Changed-text");
  Kick();
  ASSERT_TRUE(WaitForStatus("m1", MSGSTATUS_ERROR));
  ASSERT_TRUE(WaitForListReplies());
  Control("next deletescheduled error REFUSED Gone already");
  EXPECT_EQ(UserDelete("m2"), 1);
  ASSERT_TRUE(WaitForStatus("m2", MSGSTATUS_ERROR));

  // Each run hands "other" over again and it fails again: once every one of those adds was
  // answered (all but the two that scheduled m1 and m2), it waits in the queue once more.
  ASSERT_TRUE(WaitUntil(
      [&] { return TraceCount("The add request") + 2 == Calls("KrAddScheduled").size(); }));
  const coretest::Snapshot other = Read("other");
  EXPECT_EQ(other.status, MSGSTATUS_PENDING);
  EXPECT_TRUE(other.queued);
  EXPECT_EQ(other.low, 0);
  // A reply's box is asked for once its outcome is committed, so the statuses seen above do not
  // mean the boxes were handed to the GUI thread yet. The replies are handled one after another:
  // once the last box is shown, every box is in, and the marker shows none came for "other".
  boxes_.WaitForText("Gone already");
  const std::vector<coretest::BoxWatcher::Shown> boxes = BoxesSoFar();
  std::string texts;
  for (const auto& box : boxes) texts += "[" + box.text + "]";
  ASSERT_EQ(boxes.size(), 2u) << texts;
  EXPECT_EQ(boxes[0].text, "Not now");
  EXPECT_EQ(boxes[1].text, "Gone already");
  for (const auto& box : boxes) EXPECT_NE(box.thread, core_->GetWorkerThreadId());

  // The server still lists both copies.
  for (const char* name : {"m1", "m2"}) {
    const coretest::Snapshot s = Read(name);
    EXPECT_EQ(Scheduling().RequestMessageStatus(s.low, s.high), 1) << name;
  }
  ASSERT_TRUE(WaitForListReplies());
  EXPECT_EQ(Read("m1").status, MSGSTATUS_ERROR);
  EXPECT_EQ(Read("m2").status, MSGSTATUS_ERROR);
  EXPECT_EQ(Calls("KrDeleteScheduled").size(), 1u);
  EXPECT_NE(ServerLine(id1), "") << State();
  EXPECT_NE(ServerLine(id2), "") << State();
}

// A delete wanted while the server cannot be reached survives a restart of the engine and goes
// out once the server is back; the server never sends the message.
TEST_F(SchedulingTest, WantedDeleteSurvivesARestart) {
  StartSchedulingCore();
  Schedule("m");
  const int id = Read("m").low;
  server_.Stop();
  EXPECT_EQ(UserDelete("m"), 1);
  ASSERT_TRUE(WaitForTrace("The delete request"));
  EXPECT_EQ(Read("m").status, MSGSTATUS_SERVER_RETRY_DELETE);

  core_.reset();
  cache_ = std::make_unique<CMsgCache>();
  cache_->Serialize(0);
  coretest::Snapshot s = Read("m");
  EXPECT_EQ(s.status, MSGSTATUS_SERVER_RETRY_DELETE);
  EXPECT_TRUE(s.pending);
  ASSERT_TRUE(
      server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox_.Path("tls")}));
  setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
  coretest::SetString(std::string(kRoot) + "\\Core", "RemoteHost",
                      "127.0.0.1:" + std::to_string(server_.port()));
  StartSchedulingCore();
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_SERVER_DELETED));
  EXPECT_EQ(ServerLine(id), "");
  Control("clock +300");
  EXPECT_EQ(CountOf(State(), "message "), 0u) << State();
}

// Each reply's outcome is on disk once it is handled, so a restart right after it neither asks
// the server again nor sends anything: a change taken, a change refused, a delete taken, and the
// cleanup delete of a delivered message. The restart reads the folder, not the live cache.
TEST_F(SchedulingTest, RepliesReachTheDiskBeforeARestart) {
  StartSchedulingCore();
  Schedule("taken");
  Schedule("refused");
  Schedule("deleted");
  Schedule("delivered");
  ASSERT_TRUE(WaitUntil(
      [&] { return TraceCount("Done with list reply") == Calls("KrGetScheduled").size(); }));

  Change("taken", "Changed-text");
  Kick();
  ASSERT_TRUE(WaitUntil([&] { return PeekStatus("taken") == MSGSTATUS_SERVER_SCHEDULED; }));
  EXPECT_EQ(StatusAfterRestart("taken"), MSGSTATUS_SERVER_SCHEDULED);

  Control("next changescheduled error REFUSED Not now");
  Change("refused", "Changed-text");
  Kick();
  ASSERT_TRUE(WaitUntil([&] { return PeekStatus("refused") == MSGSTATUS_ERROR; }));
  EXPECT_EQ(StatusAfterRestart("refused"), -1);

  const coretest::Snapshot deleted = Read("deleted");
  EXPECT_EQ(Scheduling().DeleteMessage(deleted.low, deleted.high, nullptr, true), 1);
  ASSERT_TRUE(WaitUntil([&] { return PeekStatus("deleted") == MSGSTATUS_SERVER_DELETED; }));
  EXPECT_EQ(StatusAfterRestart("deleted"), -1);

  const coretest::Snapshot delivered = Read("delivered");
  Control("clock +300");
  EXPECT_EQ(Scheduling().RequestMessageStatus(delivered.low, delivered.high), 1);
  ASSERT_TRUE(WaitUntil([&] { return PeekStatus("delivered") == MSGSTATUS_SERVER_DELETED; }));
  EXPECT_EQ(StatusAfterRestart("delivered"), -1);
  EXPECT_EQ(Calls("KrChangeScheduled").size(), 2u);
}

// List replies on the core window: one with its error flag leaves the cache alone; once every
// recipient is final the message is sent (8) and its copy's cleanup delete ends it in 10; a
// cleanup delete that fails leaves it delivered (8), with no error and no box.
TEST_F(SchedulingTest, ListRepliesUpdateTheCacheAndCleanUp) {
  StartSchedulingCore();
  Schedule("early", 150);
  Schedule("late", 600);
  // The core's runs asked for the states of its scheduled messages too: those replies are in.
  ASSERT_TRUE(WaitUntil(
      [&] { return TraceCount("Done with list reply") == Calls("KrGetScheduled").size(); }));
  const coretest::Snapshot early = Read("early");
  const coretest::Snapshot late = Read("late");

  Control("next getscheduled error DENIED No list today");
  EXPECT_EQ(Scheduling().RequestMessageStatus(early.low, early.high), 1);
  ASSERT_TRUE(WaitForTrace("The list reply says: DENIED"));
  ASSERT_TRUE(WaitUntil(
      [&] { return TraceCount("Done with list reply") == Calls("KrGetScheduled").size(); }));
  EXPECT_EQ(Read("early").status, MSGSTATUS_SERVER_SCHEDULED);
  EXPECT_EQ(Read("early").labels, early.labels);

  // Sent by the server; its cleanup delete cannot reach it.
  Control("clock +300");
  Control("next deletescheduled http 503");
  EXPECT_EQ(Scheduling().RequestMessageStatus(early.low, early.high), 1);
  ASSERT_TRUE(WaitForTrace("The cleanup delete request"));
  coretest::Snapshot s = Read("early");
  EXPECT_EQ(s.status, MSGSTATUS_SERVER_SENT);
  EXPECT_EQ(s.labels, "Fdelivered");

  Control("clock +600");
  EXPECT_EQ(Scheduling().RequestMessageStatus(late.low, late.high), 1);
  ASSERT_TRUE(WaitForStatus("late", MSGSTATUS_SERVER_DELETED));
  EXPECT_NE(ServerLine(late.low).find(" unlisted"), std::string::npos) << State();
  EXPECT_EQ(Read("early").status, MSGSTATUS_SERVER_SENT);
  EXPECT_TRUE(BoxesSoFar().empty());
}

}  // namespace
}  // namespace schedtest
