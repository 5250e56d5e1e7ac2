// Taking messages out of the cache, and the deletions deferred until a message in flight has
// its server identifier.
#include <algorithm>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/CMsgCacheRecord.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"

namespace {

constexpr const char* kMethod = "CMsgCache::RemoveMessageFromCache";
constexpr DWORD kDeferredMask = EID_PARENT | EID_SELF | EID_GLOBAL;

bool IsInFlightWithoutId(int status) {
  return status == MSGSTATUS_AWAITMSGID || status == MSGSTATUS_SERVER_AWAITMSGID;
}

}  // namespace

HRESULT CMsgCache::RemoveMessageFromCache(const std::string& text, DWORD mask, CKrMessage** message,
                                          BOOL removeFromList, BOOL allowQueueing) {
  if (message != nullptr && !CallerHoldsLock()) {
    KR_CACHE_TRACE(7, kMethod, "Caller does not hold the cache lock");
    return E_ACCESSDENIED;
  }
  CMsgCacheLock lock(*this);
  try {
    // A text that is not an envelope is a bare identity: both keys, and no identifier.
    CKrMessage query;
    std::string entryKey = text;
    std::string globalKey = text;
    int high = 0;
    int low = 0;
    if (SUCCEEDED(query.Construct(text))) {
      entryKey = !query.GetEntryId().empty() ? query.GetEntryId() : query.GetGlobalId();
      globalKey = !query.GetGlobalId().empty() ? query.GetGlobalId() : entryKey;
      high = query.GetMsgIdHigh();
      low = query.GetMsgIdLow();
    }
    KR_CACHE_TRACE(4, kMethod, "Search-criteria: h:%d l:%d eid: %s", high, low, entryKey.c_str());

    // Every message that matches, in MsgList order. Empty keys and 0/0 match nothing.
    RefreshIndexes();
    std::vector<Record*> candidates;
    auto add = [&candidates](const auto& map, const auto& key) {
      const auto it = map.find(key);
      if (it == map.end()) return;
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    };
    if ((mask & EID_PARENT) && !entryKey.empty()) add(m_index->parentEntryId, entryKey);
    if ((mask & EID_SELF) && !entryKey.empty()) add(m_index->entryId, entryKey);
    if ((mask & EID_GLOBAL) && !globalKey.empty()) add(m_index->globalId, globalKey);
    if ((mask & EID_TRY_MSGID) && MsgIdKey(high, low) != 0) add(m_index->id, MsgIdKey(high, low));
    std::sort(candidates.begin(), candidates.end(),
              [](const Record* a, const Record* b) { return a->listOrder < b->listOrder; });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    KR_CACHE_TRACE(4, kMethod, "Locating message in MsgList(%d)...",
                   static_cast<int>(MsgList.size()));
    for (Record* record : candidates) {
      const CKrMessage& m = *record->msg;
      const bool isHit = !((mask & EID_SKIP_DELETED) && m.GetStatus() == MSGSTATUS_DELETED);
      KR_CACHE_TRACE(4, kMethod, "MsgList[%d] = 0x%p", static_cast<int>(record->listOrder),
                     static_cast<const void*>(&m));
      KR_CACHE_TRACE(4, kMethod, "bIsHit:%d MSGSTATUS:%d GlobalId: [%s]", isHit ? 1 : 0,
                     m.GetStatus(), m.GetGlobalId().c_str());
      if (!isHit) continue;
      bool handled = true;
      const HRESULT result =
          RemoveHit(record, mask, message, removeFromList, allowQueueing, &handled);
      if (handled) return result;
    }
    return 2;
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod,
                   "Ooops, Failed to remove msg from cache or reconstruct XML to return.");
    return E_FAIL;
  }
}

HRESULT CMsgCache::RemoveHit(Record* record, DWORD mask, CKrMessage** message, BOOL removeFromList,
                             BOOL allowQueueing, bool* handled) {
  CKrMessage& m = *record->msg;
  const bool hasId = m.GetMsgIdHigh() != 0 || m.GetMsgIdLow() != 0;
  auto takeOffLists = [this, &m] {
    if (m_cslPendingMsgList.Remove(&m)) KR_CACHE_TRACE(4, kMethod, "..found and removed.");
    if (m_cslQueuedMsgList.Remove(&m)) KR_CACHE_TRACE(4, kMethod, "..found and removed.");
  };

  if (hasId && m.IsServerStatus()) {
    // The server holds a copy: the core thread asks it to delete the copy. Until the server
    // answers, the message keeps its file in RETRY_DELETE, so a restart asks again.
    KR_CACHE_TRACE(4, kMethod, "..removing from server...");
    // Acknowledged only once the wanted delete is on disk; otherwise nothing changes.
    const std::string before = m.GetXmlText();
    m.SetStatus(MSGSTATUS_SERVER_RETRY_DELETE, 1);
    if (FAILED(CommitClientChange(&m, before))) return E_FAIL;
    UnmapOwnKeys(record);
    if (removeFromList && !(mask & EID_HANDS_OFF)) record->removeWhenGone = true;
    record->handsOff = (mask & EID_HANDS_OFF) != 0;
    MarkServerDelete(record);
    if (message != nullptr) *message = &m;
    return S_OK;
  }

  if (hasId && (mask & EID_HANDS_OFF)) {
    UnmapOwnKeys(record);
    takeOffLists();
    Touch(record);
    if (message != nullptr) *message = &m;
    return S_OK;
  }

  // A claim whose file is still on its way to the disk was never handed over: the removal
  // settles it below, and the claimer finds nothing to send.
  if (!hasId && IsInFlightWithoutId(m.GetStatus()) && !record->claimAwaitsDisk) {
    KR_CACHE_TRACE(4, kMethod, "Msg not ready, queueing delete-request for later.");
    const std::string xml = m.GetXmlText();
    if (xml.empty()) {
      KR_CACHE_TRACE(4, kMethod, "Failed to queue delete-request, Message will remain in Outbox.");
      *handled = false;
      return S_OK;
    }
    if (!allowQueueing) {
      KR_CACHE_TRACE(4, kMethod, "Not allowed to queue operations, returning E_FAIL.");
      return E_FAIL;
    }
    auto operation = std::make_unique<CKrMessage>();
    if (FAILED(operation->Construct(xml))) {
      KR_CACHE_TRACE(4, kMethod, "Failed to queue delete-request, Message will remain in Outbox.");
      *handled = false;
      return S_OK;
    }
    m_cslQueuedOperations.push_back(std::move(operation));
    Touch(record);
    if (message != nullptr) *message = &m;
    KR_CACHE_TRACE(4, kMethod, "Operation queued.");
    return S_OK;
  }

  // Settled here: a message with an identifier and no server copy, or one that was never handed
  // to the client core (or is done with it). It is deleted now, and its file goes before the
  // removal returns, so it is never sent later.
  UnmapOwnKeys(record);
  takeOffLists();
  KR_CACHE_TRACE(4, kMethod, "..found, removed from maps and marked as deleted!");
  m.SetStatus(MSGSTATUS_DELETED, 0);
  Touch(record);
  // Gone from the disk before this returns, even to a caller that goes on holding the lock:
  // removals are rare, and a restart must never find the message again.
  CMsgFileJournal::Ticket removal = 0;
  RemoveFile(record, &removal);
  // A removal the disk did not take is no removal: the caller hears so. The message is not sent
  // meanwhile, and a later release hands the removal over again.
  const HRESULT removed = m_journal->Wait(removal) ? S_OK : E_FAIL;
  if (FAILED(removed)) KR_CACHE_TRACE(1, kMethod, "..file not removed yet; tried again later");
  if (removeFromList) {
    Erase(record);
    if (message != nullptr) *message = nullptr;
  } else if (message != nullptr) {
    *message = &m;
  }
  return removed;
}

void CMsgCache::MarkServerDelete(Record* record) {
  CKrMessage& m = *record->msg;
  m.SetStatus(MSGSTATUS_SERVER_RETRY_DELETE, 1);
  m_cslQueuedMsgList.Remove(&m);
  m_cslPendingMsgList.Append(&m);
  Touch(record);
  // On disk before the caller's outermost release returns, so the delete survives a restart.
  CMsgFileJournal::Ticket ticket = 0;
  if (!WriteThrough(record, false, &ticket)) {
    KR_CACHE_TRACE(1, kMethod, "Wanted deletion not written yet; tried again at the next release");
  }
  m_releaseTicket = std::max(m_releaseTicket, ticket);
  m_posts.push_back(Post{false, 0, 0});
}

HRESULT CMsgCache::WantServerDelete(CKrMessage* message) {
  CMsgCacheLock lock(*this);
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  const int status = message->GetStatus();
  if (status == MSGSTATUS_SERVER_AWAITDELSTATUS || status == MSGSTATUS_SERVER_DELETED) {
    KR_CACHE_TRACE(4, "CMsgCache::WantServerDelete", "Delete of %s already in flight or done",
                   message->GetGuid().c_str());
    return S_FALSE;
  }
  MarkServerDelete(record);
  return S_OK;
}

bool CMsgCache::IsHandsOffRemoval(const CKrMessage* message) {
  CMsgCacheLock lock(*this);
  const Record* record = RecordOf(message);
  return record != nullptr && record->handsOff;
}

HRESULT CMsgCache::ProcessQueuedOperations() {
  static constexpr const char* kProcess = "CMsgCache::ProcessQueuedOperations";
  CMsgCacheLock lock(*this);
  HRESULT last = S_OK;
  try {
    for (auto& operation : m_cslQueuedOperations) {
      if (!operation) continue;
      const std::string xml = operation->GetXmlText();
      if (xml.empty()) {
        KR_CACHE_TRACE(4, kProcess, "Failed to construct xml for queued operation.");
        continue;
      }
      // Still in flight: kept for the next pass. Out of flight: settled. Gone: 2, dropped.
      last = RemoveMessageFromCache(xml, kDeferredMask, nullptr, FALSE, FALSE);
      KR_CACHE_TRACE(4, kProcess, "RemoveMessageFromCache returned %s.",
                     GetKrErrorName(last).c_str());
      if (SUCCEEDED(last)) operation.reset();
    }
    CollectQueuedOperationsGarbage();
  } catch (...) {
    KR_CACHE_TRACE(5, kProcess, "Ooops");
    return E_FAIL;
  }
  return last;
}

HRESULT CMsgCache::DelMessage(const std::string& xml) {
  CMsgCacheLock lock(*this);
  KR_CACHE_TRACE(3, "CMsgCache::DelMessage", "%s", xml.c_str());
  CKrMessage parsed;
  return parsed.Construct(xml);
}

size_t CMsgCache::GetQueuedOperationCount() {
  CMsgCacheLock lock(*this);
  return m_cslQueuedOperations.size();
}
