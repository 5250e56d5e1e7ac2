// Server-side scheduling as the core window sees it. Scheduling on the server is not offered by
// this build yet: every question answers "not supported", nothing is handed over, and no reply
// type is taken, so due messages are sent and future ones wait in the queue.
#pragma once

#include <string>

#include "platform/base/types.h"

class CKrMessage;

class CServerSideScheduling {
 public:
  virtual ~CServerSideScheduling() = default;

  // Whether the server schedules messages for the account.
  virtual bool IsServerSchedulingSupported() { return false; }
  // Hands a future message to the server; non-zero when a request was queued.
  virtual int AddMessage(CKrMessage* /*message*/) { return 0; }
  // Asks the server for a scheduled message's data; non-zero when a request was queued.
  virtual int RequestMessageStatus(int /*low*/, int /*high*/) { return 0; }
  // A reply of the scheduling requests (types 22 to 25); non-zero when the type is not one.
  virtual LRESULT OnCoreMessage(WPARAM /*type*/, const std::string& /*requestId*/) { return 1; }
};
