// The queued request objects and their request lines. Each object copies what it needs from the
// caller's record (the record may go away after the export returns) and appends its own line,
// ending in CR LF, to the body that the HTTP sender posts after the header line.
//
// Lines are written on a dispatch thread; writing one reads the account's authentication from
// the core and throws the settings' QGenException when the account has none (then nothing is
// appended).
#pragma once

#include <cstdint>
#include <string>

#include "clientcore/KrRecords.h"
#include "clientcore/KrRequest.h"

namespace clientcore {

// "reqheader: " with the object's Identifier, IPAddress, ClientType, ApplicationID, Language and
// SPID escaped, then HeaderValue, then CR LF. Replaces `body`.
void WriteRequestHeader(std::string& body, const KrRequest& request);

// Appends the request line of any request object that has one. False (nothing appended) for an
// object without a line or whose class does not match its type id. Throws what the line throws.
bool AppendRequestLineOf(KrRequest& request, std::string& body);

class KrRequestAccountStatus : public KrRequest {
 public:
  KrRequestAccountStatus(KrCoreContext& core, const KRQUERY_ACCOUNT_STATUS& record);
  // Used by the account re-request timer.
  KrRequestAccountStatus(KrCoreContext& core, const std::string& account_id, LONG msg_id_high,
                         DWORD msg_id_low, const std::string& language,
                         const std::string& ip_address, const std::string& application_id,
                         const std::string& guid);
  // Also hands the message-id watermark to the re-request timer.
  void AppendRequestLine(std::string& body);

  std::string AccountID;
  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
};

class KrRequestSendMessage : public KrRequest {
 public:
  KrRequestSendMessage(KrCoreContext& core, const KRSEND_MESSAGE& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID, MessageText, Recipients, Originator, TruncateMode, FlashMode;
};

class KrRequestSendMMSMessage : public KrRequest {
 public:
  KrRequestSendMMSMessage(KrCoreContext& core, const KRSEND_MMS_MESSAGE& record);
  // The line, an empty line and the MMS document, with nothing after it.
  void BuildMMSXMLDoc(std::string& body);

  std::string AccountID, MMSDocument;
};

class KrRequestAddScheduled : public KrRequest {
 public:
  KrRequestAddScheduled(KrCoreContext& core, const KRADD_SCHEDULED_DETAILS& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID, MessageText, Recipients, Originator, TruncateMode, FlashMode, SendTime,
      ExpiryTime;
  int ScheduleOption = 0;
};

class KrRequestChangeScheduled : public KrRequest {
 public:
  KrRequestChangeScheduled(KrCoreContext& core, const KRCHANGE_SCHEDULED_DETAILS& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID, MessageText, Recipients, Originator, TruncateMode, FlashMode, SendTime,
      ExpiryTime;
  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  int ScheduleOption = 0;
};

// Delete and get share their record and their line's fields.
class KrRequestScheduledById : public KrRequest {
 public:
  KrRequestScheduledById(KrCoreContext& core, int type_id,
                         const KRDELETE_SCHEDULED_DETAILS& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID;
  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  int ScheduleOption = 0;
};

class KrRequestDeleteScheduled : public KrRequestScheduledById {
 public:
  KrRequestDeleteScheduled(KrCoreContext& core, const KRDELETE_SCHEDULED_DETAILS& record)
      : KrRequestScheduledById(core, KrRequestDeleteScheduledId, record) {}
};

class KrRequestGetScheduled : public KrRequestScheduledById {
 public:
  KrRequestGetScheduled(KrCoreContext& core, const KRGET_SCHEDULED_DETAILS& record)
      : KrRequestScheduledById(core, KrRequestGetScheduledId, record) {}
};

class KrRequestUpdate : public KrRequest {
 public:
  KrRequestUpdate(KrCoreContext& core, const KRUPDATE_DETAILS& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID, ProductName, ProductVersion, ProductLanguage;
};

class KrRequestCapability : public KrRequest {
 public:
  KrRequestCapability(KrCoreContext& core, const KRCAPABILITY_DETAILS& record);
  void AppendRequestLine(std::string& body);

  std::string AccountID;
};

// The upload of a previous run's error entries.
class KrRequestErrorLog : public KrRequest {
 public:
  KrRequestErrorLog(KrCoreContext& core, const std::string& application_key,
                    const std::string& version, const std::string& log_text);
  void AppendRequestLine(std::string& body);

  std::string ApplicationKey, Version, LogText;
};

// The message id as the server's signed 64-bit number, in decimal.
std::string MsgIdText(LONG high, DWORD low);

}  // namespace clientcore
