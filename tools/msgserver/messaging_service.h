// The messaging service behind the HTTP endpoint: reads one request body (the "reqheader: "
// line and one request line), applies it to the accounts and messages of the data folder and
// builds the answer body ("rsphead00: " line and the reply lines).
//
// Thread-safe: every request runs under one lock. Time comes from an injectable clock plus an
// offset that the control path can move, so tests never wait for scheduling or status delays.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/msgserver/accounts.h"
#include "tools/msgserver/fault_plan.h"
#include "tools/msgserver/message_store.h"

namespace msgserver {

struct ServiceOptions {
  std::string data_dir;
  int64_t status_delay_ms = 0;  // how long a recipient status stays pending
  // Reads the data folder at start but never rewrites accounts, settings or messages: a run that
  // measures its clients is not bounded by the server's file writes. Uploaded documents are
  // still stored, since later requests read them back.
  bool memory_only = false;
};

// What the transport is to send back.
struct ServiceReply {
  int http_status = 200;
  std::string body;
  std::string kind;              // request kind ("send", ...), empty when unreadable
  bool drop = false;             // close the connection without an answer
  bool bad_status_line = false;  // status line without a reason phrase
  int64_t delay_ms = 0;          // wait before answering
  bool deferred = false;         // nothing done yet: after the delay, Handle(body, true) serves it
};

// Settings of the data folder's "server.txt" ("key = value" lines).
struct ServerSettings {
  std::string poll = "5000";  // the head line's poll intervals in milliseconds, comma-separated
  std::string update_version = "4.6.0.1";
  std::string update_url = "https://example.org/download/client";
  std::string update_text = "A newer client is available.";
  int64_t new_account_balance = 100;
  int64_t next_msgid = 1001;
  int64_t next_account = 1;
  int64_t next_log = 1;
};

class MessagingService {
 public:
  explicit MessagingService(ServiceOptions options);

  // Loads (or creates) "accounts.txt", "server.txt" and "messages.txt". False with `error` when
  // the folder cannot be used or a file cannot be read.
  bool Open(std::string* error);

  // Serves one request. A `delay` fault answers deferred (nothing applied); the caller waits and
  // then serves it with `after_delay`, which takes no further fault.
  ServiceReply Handle(const std::string& body, bool after_delay = false);

  // Applies one control or script line; false with `error` for a bad line.
  bool Control(const std::string& line, std::string* error);
  // Applies every line of a script; stops at the first bad line.
  bool RunScript(const std::string& text, std::string* error);

  // Milliseconds since 1970 UTC; the default reads the system clock.
  void SetClock(std::function<int64_t()> now_ms);
  int64_t NowMs() const;

  FaultPlan& faults() { return faults_; }
  // Called for "forget-requests" lines.
  void SetForgetRequestsHook(std::function<void()> hook) { forget_requests_ = std::move(hook); }

  // Snapshots; scheduled messages that have become due are sent first.
  std::vector<Account> Accounts();
  std::vector<StoredMessage> Messages();
  // A readable dump of accounts and messages with their current statuses.
  std::string DumpState();

 private:
  struct Status {
    std::string label;
    std::string text;
  };
  using Fields = std::vector<std::string>;

  std::string Head() const;
  std::string ErrorReply(const std::string& kind, const std::string& first,
                         const std::string& label, const std::string& message) const;
  std::string GarbageReply(const std::string& kind, const std::string& first) const;
  // The account named by an escaped account id and an auth field, or null.
  Account* Authenticate(const std::string& escaped_id, const std::string& auth);
  Account* FindAccount(const std::string& id);
  StoredMessage* FindMessage(const std::string& account, int64_t id);
  // The first message whose id may be `id` or above (the first of all when out of order).
  std::vector<StoredMessage>::iterator FirstFrom(int64_t id);
  Status RecipientStatus(const StoredMessage& m, int64_t now) const;
  int64_t Units(const std::string& text, size_t recipients, const Account& a) const;
  // Applies a planned "status" fault, numbers the message, stamps it as sent now and keeps it.
  void KeepSent(StoredMessage& m, const FaultRule* fault);
  // The reply line of an accepted message: the request's guid, the message id and its units.
  std::string Accepted(const char* keyword, const std::string& guid, const StoredMessage& m) const;
  // Sends the held scheduled messages whose send time has come, earliest first.
  void ReleaseDue(int64_t now);
  // Rebuilds `held_` from the messages (after loading, and after a message is removed).
  void IndexHeld();
  // Enters the message at `index` in `held_` when it is held with a readable send time.
  void AddHeld(size_t index);
  void Save();

  std::string DoStatus(const Fields& f);
  std::string DoSend(const Fields& f, const FaultRule* fault);
  std::string DoSendMms(const Fields& f, const std::string& document, const FaultRule* fault);
  std::string DoAddScheduled(const Fields& f);
  std::string DoChangeScheduled(const Fields& f);
  std::string DoDeleteScheduled(const Fields& f);
  std::string DoGetScheduled(const Fields& f);
  std::string DoUpdate(const Fields& f);
  std::string DoCapability(const Fields& f);
  std::string DoAccountChange(const Fields& f);
  std::string DoQueryRegister(const Fields& f);
  std::string DoRegister(const Fields& f, const FaultRule* fault);
  std::string DoLog(const Fields& f);

  ServiceOptions options_;
  mutable std::mutex lock_;
  std::function<int64_t()> clock_;
  int64_t clock_offset_ms_ = 0;
  ServerSettings settings_;
  std::vector<Account> accounts_;
  std::vector<StoredMessage> messages_;
  // Held scheduled messages by send time, then by place in `messages_`: each request releases
  // what has come due without looking at every stored message.
  std::set<std::pair<int64_t, size_t>> held_;
  // Whether `messages_` runs by ascending id. New messages get ids above every stored one, so
  // this holds unless the loaded file was out of order; lookups by id may then bisect.
  bool ids_ascending_ = true;
  FaultPlan faults_;
  std::function<void()> forget_requests_;
};

// "YYYYMMDDHHMM" (UTC) to milliseconds since 1970; false when the text is no such time.
bool ParseSendTime(const std::string& text, int64_t* ms);

}  // namespace msgserver
