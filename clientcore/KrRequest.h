// The common base of every request and result object of the client core, the type ids that tell
// them apart, and what the objects need of the core (KrCoreContext) and of the account
// re-request timer (KrRerequestHooks).
//
// An object is used by one thread at a time: built on the caller's thread, written or filled on
// one dispatch thread, then read by the status side under its own locks.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace clientcore {

// Request type ids.
inline constexpr int KrRequestAccountStatusId = 5;
inline constexpr int KrRequestSendMessageId = 7;
inline constexpr int KrRequestChangeMessageId = 8;
inline constexpr int KrRequestRegisterId = 9;
inline constexpr int KrRequestErrorLogId = 10;
inline constexpr int KrRequestChangeAccountDetailsId = 14;
inline constexpr int KrRequestQueryRegisterId = 16;
inline constexpr int KrRequestSendMMSMessageId = 17;
inline constexpr int KrRequestAddScheduledId = 18;
inline constexpr int KrRequestChangeScheduledId = 19;
inline constexpr int KrRequestDeleteScheduledId = 20;
inline constexpr int KrRequestGetScheduledId = 21;
inline constexpr int KrRequestUpdateId = 26;
inline constexpr int KrRequestCapabilityId = 27;
// Reply type ids (wParam of the status message).
inline constexpr int KrStatusAccountInfoId = 2;
inline constexpr int KrStatusMessageInfoId = 3;
inline constexpr int KrStatusErrorId = 4;
inline constexpr int KrStatusSendMessageInfoId = 6;
inline constexpr int KrStatusAddScheduledInfoId = 22;
inline constexpr int KrStatusChangeScheduledInfoId = 23;
inline constexpr int KrStatusDeleteScheduledInfoId = 24;
inline constexpr int KrStatusGetScheduledInfoId = 25;
inline constexpr int KrStatusUpdateInfoId = 28;
inline constexpr int KrStatusCapabilityInfoId = 29;
inline constexpr int KrShutdownId = 99;

// The account re-request timer as the protocol pieces drive it. Thread-safe.
class KrRerequestHooks {
 public:
  virtual ~KrRerequestHooks() = default;
  // mode 0: the normal update of the account's message-id watermark.
  virtual void SetNewMsgId(DWORD low, LONG high, const std::string& account_id,
                           const std::string& language, const std::string& ip_address,
                           const std::string& application_id, int mode) = 0;
  virtual int GetHeadReplyCount() = 0;
  virtual void SetHeadReplyCount(int count) = 0;
  virtual void SetBaseWaitTime(int ms) = 0;
  virtual int GetBaseWaitTime() = 0;
  virtual void SetNewTimeToWait(int ms) = 0;
};

// What request objects need of the core. Thread-safe.
class KrCoreContext {
 public:
  virtual ~KrCoreContext() = default;
  virtual std::string MachineIdentifier() = 0;
  // The service-provider id; throws the settings' QGenException when it is missing.
  virtual std::string GetSPID() = 0;
  virtual std::string GetUniqueString() = 0;
  // The unique string followed by the account's AuthId; throws when the account has none.
  virtual std::string GetAccountAuth(const std::string& account_id) = 0;
  // Null when nothing listens.
  virtual KrRerequestHooks* Rerequest() = 0;
};

class KrRequest {
 public:
  // A result object: the core's facts are not needed and stay empty.
  explicit KrRequest(int type_id);
  // A request: copies the machine identifier and reads SPID (which may throw).
  KrRequest(KrCoreContext& core, int type_id);
  KrRequest(KrCoreContext& core, int type_id, const char* language, const char* ip_address,
            const char* application_id);
  virtual ~KrRequest() = default;

  std::string Identifier;
  std::string IPAddress;
  std::string ClientType = "CoreDLL";
  std::string ApplicationID;
  std::string Language;
  std::string SPID;
  int HeaderValue = 0;
  std::string Guid;
  HWND NotifyWindow = nullptr;  // none: the window given at initialisation
  int TypeId;

 protected:
  KrCoreContext* core_ = nullptr;
};

// A record text: null reads as empty.
inline std::string RecordText(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace clientcore
