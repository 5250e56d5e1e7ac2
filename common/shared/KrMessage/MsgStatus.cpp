/*
 * Answers questions about a status number. The label comes from a search of one fixed table, whose
 * key and English default go to the branding texts. The short name and the validity check use
 * number ranges instead, so a new status needs a change in each of the three places.
 */
#include "common/shared/KrMessage/MsgStatus.h"

#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/branding/CBranding.h"

namespace {

struct StatusLabel {
  int status;
  const char* key;
  const char* fallback;
};

// Each status has at most one row, so the order is free; 4 and 6 share a key and a default.
constexpr StatusLabel kLabels[] = {
    {MSGSTATUS_SENT, "sendMessage.LabelSent", "Sent"},
    {MSGSTATUS_PENDING, "sendMessage.LabelSending", "Pending"},
    {MSGSTATUS_AWAITMSGID, "scheduling.LabelServerAwaitMsgID",
     "Waiting for message ID from server"},
    {MSGSTATUS_AWAITRECIPSTAT, "sendMessage.LabelSentAwaitRecipientStatus",
     "Sent, awaiting status..."},
    {MSGSTATUS_SERVER_AWAITMSGID, "scheduling.LabelServerAwaitMsgID",
     "Waiting for message ID from server"},
    {MSGSTATUS_SERVER_SCHEDULED, "scheduling.LabelServerScheduled", "Scheduled on server"},
    {MSGSTATUS_SERVER_SENT, "scheduling.LabelServerSent", "Sent from server"},
    {MSGSTATUS_SERVER_SEND_ERROR, "scheduling.LabelServerSendError",
     "Error when server tried to send message"},
    {MSGSTATUS_SERVER_DELETED, "scheduling.LabelServerDeleted", "Deleted on server"},
    {MSGSTATUS_SERVER_AWAITDELSTATUS, "scheduling.LabelServerAwaitDelStatus",
     "Waiting for deletion status from server"},
    {MSGSTATUS_CLIENT_CHANGED, "scheduling.LabelClientChanged", "Changed on client"},
    {MSGSTATUS_SERVER_AWAITCHANGESTATUS, "scheduling.LabelServerAwaitChangeStatus",
     "Waiting for change status from server"},
    {MSGSTATUS_SERVER_RETRY_DELETE, "scheduling.LabelServerRetryDelete",
     "Trying to delete on server"},
    {MSGSTATUS_DELETED, "sendMessage.LabelDeleted", "Deleted"},
};

}  // namespace

int GetStatusLabel(int status, std::string* label) {
  if (label == nullptr) return 0;
  for (const auto& entry : kLabels) {
    if (entry.status == status) {
      *label = GetBranding().GetText(entry.key, entry.fallback);
      break;
    }
  }
  // The result is 0 with or without a match, so it cannot tell the caller whether the label was
  // set.
  return 0;
}

std::string GetMsgStatusNameShort(int status) {
  // The range test comes before the cast, so a negative status is not turned into a large DWORD:
  // -1 gives "-1".
  if (status >= 0 && status <= 15 && status != 11) {
    return GetMsgStatusName(static_cast<DWORD>(status));
  }
  return std::to_string(status);
}

bool IsKnownMsgStatus(int status) {
  return (status >= MSGSTATUS_SENT && status <= MSGSTATUS_SERVER_RETRY_DELETE && status != 11) ||
         status == MSGSTATUS_DELETED || status == MSGSTATUS_HANDS_OFF;
}
