// The records that callers hand to the client core's queuing and synchronous exports. Each field
// of the original 32-bit layout is one pointer-sized slot, in the same order: texts are pointers
// to zero-terminated windows-1252 texts owned by the caller (null reads as an empty text),
// integers are intptr_t, windows are HWND. RecordSize holds sizeof the record, except for the
// older form of KRSEND_MESSAGE, which is one slot shorter (KrSendMessageOldSize).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace clientcore {

using KrSlot = std::intptr_t;

struct KRQUERY_ACCOUNT_STATUS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  KrSlot MsgIdHigh;
  KrSlot MsgIdLow;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRSEND_MESSAGE {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* MessageText;
  const char* Recipients;
  const char* Originator;
  const char* TruncateMode;  // "split", "concat" or "reject"
  const char* FlashMode;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};
// The older form ends after TruncateMode with GuidBuffer and GuidBufferSize.
inline constexpr KrSlot KrSendMessageOldSize = 11 * sizeof(void*);

struct KRSEND_MMS_MESSAGE {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* MMSDocument;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
};

struct KRADD_SCHEDULED_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* MessageText;
  const char* Recipients;
  const char* Originator;
  const char* TruncateMode;
  const char* FlashMode;
  const char* SendTime;    // 12 digits: year month day hour minute
  const char* ExpiryTime;  // 12 digits; "999912312359" for no expiry
  KrSlot ScheduleOption;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
  HWND NotifyWindow;
};

struct KRCHANGE_SCHEDULED_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* MessageText;
  const char* Recipients;
  const char* Originator;
  const char* TruncateMode;
  const char* FlashMode;
  const char* SendTime;
  const char* ExpiryTime;
  KrSlot MsgIdHigh;
  KrSlot MsgIdLow;
  KrSlot ScheduleOption;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
  HWND NotifyWindow;
};

struct KRDELETE_SCHEDULED_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  KrSlot MsgIdHigh;
  KrSlot MsgIdLow;
  KrSlot ScheduleOption;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
  HWND NotifyWindow;
};
using KRGET_SCHEDULED_DETAILS = KRDELETE_SCHEDULED_DETAILS;

struct KRUPDATE_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* ProductName;
  const char* ProductVersion;
  const char* ProductLanguage;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
  HWND NotifyWindow;
};

struct KRCAPABILITY_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  char* GuidBuffer;
  KrSlot GuidBufferSize;
  HWND NotifyWindow;
};

struct KRCHANGE_ACCOUNT_DETAILS {
  KrSlot RecordSize;
  const char* AccountID;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  const char* UserEmail;
  const char* AccountDetail2;
  const char* AccountDetail3;
  const char* AccountDetail4;
};

struct KRSEND_REGISTRATION {
  KrSlot RecordSize;
  const char* ApplicationID;
  const char* Language;
  const char* IPAddress;
  KrSlot RegisterValue1;
  KrSlot RegisterValue2;
  const char* RegisterText1;
  const char* RegisterText2;
  const char* RegisterText3;
  const char* RegisterText4;
  const char* RegisterText5;
  const char* RegisterText6;
  const char* RegisterText7;
  KrSlot Unused;              // not read
  const char* RegisterText8;  // may be empty
};

// One slot per field of the original layout.
static_assert(sizeof(KRQUERY_ACCOUNT_STATUS) == 9 * sizeof(void*));
static_assert(sizeof(KRSEND_MESSAGE) == 12 * sizeof(void*));
static_assert(sizeof(KRSEND_MMS_MESSAGE) == 8 * sizeof(void*));
static_assert(sizeof(KRADD_SCHEDULED_DETAILS) == 16 * sizeof(void*));
static_assert(sizeof(KRCHANGE_SCHEDULED_DETAILS) == 18 * sizeof(void*));
static_assert(sizeof(KRDELETE_SCHEDULED_DETAILS) == 11 * sizeof(void*));
static_assert(sizeof(KRUPDATE_DETAILS) == 11 * sizeof(void*));
static_assert(sizeof(KRCAPABILITY_DETAILS) == 8 * sizeof(void*));
static_assert(sizeof(KRCHANGE_ACCOUNT_DETAILS) == 9 * sizeof(void*));
static_assert(sizeof(KRSEND_REGISTRATION) == 15 * sizeof(void*));

}  // namespace clientcore
