// The status set of a message with the user-visible label of each status.
#pragma once

#include <string>

enum MsgStatus {
  MSGSTATUS_ALL = 0,
  MSGSTATUS_SENT = 1,
  MSGSTATUS_ERROR = 2,
  MSGSTATUS_PENDING = 3,
  MSGSTATUS_AWAITMSGID = 4,
  MSGSTATUS_AWAITRECIPSTAT = 5,
  MSGSTATUS_SERVER_AWAITMSGID = 6,
  MSGSTATUS_SERVER_SCHEDULED = 7,
  MSGSTATUS_SERVER_SENT = 8,
  MSGSTATUS_SERVER_SEND_ERROR = 9,
  MSGSTATUS_SERVER_DELETED = 10,
  MSGSTATUS_SERVER_AWAITDELSTATUS = 12,
  MSGSTATUS_CLIENT_CHANGED = 13,
  MSGSTATUS_SERVER_AWAITCHANGESTATUS = 14,
  MSGSTATUS_SERVER_RETRY_DELETE = 15,
  MSGSTATUS_DELETED = 100,
  MSGSTATUS_HANDS_OFF = 101,
};

// Sets the label of a status that has one (from the text table, with its English default) when
// a label is given; 0, 2, 11 and 101 have none and leave it as it was. Returns 0.
int GetStatusLabel(int status, std::string* label);
// The status name for 0 to 10 and 12 to 15; the decimal number for any other value.
std::string GetMsgStatusNameShort(int status);
// Whether a message can be in the status: 1 to 10, 12 to 15, 100 and 101 (0 only names every
// status in a query, and 11 is no state of a message).
bool IsKnownMsgStatus(int status);
