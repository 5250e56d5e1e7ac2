// The status machine of the cache: the queued and pending lists, commits, garbage collection,
// the server's scheduled list, the lowest identifier still awaiting statuses, and the sender's
// claims.
#include <algorithm>

#include "clientcore/KrResultRecords.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/CMsgCacheRecord.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"

namespace {

void TraceMove(const char* what, const CKrMessage& m) {
  KR_CACHE_TRACE(4, "CMsgCache::CommitChanges", "%s, Status: %s Low:%d High:%d Guid: %s", what,
                 GetMsgStatusName(static_cast<DWORD>(m.GetStatus())).c_str(), m.GetMsgIdLow(),
                 m.GetMsgIdHigh(), m.GetGuid().c_str());
  KR_CACHE_TRACE(4, "CMsgCache::CommitChanges", "    (msg:%s...)",
                 m.GetText().substr(0, 15).c_str());
}

// Statuses after which a message waits for nothing more from the server.
bool LeavesPending(int status) {
  switch (status) {
    case MSGSTATUS_SENT:
    case MSGSTATUS_ERROR:
    case MSGSTATUS_SERVER_SENT:
    case MSGSTATUS_SERVER_SEND_ERROR:
    case MSGSTATUS_SERVER_DELETED:
    case MSGSTATUS_DELETED:
    case MSGSTATUS_HANDS_OFF:  // out of the engine's hands
      return true;
    default:
      return false;
  }
}

HRESULT CountOf(const CMsgSlotList& list, DWORD* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = static_cast<DWORD>(list.Count());
  return S_OK;
}

}  // namespace

HRESULT CMsgCache::GetQueuedMsgCount(DWORD* count) {
  CMsgCacheLock lock(*this);
  return CountOf(m_cslQueuedMsgList, count);
}

HRESULT CMsgCache::GetPendingMsgCount(DWORD* count) {
  CMsgCacheLock lock(*this);
  return CountOf(m_cslPendingMsgList, count);
}

HRESULT CMsgCache::GetQueuedMsg(DWORD index, CKrMessage** message) {
  if (message == nullptr) return E_INVALIDARG;
  *message = nullptr;
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  CMsgCacheLock lock(*this);
  if (index >= m_cslQueuedMsgList.Count()) return E_INVALIDARG;
  *message = m_cslQueuedMsgList.At(index);
  Touch(RecordOf(*message));
  return S_OK;
}

HRESULT CMsgCache::GetPendingMsg(DWORD index, CKrMessage** message) {
  if (message == nullptr) return E_INVALIDARG;
  *message = nullptr;
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  CMsgCacheLock lock(*this);
  if (index >= m_cslPendingMsgList.Count()) return E_INVALIDARG;
  *message = m_cslPendingMsgList.At(index);
  Touch(RecordOf(*message));
  return S_OK;
}

bool CMsgCache::ClearListEntry(List list, DWORD index) {
  CMsgCacheLock lock(*this);
  CMsgSlotList& slots = list == List::Queued ? m_cslQueuedMsgList : m_cslPendingMsgList;
  return slots.ClearAt(index);
}

HRESULT CMsgCache::RemoveQueuedMsg(DWORD index) {
  CMsgCacheLock lock(*this);
  bool held = false;
  if (!m_cslQueuedMsgList.ClearAt(index, &held)) return E_INVALIDARG;
  return held ? S_OK : E_FAIL;
}

HRESULT CMsgCache::GetQueuedSnapshot(std::vector<CKrMessage*>* messages) {
  if (messages == nullptr) return E_INVALIDARG;
  messages->clear();
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  const size_t count = m_cslQueuedMsgList.Count();
  messages->reserve(count);
  for (size_t index = 0; index < count; ++index)
    if (CKrMessage* message = m_cslQueuedMsgList.At(index)) messages->push_back(message);
  return S_OK;
}

HRESULT CMsgCache::GetPendingWorkSnapshot(std::vector<CKrMessage*>* messages) {
  if (messages == nullptr) return E_INVALIDARG;
  messages->clear();
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  // Only messages handed out in this hold can have joined or left the index since the release.
  RefreshIndexes();
  std::vector<std::pair<size_t, CKrMessage*>> found;
  found.reserve(m_index->pendingWork.size());
  for (Record* record : m_index->pendingWork) {
    const size_t slot = m_cslPendingMsgList.IndexOf(record->msg.get());
    if (slot != CMsgSlotList::npos) found.emplace_back(slot, record->msg.get());
  }
  std::sort(found.begin(), found.end());
  messages->reserve(found.size());
  for (const auto& entry : found) messages->push_back(entry.second);
  return S_OK;
}

HRESULT CMsgCache::HandOut(CKrMessage* message) {
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  Touch(record);
  return S_OK;
}

HRESULT CMsgCache::RemoveQueuedMsg(CKrMessage* message) {
  CMsgCacheLock lock(*this);
  const size_t index = m_cslQueuedMsgList.IndexOf(message);
  if (index == CMsgSlotList::npos) return E_INVALIDARG;
  return RemoveQueuedMsg(static_cast<DWORD>(index));
}

HRESULT CMsgCache::NoteRequestMade(CKrMessage* message) {
  CMsgCacheLock lock(*this);
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  if (record->claimedFrom < 0 || message->GetStatus() != record->claimedTo || !record->hasFile)
    return S_FALSE;
  // The file stays as the claim wrote it; later changes are compared with this text. Nothing
  // is due for the release either: it would only render the same text again to find that out.
  SetWrittenText(*record, message->GetXmlText());
  Written(record);
  return S_OK;
}

HRESULT CMsgCache::QueueMsg(CKrMessage* message, BOOL direct) {
  static constexpr const char* kMethod = "CMsgCache::QueueMsg";
  if (message == nullptr) return E_INVALIDARG;
  CMsgCacheLock lock(*this);
  HRESULT result = S_OK;
  try {
    CKrMessage* cached = nullptr;
    if (direct) {
      // Only a cached message may stand in the list.
      if (RecordOf(message) == nullptr) return E_INVALIDARG;
      cached = message;
    } else {
      result = GetMsg(message->GetMsgIdHigh(), message->GetMsgIdLow(), &cached);
      if (FAILED(result) || cached == nullptr) {
        result = GetMsgByGuid(message->GetGuid(), &cached);
      }
    }
    if (cached != nullptr) {
      // A message holds one slot at most, however often it is queued; one that waits to be
      // sent again waits in the queue only.
      if (!m_cslQueuedMsgList.Append(cached)) KR_CACHE_TRACE(4, kMethod, "Already queued.");
      if (cached->GetStatus() == MSGSTATUS_PENDING) m_cslPendingMsgList.Remove(cached);
      Touch(RecordOf(cached));
    }
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Oooops");
  }
  return result;
}

HRESULT CMsgCache::MoveToPending(CKrMessage* message) {
  static constexpr const char* kMethod = "CMsgCache::MoveToPending";
  if (message == nullptr) return E_INVALIDARG;
  KR_CACHE_TRACE(4, kMethod, "Status: %s Low:%d High:%d Msg: %s",
                 GetMsgStatusName(static_cast<DWORD>(message->GetStatus())).c_str(),
                 message->GetMsgIdLow(), message->GetMsgIdHigh(), message->GetText().c_str());
  KR_CACHE_TRACE(4, kMethod, "    (msg:%s...)", message->GetText().substr(0, 35).c_str());
  CMsgCacheLock lock(*this);
  if (message->GetMsgIdHigh() == 0 && message->GetMsgIdLow() == 0) return E_INVALIDARG;
  CKrMessage* cached = nullptr;
  const HRESULT found = GetMsg(message->GetMsgIdHigh(), message->GetMsgIdLow(), &cached);
  if (found != S_OK || cached == nullptr) {
    KR_CACHE_TRACE(4, kMethod, "Failed to obtain cached message, nothing to move.");
    return found;
  }
  if (!m_cslPendingMsgList.Append(cached)) {
    KR_CACHE_TRACE(4, kMethod, "Already present in pending-queue.");
  }
  return S_OK;
}

HRESULT CMsgCache::CommitChanges(BOOL forceClientUpdate) {
  static constexpr const char* kMethod = "CMsgCache::CommitChanges";
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(
      4, kMethod,
      "bForceClientUpdate: %d, m_cslQueuedMsgList: %d items, m_cslPendingMsgList: %d items",
      forceClientUpdate, static_cast<int>(m_cslQueuedMsgList.Count()),
      static_cast<int>(m_cslPendingMsgList.Count()));
  try {
    bool changed = false;
    // Only messages handed out or changed since the last commit can have moved; they are taken
    // in slot order, as a walk of the whole list would meet them.
    std::vector<Record*> visit;
    visit.swap(m_uncommitted);
    // The records are marked as out of m_uncommitted on the first walk over them (`unmark`): with
    // many messages every read of a record waits for memory, so each walk that is saved counts.
    auto inSlotOrder = [&visit](const CMsgSlotList& list, bool unmark) {
      std::vector<std::pair<size_t, Record*>> slots;
      if (list.Count() == 0 && !unmark) return slots;
      for (Record* record : visit) {
        if (unmark) record->uncommitted = false;
        const size_t index = list.IndexOf(record->msg.get());
        if (index != CMsgSlotList::npos) slots.emplace_back(index, record);
      }
      if (slots.size() < 64 || slots.size() * 8 < list.Count()) {
        std::sort(slots.begin(), slots.end());
        return slots;
      }
      // Most of the list (a commit after a load or a save): each slot holds one message, so
      // placing them by slot orders them without a sort.
      std::vector<Record*> bySlot(list.Count(), nullptr);
      for (const auto& [index, record] : slots) bySlot[index] = record;
      size_t kept = 0;
      for (size_t index = 0; index < bySlot.size(); ++index)
        if (bySlot[index] != nullptr) slots[kept++] = {index, bySlot[index]};
      return slots;
    };

    for (const auto& [index, record] : inSlotOrder(m_cslQueuedMsgList, true)) {
      CKrMessage& m = *record->msg;
      const int status = m.GetStatus();
      if (status == MSGSTATUS_SENT) {
        m_cslQueuedMsgList.Remove(&m);
        TraceMove("Removing from m_cslQueuedMsgList", m);
        changed = true;
      } else if (status > MSGSTATUS_PENDING) {
        // Once on the pending list and off the queue, with or without a GUID.
        m_cslPendingMsgList.Append(&m);
        MapGuid(record, m.GetGuid(), false);
        m_cslQueuedMsgList.Remove(&m);
        TraceMove("Removing from m_cslQueuedMsgList (msgStatus>MSGSTATUS_PENDING)", m);
        changed = true;
      }
    }
    for (const auto& [index, record] : inSlotOrder(m_cslPendingMsgList, false)) {
      CKrMessage& m = *record->msg;
      if (LeavesPending(m.GetStatus())) {
        m_cslPendingMsgList.Remove(&m);
        TraceMove("Removing from m_cslPendingMsgList", m);
        changed = true;
      }
    }
    CollectQueuedGarbage();
    CollectPendingGarbage();
    if (changed || forceClientUpdate) NotifyClient(0, 0);
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Oooops");
  }
  return S_OK;
}

HRESULT CMsgCache::CollectQueuedGarbage() {
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(4, "CMsgCache::CollectQueuedGarbage", "Size before garbage collection: %d",
                 static_cast<int>(m_cslQueuedMsgList.Count()));
  m_cslQueuedMsgList.Compact();
  KR_CACHE_TRACE(4, "CMsgCache::CollectQueuedGarbage", "Size after garbage collection: %d",
                 static_cast<int>(m_cslQueuedMsgList.Count()));
  return S_OK;
}

HRESULT CMsgCache::CollectPendingGarbage() {
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(4, "CMsgCache::CollectPendingGarbage", "Size before garbage collection: %d",
                 static_cast<int>(m_cslPendingMsgList.Count()));
  m_cslPendingMsgList.Compact();
  KR_CACHE_TRACE(4, "CMsgCache::CollectPendingGarbage", "Size after garbage collection: %d",
                 static_cast<int>(m_cslPendingMsgList.Count()));
  return S_OK;
}

HRESULT CMsgCache::CollectQueuedOperationsGarbage() {
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(4, "CMsgCache::CollectQueuedOperationsGarbage",
                 "Size before garbage collection: %d",
                 static_cast<int>(m_cslQueuedOperations.size()));
  m_cslQueuedOperations.erase(
      std::remove(m_cslQueuedOperations.begin(), m_cslQueuedOperations.end(), nullptr),
      m_cslQueuedOperations.end());
  KR_CACHE_TRACE(4, "CMsgCache::CollectQueuedOperationsGarbage",
                 "Size after garbage collection: %d",
                 static_cast<int>(m_cslQueuedOperations.size()));
  return S_OK;
}

HRESULT CMsgCache::UpdateScheduledMessages(const clientcore::KRSCHEDULED_LIST_RESULT& result) {
  static constexpr const char* kMethod = "CMsgCache::UpdateScheduledMessages";
  CMsgCacheLock lock(*this);
  bool changed = false;
  try {
    for (clientcore::KrSlot i = 0; i < result.EntryCount && result.Entries != nullptr; ++i) {
      const clientcore::KRSCHEDULED_ENTRY& entry = result.Entries[i];
      const int high = static_cast<int>(entry.MsgIdHigh);
      const int low = static_cast<int>(entry.MsgIdLow);
      CKrMessage* message = nullptr;
      GetMsg(high, low, &message);
      if (message == nullptr) {
        KR_CACHE_TRACE(4, kMethod, "Failed to locate internal object for msg: h(%d)-l(%d)", high,
                       low);
        continue;
      }
      KrScheduledStatusEntry statuses;
      for (clientcore::KrSlot j = 0; j < entry.ItemCount && entry.Items != nullptr; ++j) {
        const clientcore::KRSCHEDULED_ITEM& item = entry.Items[j];
        // Each item holds, in slot order, the number, the status label and the status text.
        auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        statuses.push_back(
            {text(item.RecipientItem3), text(item.RecipientItem1), text(item.RecipientItem2)});
      }
      if (SUCCEEDED(message->UpdateRecipientStatuses(statuses))) changed = true;
      if (message->HasFinalStatus()) {
        changed = true;
        message->SetSavedStatus(message->GetStatus());
        // The core thread deletes the server's copy; the cache only says which.
        m_wantedServerDeletes.emplace_back(high, low);
        m_posts.push_back(Post{false, 0, 0});
      }
    }
    CommitChanges(changed ? TRUE : FALSE);
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Oooops");
  }
  return S_OK;
}

std::vector<std::pair<int, int>> CMsgCache::TakeWantedServerDeletes() {
  CMsgCacheLock lock(*this);
  std::vector<std::pair<int, int>> wanted;
  wanted.swap(m_wantedServerDeletes);
  return wanted;
}

HRESULT CMsgCache::GetLowestNotFinalID(int* low, int* high) {
  static constexpr const char* kMethod = "CMsgCache::GetLowestNotFinalID";
  if (low == nullptr || high == nullptr) return E_INVALIDARG;
  *low = 0;
  *high = 0;
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(4, kMethod, "MsgCount: %d", static_cast<int>(MsgList.size()));
  try {
    // Every change of a cached message is made after it was handed out, so only the messages
    // handed out in this hold can have left or joined the index since the last release.
    RefreshIndexes();
    if (m_index->open.empty()) {
      KR_CACHE_TRACE(6, kMethod, "No msg awaiting status found. Ignore following errormsg.");
      return E_FAIL;
    }
    const auto& lowest = *m_index->open.begin();
    *low = static_cast<int>(std::get<1>(lowest));
    *high = std::get<0>(lowest);
    KR_CACHE_TRACE(6, kMethod, "Lowest-Msg-id: low: %d high: %d", *low, *high);
    return S_OK;
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Ooops");
    *low = 0;
    *high = 0;
    return E_FAIL;
  }
}

HRESULT CMsgCache::ClaimMessage(CKrMessage* message, int inFlightStatus) {
  CMsgCacheLock lock(*this);
  ClaimTicket ticket;
  const HRESULT claimed = ClaimMessage(message, inFlightStatus, &ticket);
  if (claimed != S_OK) return claimed;
  // The caller makes its request as soon as this returns: the claim is on disk first. (Waited
  // for under the caller's lock: the journal never takes it.)
  if (TakeClaim(ticket, WaitDurable(ticket.ticket)) == nullptr) return E_FAIL;
  return S_OK;
}

HRESULT CMsgCache::ClaimMessage(CKrMessage* message, int inFlightStatus, ClaimTicket* ticket) {
  static constexpr const char* kMethod = "CMsgCache::ClaimMessage";
  if (ticket == nullptr) return E_INVALIDARG;
  *ticket = ClaimTicket();
  CMsgCacheLock lock(*this);
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  int from = -1;
  switch (inFlightStatus) {
    case MSGSTATUS_AWAITMSGID:
    case MSGSTATUS_SERVER_AWAITMSGID:
      from = MSGSTATUS_PENDING;
      break;
    case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
      from = MSGSTATUS_CLIENT_CHANGED;
      break;
    case MSGSTATUS_SERVER_AWAITDELSTATUS:
      from = MSGSTATUS_SERVER_RETRY_DELETE;
      break;
    default:
      return E_INVALIDARG;
  }
  const int status = message->GetStatus();
  // A new send takes only a message that waits in the queue; anything else is somebody's.
  if (status != from || (from == MSGSTATUS_PENDING && !m_cslQueuedMsgList.Contains(message))) {
    KR_CACHE_TRACE(4, kMethod, "Guid %s not claimed: status %d", message->GetGuid().c_str(),
                   status);
    return S_FALSE;
  }
  message->SetStatus(inFlightStatus, 1);
  record->claimedFrom = from;
  record->claimedTo = inFlightStatus;
  Touch(record);
  if (!WriteThrough(record, false, &ticket->ticket)) {
    // Not durable: a restart would send it again, so it is not sent now either.
    message->SetStatus(from, 1);
    record->claimedFrom = -1;
    KR_CACHE_TRACE(1, kMethod, "Claim of %s not written; not claimed", message->GetGuid().c_str());
    return E_FAIL;
  }
  Written(record);
  // Not urged: a send run hands its claims over one by one and then waits for all of them, so
  // they share one batch; the wait starts it.
  record->claimAwaitsDisk = true;
  ticket->serial = record->serial;
  return S_OK;
}

CKrMessage* CMsgCache::TakeClaim(const ClaimTicket& ticket, bool durable) {
  static constexpr const char* kMethod = "CMsgCache::ClaimMessage";
  if (!CallerHoldsLock()) return nullptr;
  CMsgCacheLock lock(*this);
  Record* record = BySerial(ticket.serial);
  if (record == nullptr || !record->claimAwaitsDisk) return nullptr;
  record->claimAwaitsDisk = false;
  CKrMessage* message = record->msg.get();
  if (record->claimedFrom < 0 || message->GetStatus() != record->claimedTo) return nullptr;
  if (!durable) {
    // Not durable: a restart would send it again, so it is not sent now either.
    KR_CACHE_TRACE(1, kMethod, "Claim of %s not written; not claimed", message->GetGuid().c_str());
    ReleaseClaim(message);
    return nullptr;
  }
  Touch(record);
  return message;
}

HRESULT CMsgCache::ReleaseClaim(CKrMessage* message) {
  CMsgCacheLock lock(*this);
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  // Only a claim whose request never left: the status is still the one the claim set.
  if (record->claimedFrom < 0 || message->GetStatus() != record->claimedTo) return S_FALSE;
  message->SetStatus(record->claimedFrom, 1);
  record->claimedFrom = -1;
  // Back to where it waited: a refused send is queued again.
  if (message->GetStatus() == MSGSTATUS_PENDING) m_cslQueuedMsgList.Append(message);
  Touch(record);
  // On disk by the time the caller's hold ends, so a restart does not take a request that never
  // left for one that may have been sent.
  CMsgFileJournal::Ticket ticket = 0;
  if (WriteThrough(record, false, &ticket)) m_releaseTicket = std::max(m_releaseTicket, ticket);
  return S_OK;
}

HRESULT CMsgCache::CommitClientChange(CKrMessage* message, const std::string& before) {
  static constexpr const char* kMethod = "CMsgCache::CommitClientChange";
  if (!CallerHoldsLock()) return E_ACCESSDENIED;
  CMsgCacheLock lock(*this);
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  // A file whose last write failed is not taken for written.
  RetryFailedFiles();
  Touch(record);
  // A text already handed over may still be on its way: its own write is waited for too.
  const bool handed = message->HasFinalStatus() ? RemoveFile(record) : WriteThrough(record, false);
  if (handed && m_journal->Wait(record->fileTicket)) {
    Written(record);
    return S_OK;
  }
  // The disk keeps the version before the change, and so does the cache. What was handed over
  // and failed comes back to a later release, which writes this version again.
  KR_CACHE_TRACE(1, kMethod, "Change of %s not written; the message keeps its earlier version",
                 message->GetGuid().c_str());
  const std::string storeEntryId = message->GetStoreEntryId();
  const int isNew = message->IsNewMessage();
  if (!before.empty() && SUCCEEDED(message->Construct(before))) {
    message->SetStoreEntryId(storeEntryId);
    message->SetNewMessage(isNew);
  }
  // Still due (touched above): the release hands this version over again.
  return E_FAIL;
}
