// The result objects that the reply parser builds from the records of an answer line. Each is
// filled once on a dispatch thread and read afterwards; a malformed record never throws: the
// object then carries the parse error ("Parse Error" / "Failed to parse HTTP header") and SetData
// answers false.
//
// The server's error form is "<first field>,ERROR,<label>,<message>": only a whole second field
// "ERROR" (or a record that starts with "ERROR,") is taken for it, so a text field whose value
// is or ends in "ERROR" is read as data.
#pragma once

#include <string>
#include <vector>

#include "clientcore/KrRequest.h"

namespace clientcore {

// Error flag and texts shared by every result that can carry an error.
struct KrResultError {
  int IsError = 0;
  std::string ErrorLabel;
  std::string ErrorMessage;
};

class KrStatusAccountInfo : public KrRequest, public KrResultError {
 public:
  KrStatusAccountInfo() : KrRequest(KrStatusAccountInfoId) {}
  bool SetData(const std::string& guid, const std::string& record);

  std::string AccountID, AccountType, MsisdnOriginator, MSISDN, GroupID, UserName, UserEmail;
  int MessageLength = 0;
  std::string PrepaidBalance, MsgsTotal, MsgsPeriod, Period;
  bool AllowedToSend = false, AllowOriginator = false, AllowMsIsdnOriginator = false,
       AllowSignup = false;
  std::string ReplyOriginator, TextOriginator, ReplyEmailSenderDomain, ReplyType;
};

class KrStatusMessageInfo : public KrRequest, public KrResultError {
 public:
  KrStatusMessageInfo() : KrRequest(KrStatusMessageInfoId) {}
  bool SetData(const std::string& guid, const std::string& record);

  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  std::string StatusLabel, StatusText, RecipientStatuses;
};

class KrStatusError : public KrRequest {
 public:
  KrStatusError() : KrRequest(KrStatusErrorId) {}
  // From a head line's error data: "<label>,<message>".
  bool SetData(const std::string& guid, const std::string& error_text);
  void Set(const std::string& guid, const std::string& label, const std::string& message,
           HWND notify_window = nullptr);

  std::string ErrorLabel, ErrorMessage;
};

// Send, MMS send, add-scheduled and change-scheduled answers.
class KrStatusSendInfoBase : public KrRequest, public KrResultError {
 public:
  using KrRequest::KrRequest;
  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  int SendCount = 0;
};

class KrStatusSendMessageInfo : public KrStatusSendInfoBase {
 public:
  KrStatusSendMessageInfo() : KrStatusSendInfoBase(KrStatusSendMessageInfoId) {}
  // The GUID is the record's first field.
  bool SetData(const std::string& record);
};

class KrStatusAddScheduledInfo : public KrStatusSendInfoBase {
 public:
  KrStatusAddScheduledInfo() : KrStatusSendInfoBase(KrStatusAddScheduledInfoId) {}
  bool SetData(const std::string& guid, const std::string& record, HWND notify_window);
};

class KrStatusChangeScheduledInfo : public KrStatusSendInfoBase {
 public:
  KrStatusChangeScheduledInfo() : KrStatusSendInfoBase(KrStatusChangeScheduledInfoId) {}
  bool SetData(const std::string& guid, const std::string& record, HWND notify_window);
};

class KrStatusDeleteScheduledInfo : public KrRequest, public KrResultError {
 public:
  KrStatusDeleteScheduledInfo() : KrRequest(KrStatusDeleteScheduledInfoId) {}
  bool SetData(const std::string& guid, const std::string& record, HWND notify_window);

  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  std::string DeleteText;
};

class KrStatusUpdateInfo : public KrRequest, public KrResultError {
 public:
  KrStatusUpdateInfo() : KrRequest(KrStatusUpdateInfoId) {}
  bool SetData(const std::string& guid, const std::string& record, HWND notify_window);

  std::string UpdateText1, UpdateText3, UpdateText2;
};

class KrStatusCapabilityInfo : public KrRequest, public KrResultError {
 public:
  KrStatusCapabilityInfo() : KrRequest(KrStatusCapabilityInfoId) {}
  bool SetData(const std::string& guid, const std::string& record, HWND notify_window);

  int Capabilities = 0;  // 1 sms, 2 mms, 4 register, 8 schedule, 16 capability, 32 update
};

struct KrScheduledRecipient {
  std::string RecipientItem3, RecipientItem1, RecipientItem2;
};

struct KrScheduledEntry {
  std::string EntryText11, EntryText10, EntryText9, EntryText3, EntryText6, EntryText4, EntryText5;
  int EntryValue2 = 0;
  LONG MsgIdHigh = 0;
  DWORD MsgIdLow = 0;
  std::vector<KrScheduledRecipient> Recipients;
};

class KrStatusGetScheduledInfo : public KrRequest, public KrResultError {
 public:
  KrStatusGetScheduledInfo() : KrRequest(KrStatusGetScheduledInfoId) {}
  // The whole line's data: entries separated by ";". An entry that ends right after its eleventh
  // field is a parse error and is kept without any recipient.
  bool SetData(const std::string& guid, const std::string& data, HWND notify_window);

  std::vector<KrScheduledEntry> Entries;
};

}  // namespace clientcore
