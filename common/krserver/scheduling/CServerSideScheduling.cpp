/*
 * Turns cached messages or bare server identifiers into add, change, delete and list requests for
 * the client core. The wrappers first check the message's status, the server capability or both,
 * then pass on to the Kr members that build the record and call the export. A request that changes
 * a message claims it under an in-flight status before the export is called. A request answered
 * with 1 is noted in the cache under its identifier. The cache lock is held from before the call
 * until that note is made, because the reply handlers find their request only through it.
 */
#include "common/krserver/scheduling/CServerSideScheduling.h"

#include <cstdio>
#include <exception>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/scheduling/KrExportCalls.h"
#include "common/krserver/scheduling/KrRequestHead.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"

namespace {

// The message's own texts of an add or change request.
struct MessageTexts {
  // Copies every value into a string of its own, so later changes to the message do not reach a
  // record already filled. The truncation mode is the exception to the message's own values: it
  // comes from the settings and is sent as decimal text, mode 2 as "2".
  explicit MessageTexts(CKrMessage& message)
      : text(message.GetText()),
        recipients(message.GetRecipientMsisdns(',')),
        originator(message.GetSenderMsisdn()),
        truncation(std::to_string(KrSettings::GetTruncationMode())),
        dcs(message.GetDcs()),
        sendDate(CServerSideScheduling::FormatSendDate(message.GetSendDate())) {}

  // Serves both the add and the change record, which name these fields alike. The record only
  // borrows the pointers, so this object must outlive the export call and its strings must not be
  // modified before then.
  template <typename Record>
  void Fill(Record& record) const {
    record.MessageText = text.c_str();
    record.Recipients = recipients.c_str();
    record.Originator = originator.c_str();
    record.TruncateMode = truncation.c_str();
    record.FlashMode = dcs.c_str();
    record.SendTime = sendDate.c_str();
    // Written in the same 12-digit form as the send date.
    record.ExpiryTime = CServerSideScheduling::kNoEndDate;
  }

  std::string text, recipients, originator, truncation, dcs, sendDate;
};

// Called only after the export answered 1, so a refused or skipped request leaves the caller's
// string untouched. A null pointer means the caller does not want the identifier.
void Hand(const char* guid, std::string* requestId) {
  if (requestId != nullptr) *requestId = guid;
}

// A request that names a message by its server identifier only (a delete, or a status list).
template <typename Record>
int CallById(KrRequestHead& common, int low, int high, HWND replyWindow, int (*call)(Record*),
             const char* name) {
  // Record is deduced from the export passed in, so the record type and the function that takes it
  // cannot get out of step.
  Record record{};
  common.Fill(record);
  // The parameters come as low, high, while the cache's GetMsg and SetMsgId take high first. Both
  // halves are plain integers, so a swapped pair would compile and name another message.
  record.MsgIdHigh = high;
  record.MsgIdLow = low;
  record.NotifyWindow = replyWindow;
  KrExportCalls::Note(name);
  return call(&record);
}

}  // namespace

CServerSideScheduling::CServerSideScheduling(CMsgCache& cache, Context context)
    : m_cache(cache), m_context(std::move(context)) {}

bool CServerSideScheduling::IsServerSchedulingSupported() {
  // Only the one bit counts: a capability of 10 (binary 1010) gives true, 7 (binary 0111) gives
  // false.
  return (KrSettings::GetServerCapability() & kSchedulingCapability) != 0;
}

// Seconds are dropped and the time stays in UTC, as FileTimeToSystemTime gives it. 5 March 2025,
// 14:07:59 becomes "202503051407", and a zero FILETIME becomes "160101010000". A time that cannot
// be converted gives an empty string.
std::string CServerSideScheduling::FormatSendDate(const FILETIME& time) {
  SYSTEMTIME parts{};
  if (!FileTimeToSystemTime(&time, &parts)) return std::string();
  // Large enough for any field values: five WORDs of at most five digits each make 25 characters
  // and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", parts.wYear, parts.wMonth, parts.wDay,
                parts.wHour, parts.wMinute);
  return text;
}

std::string CServerSideScheduling::AccountOf(const CKrMessage& message) {
  std::string account = message.GetAccountId();
  return account.empty() ? KrSettings::GetAccountID() : account;
}

int CServerSideScheduling::AddMessage(CKrMessage* message, HWND replyWindow,
                                      std::string* requestId) {
  if (message == nullptr) return 0;
  const bool supported = IsServerSchedulingSupported();
  const int status = message->GetStatus();
  // Both conditions are needed; otherwise nothing is requested, and the trace below records which
  // of them was missing.
  if (supported && status == MSGSTATUS_PENDING)
    return KrAddScheduled(message, replyWindow, requestId);
  KR_TRACE(6, "CServerSideScheduling::AddMessage", "status: %s, scheduledFunc:%d",
           GetMsgStatusName(static_cast<DWORD>(status)).c_str(), supported ? 1 : 0);
  return 0;
}

int CServerSideScheduling::ChangeMessage(CKrMessage* message, std::string* requestId) {
  // The null test comes first because the status test reads the message. The null window passed on
  // below means the reply is handled by the core window.
  if (message == nullptr || !IsServerSchedulingSupported() ||
      message->GetStatus() != MSGSTATUS_CLIENT_CHANGED)
    return 0;
  return KrChangeScheduled(message, nullptr, requestId);
}

int CServerSideScheduling::DeleteOnServer(CKrMessage* message, bool force, std::string* requestId) {
  if (message == nullptr) return 0;
  // Force overrides the status test only; a null message is still turned away.
  if (!message->IsServerStatus() && !force) return 0;
  return KrDeleteScheduled(message, nullptr, requestId);
}

int CServerSideScheduling::DeleteScheduledMessage(int low, int high, bool force) {
  return DeleteMessage(low, high, nullptr, force);
}

// Has two paths. A message found in the cache is only marked, and its replyWindow goes unused; an
// unknown one is requested directly. A result of 1 therefore means "marked" on the first path and
// "queued" on the second.
int CServerSideScheduling::DeleteMessage(int low, int high, HWND replyWindow, bool force) {
  static constexpr const char* kMethod = "CServerSideScheduling::DeleteMessage";
  try {
    KR_TRACE(4, kMethod, "Enter: low %d, high %d, force %d", low, high, force ? 1 : 0);
    {
      // The block ends the lock before the direct request, which takes its own.
      CMsgCacheLock lock(m_cache);
      CKrMessage* message = nullptr;
      // High goes first here, the reverse of this method's own parameters.
      const HRESULT found = m_cache.GetMsg(high, low, &message);
      if (found == S_OK && message != nullptr) {
        if (message->IsServerStatus() || force) {
          // Marked and left to the core thread, which makes every request that changes a
          // message; the mark is on disk before this returns, so the delete survives a restart.
          const HRESULT wanted = m_cache.WantServerDelete(message);
          m_cache.CommitChanges(FALSE);
          return SUCCEEDED(wanted) ? 1 : 0;
        }
        KR_TRACE(4, kMethod, "Msg does not exist, or is not remote.");
        // Returns rather than falling through: a cached message that is not on the server must not
        // lead to a direct request.
        return 0;
      }
      KR_TRACE(4, kMethod, "Msg not stored locally or not available. hRet=%s",
               GetKrErrorName(found).c_str());
    }
    // The capability matters only for the direct request; marking a cached message above does not
    // depend on it.
    if (!IsServerSchedulingSupported()) {
      KR_TRACE(4, kMethod, "CServerSideAdmin::IsServerScheduled()=FALSE");
      return 0;
    }
    // A copy the cache does not know: no message changes, so it is asked for here.
    const int result = KrDeleteScheduledById(low, high, replyWindow);
    KR_TRACE(4, kMethod, "%d=KrDeleteScheduled(%d, %d, %p)", result, low, high,
             static_cast<void*>(replyWindow));
    return result;
  } catch (...) {
    KR_TRACE(5, kMethod, "Ooops");
    // Keeps exceptions from reaching the caller, and -1 stays distinct from 0, which means nothing
    // was done.
    return -1;
  }
}

int CServerSideScheduling::RequestScheduledMessages(int low, int high, HWND replyWindow,
                                                    std::string* requestId) {
  if (!IsServerSchedulingSupported()) return 0;
  return KrGetScheduled(low, high, replyWindow, requestId);
}

int CServerSideScheduling::RequestMessageStatus(int low, int high, std::string* requestId) {
  if (!IsServerSchedulingSupported()) return 0;
  // With no reply window the list comes back through OnCoreMessage and is applied to the cache,
  // whereas a page's window fetches it with GetMessageResult.
  return KrGetScheduled(low, high, nullptr, requestId);
}

int CServerSideScheduling::KrAddScheduled(CKrMessage* message, HWND replyWindow,
                                          std::string* requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::KrAddScheduled";
  if (message == nullptr) return 0;
  // Held to the end of the method, so the reply handler, which takes the same lock, cannot look
  // for the request before NoteRequest has stored it.
  CMsgCacheLock lock(m_cache);
  KrRequestHead common{AccountOf(*message), m_context.applicationId(), KrSettings::GetLanguage(),
                       m_context.localAddress()};
  const MessageTexts texts(*message);
  // The in-flight status is on disk before the request exists, so a restart cannot hand the
  // message over a second time.
  if (m_cache.ClaimMessage(message, MSGSTATUS_SERVER_AWAITMSGID) != S_OK) {
    KR_TRACE(6, kMethod, "msg: %.15s... not claimed; not scheduled", texts.text.c_str());
    return 0;
  }
  clientcore::KRADD_SCHEDULED_DETAILS record{};
  common.Fill(record);
  texts.Fill(record);
  record.NotifyWindow = replyWindow;
  KrExportCalls::Note("KrAddScheduled");
  // The leading :: selects the client core's export; without it the name would mean this member
  // function.
  const int result = ::KrAddScheduled(&record);
  if (result != 1) {
    KR_TRACE(6, kMethod, "failed to schedule msg: %.15s...", texts.text.c_str());
    // No request was noted, so no reply will ever move the message out of the in-flight status;
    // the claim has to be given back here.
    m_cache.ReleaseClaim(message);
    return result;
  }
  KR_TRACE(6, kMethod, "msg: %.15s... is scheduled, waiting for ACC.", texts.text.c_str());
  // Read before SetGuid overwrites it, because MapMsgEx needs both the old and the new identifier.
  // The add reply falls back to a lookup by GUID when the request map has no message for it.
  const std::string oldGuid = message->GetGuid();
  message->SetGuid(common.guid);
  // Clears what an earlier attempt may have left, such as the text about awaiting the server
  // connection.
  message->SetErrorText("");
  m_cache.MapMsg(message);
  m_cache.MapMsgEx(message, oldGuid, common.guid);
  m_cache.NoteRequest(common.guid, {message, CMsgCache::RequestKind::Add, false});
  Hand(common.guid, requestId);
  return result;
}

int CServerSideScheduling::KrChangeScheduled(CKrMessage* message, HWND replyWindow,
                                             std::string* requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::KrChangeScheduled";
  if (message == nullptr) return 0;
  CMsgCacheLock lock(m_cache);
  KrRequestHead common{m_context.accountId(), m_context.applicationId(), KrSettings::GetLanguage(),
                       m_context.localAddress()};
  const MessageTexts texts(*message);
  if (m_cache.ClaimMessage(message, MSGSTATUS_SERVER_AWAITCHANGESTATUS) != S_OK) {
    KR_TRACE(6, kMethod, "msg: %.15s... not claimed; not changed", texts.text.c_str());
    return 0;
  }
  clientcore::KRCHANGE_SCHEDULED_DETAILS record{};
  common.Fill(record);
  texts.Fill(record);
  record.MsgIdHigh = message->GetMsgIdHigh();
  record.MsgIdLow = message->GetMsgIdLow();
  record.NotifyWindow = replyWindow;
  // A fresh request identifier: the message's GUID stays what the add made it.
  KrExportCalls::Note("KrChangeScheduled");
  const int result = ::KrChangeScheduled(&record);
  if (result != 1) {
    KR_TRACE(6, kMethod, "failed to change msg: %.15s...", texts.text.c_str());
    m_cache.ReleaseClaim(message);
    return result;
  }
  message->SetErrorText("");
  m_cache.MapMsg(message);
  // The change reply has no fallback by GUID: without this entry it would be dropped as having no
  // matching record.
  m_cache.NoteRequest(common.guid, {message, CMsgCache::RequestKind::Change, false});
  Hand(common.guid, requestId);
  return result;
}

int CServerSideScheduling::KrDeleteScheduled(CKrMessage* message, HWND replyWindow,
                                             std::string* requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::KrDeleteScheduled";
  if (message == nullptr) return 0;
  CMsgCacheLock lock(m_cache);
  // The delete is wanted before it is asked for: should the request be refused or lost, the
  // message stays marked and the delete is asked for again.
  if (message->GetStatus() != MSGSTATUS_SERVER_RETRY_DELETE)
    message->SetStatus(MSGSTATUS_SERVER_RETRY_DELETE, 1);
  // Moves the message from wanted to in flight. If the claim fails, the method answers 0 although
  // the mark has already been set above.
  if (m_cache.ClaimMessage(message, MSGSTATUS_SERVER_AWAITDELSTATUS) != S_OK) {
    KR_TRACE(6, kMethod, "msg not claimed; delete not requested");
    return 0;
  }
  KrRequestHead common{AccountOf(*message), m_context.applicationId(), KrSettings::GetLanguage(),
                       m_context.localAddress()};
  clientcore::KRDELETE_SCHEDULED_DETAILS record{};
  common.Fill(record);
  record.MsgIdHigh = message->GetMsgIdHigh();
  record.MsgIdLow = message->GetMsgIdLow();
  record.NotifyWindow = replyWindow;
  KrExportCalls::Note("KrDeleteScheduled");
  const int result = ::KrDeleteScheduled(&record);
  if (result != 1) {
    KR_TRACE(6, kMethod, "failed to request the delete of msg %d/%d",
             static_cast<int>(record.MsgIdHigh), static_cast<int>(record.MsgIdLow));
    m_cache.ReleaseClaim(message);
    return result;
  }
  message->SetErrorText("");
  m_cache.MapMsg(message);
  // Whether this is a hands-off removal is settled now and travels with the request; on success
  // the reply sets MSGSTATUS_HANDS_OFF or MSGSTATUS_SERVER_DELETED by it.
  m_cache.NoteRequest(common.guid, {message, CMsgCache::RequestKind::UserDelete,
                                    m_cache.IsHandsOffRemoval(message)});
  Hand(common.guid, requestId);
  return result;
}

int CServerSideScheduling::KrDeleteScheduledById(int low, int high, HWND replyWindow,
                                                 std::string* requestId) {
  // There is no message to ask for its account, so the setting is used directly.
  KrRequestHead common{KrSettings::GetAccountID(), m_context.applicationId(),
                       KrSettings::GetLanguage(), m_context.localAddress()};
  // Held until the request is noted: its reply takes the lock before it looks the request up.
  CMsgCacheLock lock(m_cache);
  const int result =
      CallById(common, low, high, replyWindow, &::KrDeleteScheduled, "KrDeleteScheduled");
  if (result != 1) return result;
  // The null message tells the reply handler that there is nothing to book. A missing entry would
  // instead be treated as an error.
  m_cache.NoteRequest(common.guid, {nullptr, CMsgCache::RequestKind::UserDelete, false});
  Hand(common.guid, requestId);
  return result;
}

int CServerSideScheduling::KrGetScheduled(int low, int high, HWND replyWindow,
                                          std::string* requestId) {
  KrRequestHead common{m_context.accountId(), m_context.applicationId(), KrSettings::GetLanguage(),
                       m_context.localAddress()};
  // Held until the request is noted: its reply takes the lock before it looks the request up.
  CMsgCacheLock lock(m_cache);
  const int result = CallById(common, low, high, replyWindow, &::KrGetScheduled, "KrGetScheduled");
  if (result != 1) return result;
  // The entry carries no message: the reply's own list says which messages it concerns, and an
  // error reply is consumed without touching any.
  m_cache.NoteRequest(common.guid, {nullptr, CMsgCache::RequestKind::StatusList, false});
  Hand(common.guid, requestId);
  return result;
}

int CServerSideScheduling::RequestCleanupDelete(CKrMessage* message, std::string* requestId) {
  static constexpr const char* kMethod = "CServerSideScheduling::RequestCleanupDelete";
  if (message == nullptr) return 0;
  // ApplyScheduledList calls this while already holding the lock, so the lock must allow the same
  // thread to take it again.
  CMsgCacheLock lock(m_cache);
  KrRequestHead common{AccountOf(*message), m_context.applicationId(), KrSettings::GetLanguage(),
                       m_context.localAddress()};
  clientcore::KRDELETE_SCHEDULED_DETAILS record{};
  common.Fill(record);
  record.MsgIdHigh = message->GetMsgIdHigh();
  record.MsgIdLow = message->GetMsgIdLow();
  KrExportCalls::Note("KrDeleteScheduled");
  const int result = ::KrDeleteScheduled(&record);
  KR_TRACE(4, kMethod, "%d=KrDeleteScheduled(h(%d)-l(%d))", result,
           static_cast<int>(record.MsgIdHigh), static_cast<int>(record.MsgIdLow));
  // Nothing was claimed and no status was changed, so a refusal leaves nothing to undo.
  if (result != 1) return result;
  // This kind makes a failed delete merely traced, where a UserDelete would put an error or a
  // retry status on the message.
  m_cache.NoteRequest(common.guid, {message, CMsgCache::RequestKind::CleanupDelete, false});
  Hand(common.guid, requestId);
  return result;
}
