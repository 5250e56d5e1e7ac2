// Sending: the walk of the queued list and the send requests, made on the core thread under the
// cache's lock after the cache's claim.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CoreTrace.h"
#include "common/krserver/scheduling/KrExportCalls.h"
#include "common/krserver/scheduling/KrRequestHead.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "foundation/settings/KrSettings.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"

namespace {

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The subject an MMS's trace shows: from "<Subject>" up to "</Subject>".
std::string SubjectOf(const std::string& text) {
  const size_t open = text.find("<Subject>");
  if (open == std::string::npos) return text;
  const size_t close = text.find("</Subject>", open);
  return text.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

}  // namespace

std::string CMgmtCore::GetTruncateMode() {
  const DWORD truncation = KrSettings::GetTruncationMode();
  if (truncation == 0 || truncation == 2) return "reject";
  return KrSettings::GetSplitUpType() != 0 ? "concat" : "split";
}

LRESULT CMgmtCore::OnCacheUpdated() {
  static constexpr const char* kMethod = "CMgmtCore::OnCacheUpdated";
  CORE_TRACE(4, kMethod, "Enter");
  if (!CheckConnection()) {
    // The timer is set before the line is written, so whoever reads the line finds it armed.
    SetTimer(GetSafeHwnd(), kRetryTimerId, kRetryElapseMs, nullptr);
    CORE_TRACE(4, kMethod,
               "User's connection to the net is down, bailing out but setting a timer for a new "
               "inetcheck in %d seconds.",
               static_cast<int>(kRetryElapseMs / 1000));
    return 1;
  }
  LRESULT result = 1;
  bool more = false;
  // The sends of this run, claimed together: their files reach the disk in one batch, waited for
  // with the lock free.
  std::vector<CMsgCache::ClaimTicket> claims;
  try {
    // One run is one pass over the queue as it stood when the run began. It hands at most
    // kMaxUnanswered messages to the client core, and never more than that many stand claimed
    // and unanswered at once: the adds and replies of other threads get the lock between runs,
    // and a kill leaves at most that many "may have been sent".
    CMsgCacheLock lock(m_cache);
    const bool serverScheduling = m_scheduling->IsServerSchedulingSupported();
    std::vector<CKrMessage*> queued;
    m_cache.GetQueuedSnapshot(&queued);
    size_t handled = 0;
    for (size_t index = 0; index < queued.size(); ++index) {
      CKrMessage* message = queued[index];
      CORE_TRACE(6, kMethod, "Process msg %lu in a queue of %lu messages.",
                 static_cast<unsigned long>(index), static_cast<unsigned long>(queued.size()));
      const int status = message->GetStatus();
      const bool future = !message->IsSendTimeReached();
      if (status == MSGSTATUS_SERVER_DELETED || status == MSGSTATUS_DELETED) {
        CORE_TRACE(6, kMethod, "Deleted, skipping...");
        m_cache.HandOut(message);
        continue;
      }
      // A message to send now that no longer waits is somebody else's (a reply re-queued it
      // meanwhile and the claim would refuse it anyway).
      if (!future && status != MSGSTATUS_PENDING) continue;
      if (future && !serverScheduling) {
        CORE_TRACE(7, kMethod, "Queued msg matches: bScheduled:%d bServerScheduled:%d", 1, 0);
        continue;
      }
      // The claims of this run count with the sends still unanswered.
      if (handled + m_unanswered.size() >= kMaxUnanswered) {
        // The rest waits for the next run: posted now, or once a reply frees a place.
        more = true;
        break;
      }
      m_cache.HandOut(message);
      CORE_TRACE(6, kMethod, "msg: %.35s...", message->GetText().c_str());
      CORE_TRACE(6, kMethod, "msgstatus: %s", GetMsgStatusName(static_cast<DWORD>(status)).c_str());
      CORE_TRACE(6, kMethod, "bScheduled: %d", future ? 1 : 0);
      CORE_TRACE(6, kMethod, "bServerScheduled: %d", serverScheduling ? 1 : 0);
      bool ok = false;
      ++handled;
      if (future) {
        CORE_TRACE(6, kMethod, "Scheduling...");
        ok = m_scheduling->AddMessage(message) != 0;
        if (ok) {
          m_cache.RemoveQueuedMsg(message);
          m_cache.MoveToPending(message);
        }
      } else {
        CORE_TRACE(6, kMethod, "Claiming for sending...");
        const int inFlight = message->GetMessageType() == CKrMessage::kMessageTypeMms
                                 ? MSGSTATUS_SERVER_AWAITMSGID
                                 : MSGSTATUS_AWAITMSGID;
        CMsgCache::ClaimTicket claim;
        const bool known = message->GetMessageType() == CKrMessage::kMessageTypeMms ||
                           message->GetMessageType() == CKrMessage::kMessageTypeSms;
        ok = known && m_cache.ClaimMessage(message, inFlight, &claim) == S_OK;
        if (ok) claims.push_back(claim);
      }
      if (!ok)
        CORE_TRACE(7, kMethod, "Failed to process msg %lu (might not be sent at all.",
                   static_cast<unsigned long>(index));
      result = ok ? 1 : 0;
    }
    // Only the pending messages a run may act on are read (most pending messages only await
    // their statuses), without handing them out (a hand-out costs the message's text at the
    // release); only those acted on are handed out. The status requests of scheduled messages
    // go with the run that ends the queue's pass.
    std::vector<CKrMessage*> pendingList;
    m_cache.GetPendingWorkSnapshot(&pendingList);
    for (CKrMessage* message : pendingList) {
      switch (message->GetStatus()) {
        case MSGSTATUS_CLIENT_CHANGED:
          // The server's copy is replaced (claimed 13 to 14 first).
          CORE_TRACE(6, kMethod, "Msg has changed, updating server-side copy of the same...");
          m_cache.HandOut(message);
          m_scheduling->ChangeMessage(message);
          break;
        case MSGSTATUS_SERVER_RETRY_DELETE:
          // A wanted delete of the server's copy (claimed 15 to 12 first).
          CORE_TRACE(6, kMethod, "Deleting the server-side copy of msg h(%d)-l(%d)...",
                     message->GetMsgIdHigh(), message->GetMsgIdLow());
          m_cache.HandOut(message);
          m_scheduling->DeleteOnServer(message, true);
          break;
        case MSGSTATUS_SERVER_AWAITDELSTATUS:
        case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
          break;
        default:
          // The clock is read last: most pending messages are sends awaiting their id.
          if (!more && (message->GetMsgIdHigh() != 0 || message->GetMsgIdLow() != 0) &&
              message->IsScheduled())
            m_scheduling->RequestMessageStatus(message->GetMsgIdLow(), message->GetMsgIdHigh());
          break;
      }
    }
    m_cache.CommitChanges(TRUE);
  } catch (...) {
    CORE_TRACE(5, kMethod, "Ooops: Unknown exception caught");
  }
  if (!claims.empty()) {
    // Read with the lock free, once for the run.
    const SendSettings settings = ReadSendSettings();
    // Each claim is on disk before its request exists; a message deleted meanwhile is not sent.
    // While adds keep coming, the claims ride with the next add's batch: a batch of claims of
    // its own would make that add wait for two.
    std::vector<bool> durable;
    durable.reserve(claims.size());
    for (const CMsgCache::ClaimTicket& claim : claims)
      durable.push_back(m_cache.WaitDurable(claim.ticket, CMsgFileJournal::Haste::Ride));
    try {
      CMsgCacheLock lock(m_cache);
      for (size_t i = 0; i < claims.size(); ++i) {
        CKrMessage* message = m_cache.TakeClaim(claims[i], durable[i]);
        if (message == nullptr) {
          CORE_TRACE(6, kMethod, "A claimed message is no longer to be sent");
          continue;
        }
        CORE_TRACE(6, kMethod, "Sending...");
        const bool ok = Send(message, true, settings);
        if (ok) m_unanswered.insert(message->GetGuid());
        result = ok ? 1 : 0;
      }
      // The run ends with the add-in told of what its sends changed (the request identifiers,
      // the result codes, the claims given back): the commit above came before any of them,
      // and a send's own commit tells nobody when nothing moved between the lists.
      m_cache.CommitChanges(TRUE);
    } catch (...) {
      CORE_TRACE(5, kMethod, "Ooops: Unknown exception caught");
    }
  }
  // Posted with the lock free. With every place taken, the reply that frees one asks instead.
  if (more) {
    if (m_unanswered.size() < kMaxUnanswered)
      PostMessageA(GetSafeHwnd(), WM_INTERNAL_COM, 0, 0);
    else
      m_runWanted = true;
  }
  return result;
}

void CMgmtCore::SendAnswered(const std::string& requestId) {
  if (m_unanswered.erase(requestId) == 0) return;
  if (m_runWanted && m_unanswered.size() < kMaxUnanswered) {
    m_runWanted = false;
    PostMessageA(GetSafeHwnd(), WM_INTERNAL_COM, 0, 0);
  }
}

bool CMgmtCore::SendMessageA(CKrMessage* message) {
  if (message == nullptr) return false;
  // Requests that change a message's state come from the core thread only.
  if (GetCurrentThreadId() != GetWorkerThreadId()) {
    CORE_TRACE(1, "CMgmtCore::SendMessageA", "Refused: not called on the core thread");
    return false;
  }
  return Send(message, false);
}

CMgmtCore::SendSettings CMgmtCore::ReadSendSettings() const {
  SendSettings settings;
  settings.serverScheduling = m_scheduling->IsServerSchedulingSupported();
  settings.account = KrSettings::GetDefaultAccount();
  settings.truncate = GetTruncateMode();
  return settings;
}

bool CMgmtCore::Send(CKrMessage* message, bool claimed) {
  return Send(message, claimed, ReadSendSettings());
}

bool CMgmtCore::Send(CKrMessage* message, bool claimed, const SendSettings& settings) {
  CMsgCacheLock lock(m_cache);
  switch (message->GetMessageType()) {
    case CKrMessage::kMessageTypeSms:
      return SendSms(message, settings, claimed);
    case CKrMessage::kMessageTypeMms:
      return SendMms(message, settings, claimed);
    default:
      if (claimed) m_cache.ReleaseClaim(message);
      return false;
  }
}

bool CMgmtCore::SendSms(CKrMessage* message, const SendSettings& settings, bool claimed) {
  static constexpr const char* kMethod = "CMgmtCore::SendMessageA";
  CORE_TRACE(4, kMethod, "Enter");
  if (TraceWanted(3)) {  // the whole document is rendered only for a trace that takes it
    std::string xml;
    message->GetXml(xml);
    CORE_TRACE(3, kMethod, "%s", xml.c_str());
  }

  const int inFlight = !message->IsSendTimeReached() && settings.serverScheduling
                           ? MSGSTATUS_SERVER_AWAITMSGID
                           : MSGSTATUS_AWAITMSGID;
  // The in-flight status is on disk before the request exists.
  if (!claimed && m_cache.ClaimMessage(message, inFlight) != S_OK) {
    CORE_TRACE(4, kMethod, "Not claimed; not sent");
    return false;
  }
  const std::string oldGuid = message->GetGuid();
  KrRequestHead head{settings.account, GetApplicationId(), m_language, m_localAddress};
  const std::string text = message->GetText();
  const std::string recipients = message->GetRecipientMsisdns(',');
  const std::string originator = message->GetSenderMsisdn();
  const std::string& truncate = settings.truncate;
  const std::string flash = message->GetDcs();
  std::snprintf(head.guid, sizeof head.guid, "%s", oldGuid.c_str());

  clientcore::KRSEND_MESSAGE record{};
  head.Fill(record);
  record.MessageText = text.c_str();
  record.Recipients = recipients.c_str();
  record.Originator = originator.c_str();
  record.TruncateMode = truncate.c_str();
  record.FlashMode = flash.c_str();

  CORE_TRACE(2, kMethod,
             "Calling KrSendMessage with the following data:\nAccountID = %s\nApplicationID = "
             "%s\nLanguage = %s\nIP address = %s\nOriginator = %s\nTruncateMode = %s\nFlashMode = "
             "%s\nRecipients = %s\nMessage text = %s",
             head.account.c_str(), head.application.c_str(), head.language.c_str(),
             head.address.c_str(), originator.c_str(), truncate.c_str(), flash.c_str(),
             recipients.c_str(), text.c_str());
  KrExportCalls::Note("KrSendMessage");
  if (KrSendMessage(&record) != 1) {
    CORE_TRACE(7, kMethod, "Error: Call to KrSendMessage failed");
    m_cache.ReleaseClaim(message);
    return false;
  }
  const std::string requestId(head.guid);
  message->SetGuid(requestId);
  message->SetLastError(3, "");
  message->SetStatus(inFlight, 0);
  m_cache.MapMsg(message);
  m_cache.MapMsgEx(message, oldGuid, requestId);
  m_cache.CommitChanges(FALSE);
  m_cache.NoteRequestMade(message);
  return true;
}

bool CMgmtCore::SendMms(CKrMessage* message, const SendSettings& settings, bool claimed) {
  static constexpr const char* kMethod = "CMgmtCore::SendMessageA";
  CORE_TRACE(4, kMethod, "Enter");
  if (!claimed && m_cache.ClaimMessage(message, MSGSTATUS_SERVER_AWAITMSGID) != S_OK) {
    CORE_TRACE(4, kMethod, "Not claimed; not sent");
    return false;
  }
  KrRequestHead head{settings.account, GetApplicationId(), m_language, m_localAddress};
  const std::string text = message->GetText();
  const std::string document = WithoutCarriageReturns(text);

  clientcore::KRSEND_MMS_MESSAGE record{};
  head.Fill(record);
  record.MMSDocument = document.c_str();

  CORE_TRACE(2, kMethod,
             "Calling KrSendMessage with the following data:\n     Recipients = %s\n     Status "
             "= %s\n     Subject = %s\n     Message = %s",
             message->GetRecipientMsisdns(',').c_str(),
             GetMsgStatusName(static_cast<DWORD>(message->GetStatus())).c_str(),
             SubjectOf(text).c_str(), text.c_str());
  KrExportCalls::Note("KrSendMMSMessage");
  if (KrSendMMSMessage(&record) != 1) {
    CORE_TRACE(1, kMethod, "Error: Call to KrSendMessage failed");
    m_cache.ReleaseClaim(message);
    return false;
  }
  const std::string oldGuid = message->GetGuid();
  const std::string requestId(head.guid);
  message->SetGuid(requestId);
  message->SetLastError(3, "");
  message->SetStatus(MSGSTATUS_SERVER_AWAITMSGID, 0);
  m_cache.MapMsg(message);
  m_cache.MapMsgEx(message, oldGuid, requestId);
  // Filed among the pending messages at once, so the engine is not idle while it waits.
  m_cache.CommitChanges(FALSE);
  m_cache.NoteRequestMade(message);
  return true;
}
