// The records that the client core's status and synchronous exports fill. One pointer-sized slot
// per field of the original layout, in the same order (see KrRecords.h). "Buffers" are caller
// memory of BufferLength bytes (or the size the record names) that the core writes a
// zero-terminated text into; a null buffer is skipped.
#pragma once

#include "clientcore/KrRecords.h"

namespace clientcore {

struct KRACCOUNT_STATUS_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  char *AccountID, *AccountType, *MsisdnOriginator, *MSISDN, *GroupID, *UserName, *UserEmail;
  KrSlot MessageLength;
  char *PrepaidBalance, *MsgsTotal, *MsgsPeriod, *Period;
  KrSlot AllowedToSend, AllowOriginator, AllowMsIsdnOriginator, AllowSignup;
  char *ReplyOriginator, *TextOriginator, *ReplyEmailSenderDomain, *ReplyType;
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRMESSAGE_STATUS_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  KrSlot MsgIdHigh, MsgIdLow;
  char *StatusLabel, *StatusText, *RecipientStatuses;
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRSTATUS_ERROR_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

// Send, MMS send, add-scheduled and change-scheduled replies.
struct KRSEND_INFO_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  KrSlot MsgIdHigh, MsgIdLow;
  KrSlot SendCount;
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRDELETE_SCHEDULED_RESULT {
  KrSlot RecordSize;
  KrSlot MsgIdHigh, MsgIdLow;
  KrSlot BufferLength;
  char* DeleteText;
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRUPDATE_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  char *UpdateText1, *UpdateText3, *UpdateText2;
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRCAPABILITY_RESULT {
  KrSlot RecordSize;
  KrSlot BufferLength;
  KrSlot Capabilities;  // 1 sms, 2 mms, 4 register, 8 schedule, 16 capability, 32 update
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRSCHEDULED_ITEM {
  char *RecipientItem3, *RecipientItem1, *RecipientItem2;
};

struct KRSCHEDULED_ENTRY {
  KrSlot Unused0;
  char* EntryText9;
  KrSlot Unused2, Unused3, Unused4;
  char *EntryText4, *EntryText5, *EntryText11, *EntryText10;
  KrSlot MsgIdHigh, MsgIdLow;
  KrSlot Unused11;
  KrSlot ItemCount;
  KRSCHEDULED_ITEM* Items;
};

// Everything the core allocates here is given back with KrGetScheduledStatusFreeMem. Every text
// buffer the core allocates holds at least BufferLength (1024) bytes and is longer when its text
// needs it, so each text arrives whole.
struct KRSCHEDULED_LIST_RESULT {
  KrSlot RecordSize;
  KrSlot EntryCount;
  KRSCHEDULED_ENTRY* Entries;
  KrSlot IsError;
  KrSlot BufferLength;
  char *ErrorLabel, *ErrorMessage;
  const char* GuidBuffer;
  KrSlot Unused;
};

struct KRCHANGE_ACCOUNT_DETAILS_RESULT {
  KrSlot RecordSize;
  char* ChangeResult;  // at least 1000 bytes
  KrSlot IsError;
  char *ErrorLabel, *ErrorMessage;  // at least 1000 bytes each
};

struct KRREGISTRATION_RESULT {
  KrSlot RecordSize;
  KrSlot RegisterResult1;
  char* RegisterResultText1;
  KrSlot RegisterResult2;
  char *RegisterResultText2, *AuthId, *AccountID, *RegisterResultText3;  // 1000 bytes each
};

struct KRREGISTER_EX {
  KrSlot RecordSize;
  const char *ApplicationID, *Language, *IPAddress;
  char* AccountID;        // at least 32 bytes
  char* RegisterMessage;  // at least 40 bytes
};

static_assert(sizeof(KRACCOUNT_STATUS_RESULT) == 27 * sizeof(void*));
static_assert(sizeof(KRMESSAGE_STATUS_RESULT) == 12 * sizeof(void*));
static_assert(sizeof(KRSTATUS_ERROR_RESULT) == 6 * sizeof(void*));
static_assert(sizeof(KRSEND_INFO_RESULT) == 10 * sizeof(void*));
static_assert(sizeof(KRDELETE_SCHEDULED_RESULT) == 10 * sizeof(void*));
static_assert(sizeof(KRUPDATE_RESULT) == 10 * sizeof(void*));
static_assert(sizeof(KRCAPABILITY_RESULT) == 8 * sizeof(void*));
static_assert(sizeof(KRSCHEDULED_ENTRY) == 14 * sizeof(void*));
static_assert(sizeof(KRSCHEDULED_ITEM) == 3 * sizeof(void*));
static_assert(sizeof(KRSCHEDULED_LIST_RESULT) == 9 * sizeof(void*));
static_assert(sizeof(KRCHANGE_ACCOUNT_DETAILS_RESULT) == 5 * sizeof(void*));
static_assert(sizeof(KRREGISTRATION_RESULT) == 8 * sizeof(void*));
static_assert(sizeof(KRREGISTER_EX) == 6 * sizeof(void*));

}  // namespace clientcore
