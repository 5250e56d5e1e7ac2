// Test doubles for what the protocol pieces need of the core: fixed facts, accounts with their
// authentication, a recording re-request timer, a collecting status sink and log.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrRequest.h"

namespace clientcore::testing {

// The setters only store their arguments; no timer runs.
class RecordingRerequest : public KrRerequestHooks {
 public:
  struct Watermark {
    DWORD low;
    LONG high;
    std::string account;
  };
  // Repeated calls append in call order; the unnamed arguments are dropped.
  void SetNewMsgId(DWORD low, LONG high, const std::string& account_id, const std::string&,
                   const std::string&, const std::string&, int) override {
    watermarks.push_back({low, high, account_id});
  }
  int GetHeadReplyCount() override { return head_count; }
  void SetHeadReplyCount(int count) override { head_count = count; }
  void SetBaseWaitTime(int ms) override { base_wait = ms; }
  int GetBaseWaitTime() override { return base_wait; }
  void SetNewTimeToWait(int ms) override { wait = ms; }

  std::vector<Watermark> watermarks;
  int head_count = 0;
  // Starts at -1 so that a test can tell "not set" from a wait of 0.
  int base_wait = -1;
  int wait = -1;
};

class FakeCore : public KrCoreContext {
 public:
  std::string MachineIdentifier() override { return machine_id; }
  std::string GetSPID() override;
  std::string GetUniqueString() override { return unique; }
  std::string GetAccountAuth(const std::string& account_id) override;
  // Points into this object, so the caller must not delete it or use it after the FakeCore is
  // gone.
  KrRerequestHooks* Rerequest() override { return &rerequest; }

  std::string machine_id = "0123456789abcdef0123456789abcdef";
  std::string spid = "SP1";
  std::string unique = "fedcba9876543210fedcba9876543210";
  // Maps an account id to the suffix that GetAccountAuth puts after the unique string.
  std::map<std::string, std::string> auth_ids = {{"ACC1", "auth-1"}};
  RecordingRerequest rerequest;
};

class CollectingSink : public KrStatusSink {
 public:
  // Takes ownership; pointers from As stay valid until the object is removed from the list.
  void Write(std::unique_ptr<KrRequest> object) override { objects.push_back(std::move(object)); }
  template <typename T>
  T* As(size_t i) {
    // Null means either an index past the end or an object of another type, so check the size
    // first to tell them apart.
    return i < objects.size() ? dynamic_cast<T*>(objects[i].get()) : nullptr;
  }
  std::vector<std::unique_ptr<KrRequest>> objects;
};

// Collects every log entry while alive.
class CollectingLog : public KrCoreLog {
 public:
  CollectingLog() { SetCoreLog(this); }
  // Passes null instead of restoring an earlier log, so collectors should not overlap.
  ~CollectingLog() override { SetCoreLog(nullptr); }
  void Write(KrLogTarget, int, const char* method, const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock_);
    entries.push_back(std::string(method) + ": " + text);
  }
  // The chain's entries, one "type | code | description | method" line each.
  void WriteException(KrLogTarget, const QException& exception) override;
  std::string All() const;
  // Direct access takes no lock; while other threads may still log, read through All().
  std::vector<std::string> entries;

 private:
  // Mutable so that the const All() can lock it.
  mutable std::mutex lock_;
};

}  // namespace clientcore::testing
