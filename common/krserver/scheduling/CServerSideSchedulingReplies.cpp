// The replies of the scheduling requests: add, change, delete and list replies on the core
// thread, error replies of those requests, and the list and error replies the scheduled-messages
// page fetches. Each reply is matched to its request through the cache's request map; boxes are
// asked for only after the cache's lock is released (the GUI thread shows them).
#include <stdexcept>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CGrowingReply.h"
#include "common/krserver/scheduling/CScheduledMsgList.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/controls/message_box.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kNoDescription = "No error description available";
constexpr const char* kNoRecordById =
    "Warning: No matching outbox record found for the given message id. Message might have been "
    "removed.";
constexpr const char* kNoRecordByGuid =
    "Warning: No matching outbox record found for the given GUID. Message might have been "
    "removed.";
// The longest text an error box shows.
constexpr size_t kBoxTextLimit = 511;

using RequestKind = CMsgCache::RequestKind;

bool IsKnownLabel(const std::string& label, bool errorReply) {
  return label == "Parse Error" || label == "Bad server response" || label == "Server Error" ||
         label == "Server not found" || label == "Server not avail" ||
         (errorReply && label == "Unsupported operation");
}

// What a box shows for a failed request: the label when it is one the client core gives, else
// the server's description.
std::string BoxText(const std::string& label, const std::string& description, bool errorReply) {
  std::string text = IsKnownLabel(label, errorReply) ? label : description;
  if (text.empty()) text = kNoDescription;
  return text.substr(0, kBoxTextLimit);
}

// A delete wanted or done wins over any later word on the message's old copy.
bool IsDeleteStatus(int status) {
  return status == MSGSTATUS_SERVER_RETRY_DELETE || status == MSGSTATUS_SERVER_AWAITDELSTATUS ||
         status == MSGSTATUS_SERVER_DELETED;
}

void ShowBox(const std::string& text) {
  if (!text.empty()) KrMessageBox(GetDesktopWindow(), FALSE, text, MB_ICONERROR);
}

// Marks a message the server refused as failed. Gives the text of the box to show, "" when the
// message went out without the user watching.
std::string MarkFailed(CKrMessage& message, const std::string& label,
                       const std::string& description, bool errorReply) {
  message.SetErrorText(CServerSideScheduling::GetErrorText(label, errorReply));
  message.SetStatus(MSGSTATUS_ERROR, 0);
  return message.Mode(nullptr) == 0 ? BoxText(label, description, errorReply) : std::string();
}

// A refused request: when the server could not be reached the message takes retryStatus and the
// request is made again later, else the message is failed. Gives the text of the box to show.
std::string BookRefusal(CKrMessage& message, const std::string& label,
                        const std::string& description, bool errorReply, int retryStatus) {
  if (!CServerSideScheduling::IsConnectionFailure(label))
    return MarkFailed(message, label, description, errorReply);
  message.SetErrorText(CServerSideScheduling::GetErrorText(label, errorReply));
  // Forced, so that a delete to ask for again is kept.
  message.SetStatus(retryStatus, 1);
  return {};
}

const char* KindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Add:
      return "add";
    case RequestKind::Change:
      return "change";
    case RequestKind::UserDelete:
      return "delete";
    case RequestKind::CleanupDelete:
      return "cleanup delete";
    case RequestKind::StatusList:
      return "status list";
  }
  return "?";
}

// The scheduled-list result record of one reply, given back to the client core whatever happens.
class ScheduledListReply {
 public:
  explicit ScheduledListReply(const std::string& requestId)
      : m_id(requestId.begin(), requestId.end()) {
    m_id.push_back('\0');
  }
  ~ScheduledListReply() { Free(); }
  ScheduledListReply(const ScheduledListReply&) = delete;
  ScheduledListReply& operator=(const ScheduledListReply&) = delete;

  // 1 when the list is filled; 0 when the client core has no such reply; a number above 1 when
  // it did not hand the list out (no entry may be read then).
  int Fetch() {
    int result = 0;
    // The export sizes its buffers itself; should it still ask for more, the record is given
    // back and the call repeated a few times before the reply is given up.
    for (int round = 0; round < 3; ++round) {
      Free();
      record = {};
      record.RecordSize = sizeof record;
      record.GuidBuffer = m_id.data();
      record.Unused = static_cast<clientcore::KrSlot>(m_id.size());
      result = KrGetScheduledStatus(&record);
      m_held = result != 0;
      if (result <= 1) return result;
    }
    return result;
  }

  clientcore::KRSCHEDULED_LIST_RESULT record{};

 private:
  void Free() {
    if (!m_held) return;
    KrGetScheduledStatusFreeMem(&record);
    m_held = false;
  }

  std::vector<char> m_id;
  bool m_held = false;
};

}  // namespace

bool CServerSideScheduling::IsConnectionFailure(const std::string& label) {
  return label == "Server not found" || label == "Server not avail";
}

std::string CServerSideScheduling::GetErrorText(const std::string& label, bool errorReply) {
  static constexpr const char* kGeneral = "An error occurred while sending the message";
  static constexpr const char* kAwaiting = "Awaiting server connection...";
  struct Row {
    const char* label;
    const char* key;
    const char* text;
  };
  static constexpr Row kTable[] = {
      {"Parse Error", "sendMessage.parseErrorMsg", kGeneral},
      {"Bad server response", "sendMessage.BadResponceErrorMsg", kGeneral},
      {"Server Error", "sendMessage.ServerErrErrorMsg", kGeneral},
      {"Server not found", "sendMessage.ServerNotFoundErrorMsg", kAwaiting},
      {"Server not avail", "sendMessage.ServerNotAvailErrorMsg", kAwaiting},
  };
  if (errorReply && label == "Unsupported operation")
    return GetBranding().GetText("sendMessage.UnsupportedOperationErrorMsg",
                                 "Unsupported operation");
  for (const Row& row : kTable) {
    if (label == row.label) return GetBranding().GetText(row.key, row.text);
  }
  return GetBranding().GetText("sendMessage.GeneralErrorMsg", kGeneral);
}

LRESULT CServerSideScheduling::OnCoreMessage(WPARAM type, const std::string& requestId) {
  switch (type) {
    case clientcore::KrStatusAddScheduledInfoId:
      return OnKrStatusAddScheduledInfoID(requestId);
    case clientcore::KrStatusChangeScheduledInfoId:
      return OnKrStatusChangeScheduledInfoID(requestId);
    case clientcore::KrStatusDeleteScheduledInfoId:
      return OnKrStatusDeleteScheduledInfoID(requestId);
    case clientcore::KrStatusGetScheduledInfoId:
      return OnKrStatusGetScheduledInfoID(requestId);
    default:
      return 1;
  }
}

LRESULT CServerSideScheduling::OnKrStatusAddScheduledInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnKrStatusAddScheduledInfoID";
  using Record = clientcore::KRSEND_INFO_RESULT;
  std::string box;
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrAddScheduledStatus) == 0)
      throw std::runtime_error("The call to KrAddScheduledStatus failed");
    CMsgCacheLock lock(m_cache);
    const auto request = m_cache.TakeRequest(requestId);
    CKrMessage* message = request ? request->message : nullptr;
    // The add's request identifier is the message's GUID as well.
    if (message == nullptr &&
        (m_cache.GetMsgByGuid(requestId, &message) != S_OK || message == nullptr))
      throw std::runtime_error(kNoRecordByGuid);
    const int high = static_cast<int>(reply.record.MsgIdHigh);
    const int low = static_cast<int>(reply.record.MsgIdLow);
    if ((high != 0 || low != 0) && reply.record.IsError == 0) {
      KR_TRACE(6, kMethod,
               "Settings status: MSGSTATUS_SERVER_SCHEDULED for msg: h(%d)-l(%d), msg:%.35s...",
               high, low, message->GetText().c_str());
      message->SetMsgId(high, low);
      // A delete wanted meanwhile keeps its mark; it now has the identifier it needs.
      if (message->GetStatus() == MSGSTATUS_SERVER_AWAITMSGID)
        message->SetStatus(MSGSTATUS_SERVER_SCHEDULED, 0);
      m_cache.MapMsg(message);
      m_cache.MoveToPending(message);
    } else {
      KR_TRACE(7, kMethod, "Failed to add scheduled msg to the zdp.");
      box = MarkFailed(*message, reply.Text(&Record::ErrorLabel), reply.Text(&Record::ErrorMessage),
                       false);
      if (message->Mode(nullptr) != 0) KR_TRACE(7, kMethod, "Will not retry msg.");
      m_cache.MapMsg(message);
    }
    m_cache.CommitChanges(TRUE);
  });
  ShowBox(box);
  return 0;
}

LRESULT CServerSideScheduling::OnKrStatusChangeScheduledInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnKrStatusChangeScheduledInfoID";
  using Record = clientcore::KRSEND_INFO_RESULT;
  std::string box;
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrChangeScheduledStatus) == 0)
      throw std::runtime_error("The call to KrChangeScheduledStatus failed");
    CMsgCacheLock lock(m_cache);
    const auto request = m_cache.TakeRequest(requestId);
    if (!request || request->message == nullptr) throw std::runtime_error(kNoRecordById);
    CKrMessage* message = request->message;
    const int high = static_cast<int>(reply.record.MsgIdHigh);
    const int low = static_cast<int>(reply.record.MsgIdLow);
    if (IsDeleteStatus(message->GetStatus())) {
      KR_TRACE(4, kMethod, "Msg h(%d)-l(%d) is being deleted; the change reply is not applied",
               message->GetMsgIdHigh(), message->GetMsgIdLow());
    } else if ((high != 0 || low != 0) && reply.record.IsError == 0) {
      message->SetMsgId(high, low);
      // Changed again while this change was in flight: that change is still to be made.
      if (message->GetStatus() != MSGSTATUS_CLIENT_CHANGED)
        message->SetStatus(MSGSTATUS_SERVER_SCHEDULED, 0);
      message->SetErrorText("");
      m_cache.MapMsg(message);
    } else {
      // A change the server did not take is asked for again, never turned into an add.
      box = BookRefusal(*message, reply.Text(&Record::ErrorLabel),
                        reply.Text(&Record::ErrorMessage), false, MSGSTATUS_CLIENT_CHANGED);
    }
    m_cache.CommitChanges(TRUE);
  });
  ShowBox(box);
  return 0;
}

LRESULT CServerSideScheduling::OnKrStatusDeleteScheduledInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnKrStatusDeleteScheduledInfoID";
  using Record = clientcore::KRDELETE_SCHEDULED_RESULT;
  KR_TRACE(4, kMethod, "Enter");
  std::string box;
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(requestId,
                                {&Record::DeleteText, &Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrDeleteScheduledStatus) == 0)
      throw std::runtime_error("The call to KrDeleteScheduledStatus failed");
    const int high = static_cast<int>(reply.record.MsgIdHigh);
    const int low = static_cast<int>(reply.record.MsgIdLow);
    KR_TRACE(4, kMethod, "Locate msg with id: (h):%d / (l):%d", high, low);
    CMsgCacheLock lock(m_cache);
    const auto request = m_cache.TakeRequest(requestId);
    if (request && request->message == nullptr) {
      // The user deleted a copy the cache does not hold: nothing here to book.
      KR_TRACE(4, kMethod, "Delete of uncached msg h(%d)-l(%d): error flag %d", high, low,
               static_cast<int>(reply.record.IsError));
      return;
    }
    if (!request) throw std::runtime_error(kNoRecordById);
    CKrMessage* message = request->message;
    KR_TRACE(4, kMethod, "Found msg: 0x%p...", static_cast<void*>(message));
    const std::string label = reply.Text(&Record::ErrorLabel);
    if ((high != 0 || low != 0) && reply.record.IsError == 0) {
      if (request->handsOff) {
        KR_TRACE(4, kMethod, "...Marked with MSGSTATUS_HANDS_OFF.");
        message->SetStatus(MSGSTATUS_HANDS_OFF, 1);
      } else {
        KR_TRACE(4, kMethod, "...and will mark with MSGSTATUS_SERVER_DELETED.");
        message->SetStatus(MSGSTATUS_SERVER_DELETED, 1);
      }
      message->SetErrorText("");
    } else if (request->kind == RequestKind::CleanupDelete) {
      // The message was delivered: a copy left on the server is no error of the message.
      KR_TRACE(4, kMethod, "Cleanup delete of h(%d)-l(%d) failed (%s); the msg stays",
               message->GetMsgIdHigh(), message->GetMsgIdLow(), label.c_str());
    } else {
      // Still wanted when the server was out of reach: the core's next run asks again.
      box = BookRefusal(*message, label, reply.Text(&Record::ErrorMessage), false,
                        MSGSTATUS_SERVER_RETRY_DELETE);
    }
    m_cache.CommitChanges(TRUE);
  });
  ShowBox(box);
  return 0;
}

LRESULT CServerSideScheduling::OnKrStatusGetScheduledInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnKrStatusGetScheduledInfoID";
  TraceFailures(kMethod, [&] { ApplyScheduledList(requestId); });
  KR_TRACE(4, kMethod, "Done with list reply %s", requestId.c_str());
  return 0;
}

void CServerSideScheduling::ApplyScheduledList(const std::string& requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnKrStatusGetScheduledInfoID";
  m_cache.TakeRequest(requestId);
  ScheduledListReply reply(requestId);
  const int result = reply.Fetch();
  if (result == 0) throw std::runtime_error("The call to KrGetScheduledStatus failed");
  if (result > 1) {
    KR_TRACE(1, kMethod, "The list reply %s could not be read whole (%d); dropped",
             requestId.c_str(), result);
    return;
  }
  if (reply.record.IsError != 0) {
    KR_TRACE(4, kMethod, "The list reply says: %s",
             reply.record.ErrorLabel != nullptr ? reply.record.ErrorLabel : "");
    return;
  }
  CMsgCacheLock lock(m_cache);
  m_cache.UpdateScheduledMessages(reply.record);
  // Copies of delivered messages are deleted at once, here on the core thread. Only a message
  // the server still answers for is cleaned up: one whose change or delete the server refused
  // (in error) or whose copy is already deleted keeps its outcome, whether this list was asked
  // for before or after that reply came in.
  for (const auto& [high, low] : m_cache.TakeWantedServerDeletes()) {
    CKrMessage* message = nullptr;
    if (m_cache.GetMsg(high, low, &message) != S_OK || message == nullptr) continue;
    if (message->IsServerStatus()) {
      RequestCleanupDelete(message);
    } else {
      KR_TRACE(4, kMethod, "Msg h(%d)-l(%d) is no longer the server's (%d); no cleanup delete",
               high, low, message->GetStatus());
    }
  }
}

bool CServerSideScheduling::OnRequestError(const std::string& requestId, const std::string& label,
                                           const std::string& description) {
  static constexpr const char* kMethod = "CServerSideScheduling::OnRequestError";
  std::string box;
  {
    CMsgCacheLock lock(m_cache);
    const auto request = m_cache.TakeRequest(requestId);
    if (!request) return false;
    KR_TRACE(7, kMethod, "The %s request %s failed: %s, %s", KindName(request->kind),
             requestId.c_str(), label.c_str(), description.c_str());
    CKrMessage* message = request->message;
    if (message == nullptr || request->kind == RequestKind::StatusList) return true;
    switch (request->kind) {
      case RequestKind::Add:
        box = BookRefusal(*message, label, description, true, MSGSTATUS_PENDING);
        // The server did not take it: queued again, to be handed over once it is reachable.
        if (IsConnectionFailure(label)) m_cache.QueueMsg(message, TRUE);
        break;
      case RequestKind::Change:
        if (IsDeleteStatus(message->GetStatus())) break;
        box = BookRefusal(*message, label, description, true, MSGSTATUS_CLIENT_CHANGED);
        break;
      case RequestKind::UserDelete:
        box = BookRefusal(*message, label, description, true, MSGSTATUS_SERVER_RETRY_DELETE);
        break;
      case RequestKind::CleanupDelete:
      case RequestKind::StatusList:
        // A delivered message stays as it is.
        break;
    }
    m_cache.MapMsg(message);
    m_cache.CommitChanges(TRUE);
  }
  ShowBox(box);
  return true;
}

// The list and error replies the scheduled-messages page fetches: the page shows a failed
// request whatever goes wrong here, so both answer 0.
int CServerSideScheduling::GetMessageResult(const std::string& requestId, CScheduledMsgList& list) {
  TraceFailures("CServerSideScheduling::GetMessageResult", [&] {
    m_cache.TakeRequest(requestId);
    ScheduledListReply reply(requestId);
    const int result = reply.Fetch();
    if (result == 0) throw std::runtime_error("The call to KrGetScheduledStatus failed");
    if (result > 1) {
      // No list was handed out: shown as a failed request.
      list.AssignError();
      list.SetErrorMessage(GetErrorText("", false));
      return;
    }
    list.Assign(reply.record);
    list.SetErrorMessage(
        reply.record.IsError != 0
            ? GetErrorText(reply.record.ErrorLabel != nullptr ? reply.record.ErrorLabel : "", false)
            : std::string());
  });
  return 0;
}

int CServerSideScheduling::GetErrorResult(const std::string& requestId, CScheduledMsgList& list) {
  using Record = clientcore::KRSTATUS_ERROR_RESULT;
  TraceFailures("CServerSideScheduling::GetErrorResult", [&] {
    m_cache.TakeRequest(requestId);
    CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrGetStatusError) == 0)
      throw std::runtime_error("Error: Call to KrGetStatusError failed");
    list.AssignError();
    list.SetErrorMessage(GetErrorText(reply.Text(&Record::ErrorLabel), true));
  });
  return 0;
}
