// The engine's driver of the client core: a hidden window ("KrCoreMgmtWindow", id 666) on a
// thread of its own, the core thread. The client core posts every reply to it as message 1547;
// the engine asks it for work with message 1124 (code 0: send the queue, 1: ask for the server's
// capabilities, 2: change the account's e-mail address, 3: point the status re-requests at the
// oldest open message once the waiting replies are handled); timer 100 retries a send run while the
// machine is offline.
//
// One sender: every client-core request that changes a message's state is made on the core
// thread while it holds the cache's lock, after the cache's claim has put the in-flight status on
// disk. Other threads ask for a run by posting 1124 code 0; a run finds only unclaimed messages,
// so any number of requests sends each message once.
//
// Threads: construction, destruction and the account operations run on the engine's main
// thread; the handlers on the core thread. The account identifier is read by several threads and
// handed out as a copy; the online flag is atomic. Messages 1547 and 1124 are taken only from
// this process: their lParam may be a pointer.
//
// Destruction asks the client core to shut down, then queues its own end mark behind every reply
// the client core announced: the core thread handles those (records of status and account polls
// are only counted, the next start polls again) and ends at the mark, or at the client core's
// last reply (99), whichever comes first. A reply nobody takes cannot hold the end up; 10 s
// remain the bound after which the thread is stopped regardless.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "common/krserver/base/CThreadWindow.h"
#include "common/krserver/core/CServerSideAdmin.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "platform/net/wininet.h"

class CKrMessage;
class CMsgCache;
class CUpdateInfo;

class CMgmtCore : public CThreadWindow {
 public:
  static constexpr UINT kCoreMessage = 1547;
  // The core's own end mark, queued behind every reply once the client core's threads ended.
  static constexpr LPARAM kEndMark = 1;
  static constexpr UINT_PTR kRetryTimerId = 100;
  static constexpr UINT kRetryElapseMs = 20000;
  static constexpr DWORD kShutdownWaitMs = 10000;
  static constexpr const char* kWindowTitle = "KrCoreMgmtWindow";

  // Starts the core thread and returns once it has initialised the client core (or failed to:
  // see IsInitialized). The application name and version make the requests' ApplicationID; the
  // client core itself always runs under the product's own name, so its settings are the
  // engine's. With a registered account the account status is asked for at once.
  CMgmtCore(CMsgCache& cache, CUpdateInfo& updateInfo, const std::string& appName,
            const std::string& appVersion);
  ~CMgmtCore() override;

  bool IsInitialized() const { return m_initialized.load(); }
  // The result of the last connection test.
  bool IsOnline() const { return m_online.load(); }
  std::string GetAccountId() const;
  // Application name immediately followed by its version.
  std::string GetApplicationId() const;
  void SetApplication(const std::string& name, const std::string& version);
  const std::string& GetLanguage() const { return m_language; }
  const std::string& GetLocalAddress() const { return m_localAddress; }
  CServerSideAdmin& GetAdmin() { return m_admin; }
  CServerSideScheduling& GetScheduling() { return *m_scheduling; }

  // The host's first IPv4 address as "a.b.c.d"; "" when it cannot be found.
  static std::string LookupLocalAddress();
  // "split", "concat" or "reject" from the settings TruncationMode and SplitUpType.
  static std::string GetTruncateMode();
  // Posts 1124 code 2 with a copy of the address that the core window frees.
  static bool PostModifyAccount(HWND coreWindow, const std::string& email);

  // --- Sending (core thread) ---
  // Sends every due queued message; 1 offline (timer 100 is set), else whether the last step
  // succeeded.
  LRESULT OnCacheUpdated();
  // Claims and sends one cached message (SMS or MMS by its type). Core thread only; true when
  // the client core accepted it. A refused request gives the claim back.
  bool SendMessageA(CKrMessage* message);

  // --- Replies (core thread) ---
  LRESULT OnCoreMessage(WPARAM type, LPARAM requestId);
  LRESULT OnInternalCom(WPARAM code, LPARAM argument);
  LRESULT OnKrStatusSendMessageInfoID(const std::string& requestId);
  LRESULT OnKrStatusMessageInfoID(const std::string& requestId);
  LRESULT OnKrStatusErrorID(const std::string& requestId);
  LRESULT OnKrStatusAccountInfoID(const std::string& requestId);

  // --- Account operations ---
  // Registration through the client core; blocks until the user or the server has answered.
  bool CORE_RegisterEx();
  bool CORE_RequestAccountUpdate();
  // Blocks until the server has answered.
  bool CORE_ChangeAccountDetails(const std::string& email);
  LRESULT OnModifyAccount(LPARAM argument);
  // The out byte (when given) says, when offline, whether a modem line is up.
  bool IsInternetAvailable(BYTE* modem = nullptr);
  // The connection test of the send path and the scheduler's polls; its answer is kept as the
  // last known state (IsOnline), so what the user is shown follows what the engine measures.
  bool CheckConnection();

 protected:
  bool InitializeThread() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The settings a send reads (the server's scheduling capability, the default account, the
  // truncation mode): read once for a whole run of sends, before it takes the cache lock.
  struct SendSettings {
    bool serverScheduling = false;
    std::string account;
    std::string truncate;
  };
  SendSettings ReadSendSettings() const;
  // A message whose claim is already on disk (claimed) is sent without claiming it again.
  bool Send(CKrMessage* message, bool claimed);
  bool Send(CKrMessage* message, bool claimed, const SendSettings& settings);
  bool SendSms(CKrMessage* message, const SendSettings& settings, bool claimed);
  bool SendMms(CKrMessage* message, const SendSettings& settings, bool claimed);
  LRESULT OnKrShutdownID();
  void OnTimer(UINT_PTR id);
  // Points the client core's status re-requests at the oldest open message, or turns them off.
  void UpdateSubscription();
  // The same, made once for the replies waiting now (posted to the core window, code 3).
  void WantSubscriptionUpdate();
  void SubscriptionOff(int traceLevel);
  bool QueryAccountStatus(const std::string& account, int high, int low,
                          std::string* requestId = nullptr);
  // A send's reply (or error) arrived: its place among the unanswered ones is free again.
  void SendAnswered(const std::string& requestId);
  // After a send reply: asks for the account's status unless such a request is still out, in
  // which case one more is asked for once it has answered (core thread only).
  void AskAccountStatusAfterSend(int high, int low);
  // The answer (or failure) of a request asked by AskAccountStatusAfterSend.
  void AccountStatusAnswered(const std::string& requestId);
  void ApplyAccountStatus(const std::string& requestId);
  static bool IsFromThisProcess();

  CMsgCache& m_cache;
  CUpdateInfo& m_updateInfo;
  CServerSideAdmin m_admin;
  std::unique_ptr<CServerSideScheduling> m_scheduling;

  HINTERNET m_session = nullptr;
  std::atomic<bool> m_online{false};
  std::atomic<bool> m_initialized{false};
  // Set while the engine shuts down: status records are left unapplied (a restart polls again),
  // so a flood of them cannot hold up the end.
  std::atomic<bool> m_draining{false};
  size_t m_drained = 0;  // core thread only

  // At most this many messages stand claimed and handed to the client core without a reply, and
  // one run hands over at most this many (core thread only).
  static constexpr size_t kMaxUnanswered = 8;
  std::unordered_set<std::string> m_unanswered;  // their request identifiers
  bool m_runWanted = false;
  bool m_subscriptionPosted = false;  // code 3 waits in the core window's queue  // a run stopped
                                      // at the bound; the freeing reply posts the next

  // The send replies' account-status request (core thread only): its id while it is out, and
  // whether a send was answered meanwhile (then the next is asked with that message's id).
  std::string m_accountQueryId;
  bool m_accountQueryWanted = false;
  int m_accountQueryHigh = 0;
  int m_accountQueryLow = 0;

  mutable std::mutex m_identityLock;
  std::string m_accountId;
  std::string m_appName;
  std::string m_appVersion;
  const std::string m_language;
  const std::string m_localAddress;
};
