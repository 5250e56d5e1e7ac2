// Account values, registration, account changes, capabilities, client updates, the shutdown and
// the window's senders.
#include <spawn.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "clientcore/KrRequest.h"
#include "common/krserver/core/tests/core_fixture.h"
#include "platform/sync/manual_clock.h"

// POSIX leaves this declaration to the program. RunPeer hands it to posix_spawn so the child
// process gets the test's environment.
extern char** environ;

namespace coretest {
namespace {

std::string ReadValue(const std::string& key, const char* name) {
  return KrSettings::ReadString("<none>", key, name);
}

TEST_F(CoreTest, AccountValuesAreWrittenAndCapabilitiesAskedFor) {
  StartCore();
  // The account values are written after StartCore has returned, so the registry checks must wait
  // for this trace.
  ASSERT_TRUE(WaitForTrace("Wrote the following account data to registry"));
  EXPECT_EQ(KrSettings::GetDefaultAccount(), "ACC1");
  EXPECT_EQ(core_->GetAccountId(), "ACC1");
  EXPECT_EQ(KrSettings::GetAccountID(), "ACC1");
  EXPECT_EQ(KrSettings::GetUserEmail(), "jo@example.org");
  EXPECT_EQ(KrSettings::GetPrepaidBalance(), 50u);
  EXPECT_EQ(ReadValue(KrSettings::GetAccountKey(), "UserName"), "Jo Doe");
  EXPECT_EQ(ReadValue(KrSettings::GetAccountKey(), "GroupID"), "g1");
  EXPECT_EQ(ReadValue(KrSettings::GetAccountKey(), "ReplyType"), "sms");
  // ServerCapability was 0: the capability request went out and its answer is kept.
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  // The five bits add up to 0x3B.
  EXPECT_EQ(KrSettings::GetServerCapability(), 0x1u | 0x2u | 0x8u | 0x10u | 0x20u);
  EXPECT_EQ(RequestLines("reqcapability00:").size(), 1u);
}

// Sends answered while an account-status request is out share the next one: the server sees far
// fewer requests than sends, and the values after the last send still reach the registry.
TEST_F(CoreTest, SendRepliesShareTheAccountStatusRequests) {
  constexpr int kSends = 24;
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  // Counted once the startup exchanges have been traced, so that only requests made because of the
  // sends enter the difference below.
  const size_t before = RequestLines("reqstatus00:").size();
  for (int i = 0; i < kSends; ++i) Add("E" + std::to_string(i));
  Kick();
  // The total reaches 24 only with the last send, so this trace shows that the final values were
  // written and not those of an earlier shared request.
  ASSERT_TRUE(WaitForTrace("MsgsTotal: [" + std::to_string(kSends) + "]"));
  EXPECT_EQ(ReadValue(KrSettings::GetAccountKey(), "MsgsTotal"), std::to_string(kSends));
  EXPECT_EQ(RequestLines("reqsend00:").size(), static_cast<size_t>(kSends));
  const size_t asked = RequestLines("reqstatus00:").size() - before;
  // The bound is 24 / 3 = 8 status requests for 24 sends; one request per send would give 24 and
  // fail.
  EXPECT_LE(asked, static_cast<size_t>(kSends / 3)) << asked;
}

// The account trace names every value, in its fixed order; values too long for its text give the
// argument error instead of a cut list.
class AccountTraceTest : public CoreTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string Accounts() override {
    std::string accounts = CoreTest::Accounts();
    // The six characters of "Jo Doe" are replaced by 1100 letters, which makes this one value too
    // long for the trace text while the others stay as they are.
    if (GetParam()) accounts.replace(accounts.find("Jo Doe"), 6, std::string(1100, 'J'));
    return accounts;
  }
  // Returns a copy of the first matching line, taken under the trace lock, or an empty string when
  // none matches. The test relies on the empty result to show that no list was traced.
  std::string TraceWith(const std::string& part) {
    std::lock_guard<std::mutex> guard(traceLock_);
    for (const std::string& line : trace_)
      if (line.find(part) != std::string::npos) return line;
    return std::string();
  }
};

TEST_P(AccountTraceTest, ListsEveryValueInOrderOrSaysItCouldNot) {
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  const std::string written = TraceWith("Wrote the following account data to registry:");
  if (GetParam()) {
    // For the long name the whole list must be missing, not merely shortened, and the argument
    // error must stand in the trace.
    EXPECT_EQ(written, "");
    EXPECT_TRUE(Traced("_snprintf argument error."));
    return;
  }
  EXPECT_FALSE(Traced("_snprintf argument error."));
  size_t at = 0;
  for (const char* name : {"AccountID: [ACC1]",
                           "AccountType: [",
                           "MsisdnOriginator: [",
                           "MSISDN: [+4790000000]",
                           "GroupID: [g1]",
                           "UserName: [Jo Doe]",
                           "UserEmail: [jo@example.org]",
                           "PrepaidBalance: [",
                           "MsgsTotal: [",
                           "MsgsPeriod: [",
                           "Period: [",
                           "ReplyOriginator: [",
                           "TextOriginator: [",
                           "ReplyEmailSenderDomain: [",
                           "ReplyType: [sms]",
                           "ErrorLabel: [",
                           "ErrorMessage: [",
                           "AllowedToSend: [",
                           "AllowOriginator: [",
                           "AllowMsIsdnOriginator: [",
                           "AllowSignup: [",
                           "MessageLength: ["}) {
    // Each search starts after the previous match, so a name in the wrong place is not found. The
    // leading line break ties the name to the start of a line; without it "Period: [" would also
    // match inside "MsgsPeriod: [".
    const size_t found = written.find(std::string("\n") + name, at);
    ASSERT_NE(found, std::string::npos) << name << " after " << at << " in " << written;
    at = found + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, AccountTraceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TooLong" : "Fitting"; });

TEST_F(CoreTest, AnEmptyAuthIdSendsNoAccountRequest) {
  // An empty AuthId makes the account count as not registered, though its key and its id are still
  // there.
  SetString(std::string(kRoot) + "\\Accounts\\ACC1", "AuthId", "");
  StartCore();
  EXPECT_TRUE(Traced("Client not registered"));
  EXPECT_FALSE(core_->CORE_RequestAccountUpdate());
  // The request log is read after the core is gone, when no late request can be added to it.
  // Several tests below use the same order.
  core_.reset();
  EXPECT_TRUE(RequestLines("reqstatus00:").empty());
}

class LongAccountTest : public CoreTest {
 protected:
  const std::string kLong = std::string(32, 'A');
};

// The 32-letter id has an AuthId, so the account looks registered and the id itself is what stands
// in the way. The checks cover its own key, the key of ACC1 and the default account, to show that
// the values were not written elsewhere either.
TEST_F(LongAccountTest, AnAccountIdThatIsNoKeyNameWritesNothing) {
  SetString(std::string(kRoot) + "\\Accounts", "DefaultAccount", kLong);
  SetString(std::string(kRoot) + "\\Accounts\\" + kLong, "AuthId", "key-1");
  StartCore();
  core_->CORE_RequestAccountUpdate();
  core_.reset();
  EXPECT_FALSE(Traced("Wrote the following account data to registry"));
  EXPECT_EQ(ReadValue(std::string(kRoot) + "\\Accounts\\" + kLong, "UserName"), "<none>");
  EXPECT_EQ(ReadValue(std::string(kRoot) + "\\Accounts\\ACC1", "UserName"), "<none>");
  EXPECT_EQ(ReadValue(std::string(kRoot) + "\\Accounts", "DefaultAccount"), kLong);
}

class RegisterTest : public CoreTest {
 protected:
  // Each call rewrites the script file, and the last argument of setenv lets the new value replace
  // an old one, so a test can script several registrations in turn.
  void Script(const std::string& lines) {
    platform::testing::WriteFile(sandbox_.Path("script.txt"), lines);
    setenv("KR_REGISTER_SCRIPT", sandbox_.Path("script.txt").c_str(), 1);
    setenv("KR_REGISTER_LOG", sandbox_.Path("register.log").c_str(), 1);
  }
};

TEST_F(RegisterTest, RegistrationThatGivesNoUsableAccountCreatesNothing) {
  // The default account is cleared in both places, under Accounts and at the root, so that the
  // test begins with no account at all.
  SetString(std::string(kRoot) + "\\Accounts", "DefaultAccount", "");
  SetString(std::string(kRoot), "DefaultAccount", "");
  StartCore();
  const struct {
    const char* script;
    const char* why;
  } cases[] = {
      {"", "registered without an account id"},
      {"3 0\n", "cancelled"},
      {"4 0\n", "failed"},
  };
  // The cases run against one core in turn. Each must fail and leave the default account empty, so
  // no case starts with an account left by the one before.
  for (const auto& c : cases) {
    Script(c.script);
    EXPECT_FALSE(core_->CORE_RegisterEx()) << c.why;
    EXPECT_EQ(KrSettings::GetDefaultAccount(), "") << c.why;
  }
  core_.reset();
  EXPECT_TRUE(RequestLines("reqstatus00:").empty());
  EXPECT_TRUE(Traced("invalid account id"));
}

TEST_F(RegisterTest, RegistrationMakesTheAccountKeyAndAsksForItsStatus) {
  SetString(std::string(kRoot) + "\\Accounts", "DefaultAccount", "");
  SetString(std::string(kRoot), "DefaultAccount", "");
  SetString(kRoot, "Country", "NO");
  StartCore();
  Script("1 0 22334455||||||\n");
  ASSERT_TRUE(core_->CORE_RegisterEx());
  // The id comes out of the registration and is not known beforehand, so it is read back here and
  // used for the checks that follow.
  const std::string account = KrSettings::GetDefaultAccount();
  ASSERT_FALSE(account.empty());
  HKEY key = nullptr;
  // Opening the key is the proof that it exists; the handle serves nothing else and is closed at
  // once.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\Accounts\\" + account).c_str(), 0,
                    KEY_READ, &key),
      ERROR_SUCCESS);
  RegCloseKey(key);
  // The status of the new account is asked for under its own id and written when it comes.
  ASSERT_TRUE(WaitForTrace("Wrote the following account data to registry"));
  EXPECT_EQ(core_->GetAccountId(), account);
  const auto status = RequestLines("reqstatus00:");
  // Exactly one status request is expected, and it must carry the new id, which shows that it was
  // not sent for an empty or earlier account.
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].find(account), std::string::npos) << status[0];
}

TEST_F(CoreTest, AccountChangeTable) {
  StartCore();
  // The startup account data must have been written before any failure is scripted for the change
  // requests.
  ASSERT_TRUE(WaitForTrace("Wrote the following account data to registry"));
  const struct {
    const char* script;
    bool result;
    const char* traced;
  } cases[] = {
      {"", true, "Calling KrQueryAccountStatus"},
      {"next accountchange error BADMAIL Refused", false,
       "between the core and ZDP. No error description available"},
      {"next accountchange http 500", false,
       "between the core and ZDP. No error description available"},
      {"next 5 accountchange tlsrefused", false, "Call to KrChangeAccountDetails failed"},
  };
  for (const auto& c : cases) {
    // The first row has an empty script and so runs against the server's normal behaviour; the
    // others set up one kind of failure just before the call.
    if (*c.script != '\0') Control(c.script);
    EXPECT_EQ(core_->CORE_ChangeAccountDetails("new@example.org"), c.result) << c.script;
    EXPECT_TRUE(Traced(c.traced)) << c.script;
  }
  EXPECT_FALSE(RequestLines("reqaccountchange00:").empty());
}

TEST_F(CoreTest, ModifyAccountRunsOnTheCoreThreadAndFreesTheText) {
  StartCore();
  ASSERT_TRUE(CMgmtCore::PostModifyAccount(core_->GetSafeHwnd(), "moved@example.org"));
  ASSERT_TRUE(WaitForTrace("User email = moved@example.org"));
  // Null text: nothing happens.
  ASSERT_TRUE(PostMessageA(core_->GetSafeHwnd(), WM_INTERNAL_COM, 2, 0));
  core_.reset();
  const auto changes = RequestLines("reqaccountchange00:");
  // One change only: the message with the null text must not have produced a second request by the
  // time the core has shut down.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].find("moved@example.org"), std::string::npos);
}

// The server offers this account scheduling alone, so the answer has a single bit to check.
class ScheduleOnlyTest : public CoreTest {
 protected:
  std::string Accounts() override {
    return "[account ACC1]\nauthid = key-1\nreply_type = sms\ncapabilities = schedule\n";
  }
};

TEST_F(ScheduleOnlyTest, CapabilityScheduleGivesBitEightAndAnErrorGivesZero) {
  // The starting value 5 is neither 0x8 nor 0, so a value that was simply left in place cannot
  // pass for either answer.
  SetDword(kRoot + std::string("\\Accounts\\ACC1"), "ServerCapability", 5);
  StartCore();
  ASSERT_TRUE(PostMessageA(core_->GetSafeHwnd(), WM_INTERNAL_COM, 1, 0));
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x8"));
  EXPECT_EQ(KrSettings::GetServerCapability(), 0x8u);
  // An error answer is still an answer: the handler stores 0 and so clears the 0x8 kept a moment
  // ago.
  Control("next capability error DENIED No");
  ASSERT_TRUE(PostMessageA(core_->GetSafeHwnd(), WM_INTERNAL_COM, 1, 0));
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x0"));
  EXPECT_EQ(KrSettings::GetServerCapability(), 0u);
}

TEST_F(CoreTest, UpdateAnswerIsKeptAndAnnounced) {
  CAddinUtilityWindow target("KrUpdateTarget", "KrUpdateTarget");
  ASSERT_EQ(target.Start(), S_OK);
  StartCore();
  // The target must be set before the request. With no window stored, the answer would be kept but
  // nothing would be posted, and the wait below would fail.
  update_.SetTarget(target.GetSafeHwnd(), CGuiManagement::kClientUpdateMessage);
  ASSERT_EQ(core_->GetAdmin().GetUpdate(GetClientId(), nullptr), 1);
  ASSERT_TRUE(target.WaitForReceived(1));
  EXPECT_EQ(target.GetReceived()[0].message, CGuiManagement::kClientUpdateMessage);
  EXPECT_EQ(update_.GetErrorFlag(), 0);
  EXPECT_FALSE(update_.GetVersion().empty());

  // The capability exchange must be over first, because the next script line applies to any
  // request and could otherwise hit that one.
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  Control("next 5 any tlsrefused");
  // The result is 1 again although the connection will be refused: it says only that the request
  // was queued. The failure arrives later as an answer with flag 1, and its label "Server not
  // found" selects the awaiting text.
  ASSERT_EQ(core_->GetAdmin().GetUpdate(GetClientId(), nullptr), 1);
  ASSERT_TRUE(target.WaitForReceived(2));
  EXPECT_EQ(update_.GetErrorFlag(), 1);
  EXPECT_EQ(update_.GetErrorLabel(), "Server not found");
  EXPECT_EQ(update_.GetErrorText(), "Awaiting server connection...");
  // The core goes before the target window stops, so no answer is posted to a window that is
  // already gone.
  core_.reset();
  target.Stop();
}

TEST_F(CoreTest, UpdateWithoutRegistrationAsksNothing) {
  SetString(std::string(kRoot) + "\\Accounts\\ACC1", "AuthId", "");
  StartCore();
  // GetUpdate returns at its registration check, before it builds a request or records an id.
  EXPECT_EQ(core_->GetAdmin().GetUpdate(GetClientId(), nullptr), 0);
  EXPECT_TRUE(Traced("before requesting update-details"));
}

TEST_F(CoreTest, ShutdownHandlesTheRepliesOfSendsInFlight) {
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  // The delay of 1500 keeps the send unanswered long enough for the shutdown to begin while it is
  // in flight.
  Control("next send delay 1500");
  Add("E1");
  Kick();
  // The server holds the send while the engine shuts down. Waited for: the request was made
  // (the message carries its identifier from then on, whatever the replies change later).
  ASSERT_TRUE(WaitUntil([&] { return !Read("E1").guid.empty(); }));
  core_.reset();
  const int status = Read("E1").status;
  // Both states are accepted, since it depends on timing how far the replies have brought the
  // message. The missing timeout trace below shows that the shutdown did not run into its bound.
  EXPECT_TRUE(status == MSGSTATUS_AWAITRECIPSTAT || status == MSGSTATUS_SENT) << status;
  EXPECT_FALSE(Traced("No shutdown reply after"));
  EXPECT_TRUE(Traced("CMgmtCore::OnKrShutdownID"));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
}

// A core thread that cannot get to its end mark (here it waits for the cache, which the test
// holds) delays the shutdown only up to the bound; then the client core is freed regardless.
TEST_F(PinnedClockTest, AStuckCoreThreadDelaysTheShutdownOnlyUpToTheBound) {
  using namespace std::chrono;
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  Add("E1");
  // Declared outside the block because the destructor of a future from std::async waits for its
  // task. Inside, that wait could come while the cache lock is still held.
  std::future<void> done;
  {
    CMsgCacheLock lock(*cache_);
    Kick();
    // The lock is already held when the work is started, and this trace shows that the core thread
    // has entered it. Only then is the shutdown begun, so it meets a thread that is stuck.
    ASSERT_TRUE(WaitForTrace("CMgmtCore::OnInternalCom|Enter: code 0"));
    done = std::async(std::launch::async, [&] { core_.reset(); });
    // The shutdown runs on another thread because this one has to move the pinned clock. Steps of
    // 1000 ms reach the 10000 ms bound after about ten rounds; the loop also ends if the shutdown
    // finishes early.
    while (!Traced("No shutdown reply after 10000 ms") &&
           done.wait_for(milliseconds(20)) != std::future_status::ready)
      Clock().AdvanceMs(1000);
  }
  // The cache lock ended with the block above, so the core thread can go on and a shutdown that
  // still needs it can finish.
  done.wait();
  EXPECT_TRUE(Traced("No shutdown reply after 10000 ms"));
  EXPECT_TRUE(Traced("Calling KrShutdown()"));
}

// Runs the peer program, waits for it to end and gives its exit code. The result is -1 when it
// could not be started or did not exit normally, for example when a signal ended it.
int RunPeer(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string binary = KR_CORE_PEER;
  argv.push_back(binary.data());
  // posix_spawn wants mutable char pointers, so the arguments are copied. The copies must not be
  // changed or moved once their pointers are in argv, which ends with a null pointer as the call
  // requires.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CoreTest, MessagesWithPointersFromAnotherProcessAreDropped) {
  StartCore();
  // The peer posts 4096 where the core expects a pointer. A pointer from another process means
  // nothing in this one, so the message must be dropped before it is read.
  ASSERT_EQ(RunPeer({CMgmtCore::kWindowTitle, "1547", "6", "4096"}), 0);
  ASSERT_EQ(RunPeer({CMgmtCore::kWindowTitle, "1124", "2", "4096"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return TraceCount("from another process dropped") >= 2; }) ||
              WaitForTrace("Message 1124 (wParam 2) from another process dropped"));
  EXPECT_TRUE(WaitForTrace("Message 1547 (wParam 6) from another process dropped"));
  // The handlers trace under these names, so their absence shows that neither message got as far
  // as the code that would use the pointer.
  EXPECT_FALSE(Traced("CMgmtCore::OnKrStatusSendMessageInfoID"));
  EXPECT_FALSE(Traced("CMgmtCore::OnModifyAccount"));
}

TEST_F(CoreTest, AnotherAddinNameStillAuthenticatesUnderTheProductKey) {
  StartCore("OtherAddin");
  // The add-in name goes into the application id, followed by the version, while the
  // initialization trace checked below still carries the product's own name.
  EXPECT_EQ(core_->GetApplicationId(), "OtherAddin4.6.0");
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitForStatus("E1", MSGSTATUS_SENT));
  EXPECT_TRUE(Traced("Calling KrInitialize(OutlookAddin"));
}

TEST_F(CoreTest, SendingFromAnotherThreadIsRefused) {
  StartCore();
  Add("E1");
  // Held to the end of the test because `message` points to an entry inside the cache and is read
  // again after the refused send.
  CMsgCacheLock lock(*cache_);
  CKrMessage* message = nullptr;
  ASSERT_EQ(cache_->FindMessage("E1", EID_SELF, &message), S_OK);
  EXPECT_FALSE(core_->SendMessageA(message));
  EXPECT_EQ(message->GetStatus(), MSGSTATUS_PENDING);
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// The offline flag outweighs a connection: LAN with offline set counts as not online. The modem
// byte is written only in the rows that are not online, as 1 with a modem line and 0 without; the
// online row leaves it at 7.
TEST_F(CoreTest, ConnectionTestKeepsTheOnlineFlagAndTellsOfAModemLine) {
  StartCore();
  const struct {
    bool lan, modem, offline;
    bool online;
    BYTE modemByte;  // 7: left as it was
  } cases[] = {
      {true, false, false, true, 7},
      {false, false, false, false, 0},
      {false, true, true, false, 1},
      {true, false, true, false, 0},
  };
  for (const auto& c : cases) {
    // The row is captured by value because the probe stays installed after the loop has moved on,
    // and even after the test's table is gone.
    platform::SetNetworkStateProbe([c] {
      platform::NetworkState state;
      state.lan = c.lan;
      state.modem = c.modem;
      state.offline = c.offline;
      return state;
    });
    BYTE modem = 7;
    EXPECT_EQ(core_->IsInternetAvailable(&modem), c.online);
    // IsOnline must repeat the result of the test just made, which shows that the flag was stored
    // and follows each change from row to row.
    EXPECT_EQ(core_->IsOnline(), c.online);
    EXPECT_EQ(modem, c.modemByte) << c.lan << c.modem << c.offline;
  }
}

}  // namespace
}  // namespace coretest
