// The account re-request thread: keeps the accounts whose statuses are still of interest, each
// with its message-id watermark (the oldest id still wanted), waits for the time that the
// server's reply headers announce and then queues one account-status request per account.
//
// The watermark is compared as one unsigned 64-bit value. A time proposed by the server never
// goes below kMinPollMs, so a server cannot make the client poll in a tight loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clientcore/KrRequest.h"

namespace clientcore {

inline constexpr DWORD kMinPollMs = 1000;

class KrRerequest : public KrRerequestHooks {
 public:
  // `queue` appends a request to the request queue (takes only the queue's own lock).
  using QueueFn = std::function<void(std::unique_ptr<KrRequest>)>;
  KrRerequest(KrCoreContext& core, QueueFn queue);
  ~KrRerequest() override;

  bool Start();
  void Shutdown();
  void Wait();

  void SetNewMsgId(DWORD low, LONG high, const std::string& account_id, const std::string& language,
                   const std::string& ip_address, const std::string& application_id,
                   int mode) override;
  int GetHeadReplyCount() override;
  void SetHeadReplyCount(int count) override;
  void SetBaseWaitTime(int ms) override;
  int GetBaseWaitTime() override;
  void SetNewTimeToWait(int ms) override;

  // For tests: the listed accounts and their watermarks.
  struct Account {
    DWORD low = 0;
    DWORD high = 0;
    std::string language, ip_address, application_id;
  };
  std::map<std::string, Account> Accounts();
  DWORD WaitTime();

 private:
  int Run();

  KrCoreContext& core_;
  QueueFn queue_;
  HANDLE shutdown_event_ = nullptr;
  HANDLE new_time_event_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  DWORD wait_time_ = 0xFFFFFFFFu;  // INFINITE
  DWORD wait_start_ = 0;
  DWORD base_wait_time_ = 5000;
  int head_reply_count_ = 0;
  std::map<std::string, Account> accounts_;
};

}  // namespace clientcore
