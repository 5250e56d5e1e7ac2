// The engine's administrative exchanges with the messaging server, through the client core: the
// capabilities the server offers the account (kept as "ServerCapability") and whether a newer
// client exists (kept in the update record, announced to the update target).
//
// RequestCapability and the reply handlers run on the core thread; GetUpdate on the main thread.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class CMgmtCore;
class CUpdateInfo;

class CServerSideAdmin {
 public:
  CServerSideAdmin(CMgmtCore& core, CUpdateInfo& updateInfo);
  CServerSideAdmin(const CServerSideAdmin&) = delete;
  CServerSideAdmin& operator=(const CServerSideAdmin&) = delete;

  // Queues a capability request answered to `replyWindow` (null: the core window). The export's
  // result: 1 queued, 0 refused.
  int RequestCapability(HWND replyWindow);
  // Queues a client-update request; 0 when the account is not registered or the core refused.
  int GetUpdate(const std::string& clientId, HWND replyWindow);

  // Types 28 and 29 go to their handlers (result 0); any other type answers 1 at once.
  LRESULT OnCoreMessage(WPARAM type, const std::string& requestId);
  LRESULT OnKrStatusCapabilityInfoID(const std::string& requestId);
  LRESULT OnKrStatusUpdateInfoID(const std::string& requestId);

  // A request the client core could not complete (its error reply). When it was an update
  // request, the failure becomes the update answer, so whoever waits for it hears back; true
  // then.
  bool OnRequestError(const std::string& requestId, const std::string& label,
                      const std::string& message);

  // The user's text for an update answer's error label, from the text table.
  static std::string UpdateErrorText(const std::string& label);

 private:
  // Announces the stored answer to the update target.
  void NotifyTarget();

  CMgmtCore& m_core;
  CUpdateInfo& m_updateInfo;
  // Update requests still waiting for their answer (asked on the main thread, answered on the
  // core thread).
  std::mutex m_requestLock;
  std::set<std::string> m_updateRequests;
};
