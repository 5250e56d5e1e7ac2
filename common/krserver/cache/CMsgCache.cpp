// The cache object, its lock, its indexes and maps, adding and looking up messages, and the
// add-in's notification.
#include "common/krserver/cache/CMsgCache.h"

#include <algorithm>

#include "common/krserver/CCountryCodesLoader.h"
#include "common/krserver/cache/CMsgCacheRecord.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

// countryCodes may be null; ValidateMsg then leaves the recipients' numbers as they are.
CMsgCache::CMsgCache(CCountryCodesLoader* countryCodes)
    : m_countryCodes(countryCodes),
      m_index(std::make_unique<Index>()),
      m_journal(std::make_unique<CMsgFileJournal>()) {
  m_folder = GetCacheFolder();
}

CMsgCache::~CMsgCache() {
  try {
    // Clears the memory without writing anything back. An exception that left a destructor would
    // end the process, so it is swallowed.
    Reset();
  } catch (...) {
  }
}

// --- Lock ---

void CMsgCache::EnterLock() {
  // m_depth is changed only while the lock is held, so it needs no protection of its own. It
  // counts nested holds, which lets LeaveLock do its work at the outermost one alone.
  m_Lock.Enter();
  ++m_depth;
}

void CMsgCache::LeaveLock() {
  std::vector<Post> posts;
  CMsgFileJournal::Ticket wait = 0;
  // Only the outermost release writes and delivers. An inner one leaves posts empty and wait at 0,
  // so changes made in nested calls go out together once the whole operation is complete.
  if (m_depth == 1) {
    try {
      // A failure is caught here because the code below must still run: skipping m_Lock.Leave()
      // would shut out every other thread.
      FlushTouched();
    } catch (...) {
      KR_CACHE_TRACE(5, "CMsgCache::LeaveLock", "Ooops, failed to write the changed messages");
    }
    // Taken into locals while the lock is still held; once it is free, another thread may queue
    // posts and set a ticket of its own.
    posts.swap(m_posts);
    wait = m_releaseTicket;
    m_releaseTicket = 0;
    m_settleAtRelease = false;
  }
  --m_depth;
  m_Lock.Leave();
  // With the lock free, so others go on while the removals of this hold reach the disk. A
  // failure comes back to a later release.
  m_journal->Wait(wait);
  // With the lock free: a post to another process may wait on the broker.
  AddinLookup lookup;
  // Delivered in the order they were queued, after the flush and the wait for the disk. The one
  // lookup object carries what was learnt about the window from post to post.
  for (const Post& post : posts) Deliver(post, &lookup);
}

void CMsgCache::Deliver(const Post& post, AddinLookup* lookup) {
  // A lock separate from the cache lock, which is already free here; it guards both window handles
  // and lets one post through at a time.
  std::lock_guard<std::mutex> guard(m_windowLock);
  if (!post.toAddin) {
    // Without a core window the post is dropped, not kept for later.
    if (m_hCoreWnd != nullptr) PostMessageA(m_hCoreWnd, WM_INTERNAL_COM, post.wParam, post.lParam);
    return;
  }
  // A release posts several notifications at once (a send run's commits each post one): the
  // add-in's window is looked for, and a kept one checked, once for all of them, not per post.
  if (m_hUtilityWnd == nullptr && !lookup->looked) {
    m_hUtilityWnd = FindWindowA(kAddinWindowClass, kAddinWindowTitle);
    lookup->looked = true;
    lookup->valid = m_hUtilityWnd != nullptr && IsWindow(m_hUtilityWnd);
  } else if (m_hUtilityWnd != nullptr && !lookup->valid) {
    // Checks a handle kept from an earlier release. Three posts to a living window cost one
    // IsWindow call, since valid stays true for the second and third.
    lookup->valid = IsWindow(m_hUtilityWnd) != FALSE;
  }
  if (m_hUtilityWnd != nullptr && lookup->valid) {
    const BOOL posted = PostMessageA(m_hUtilityWnd, WM_INTERNAL_COM, post.wParam, post.lParam);
    KR_CACHE_TRACE(2, "CMsgCache::NotifyClient", "PostMessage(WM_INTERNAL_COM,.. returned: %d",
                   posted);
    return;
  }
  // Also reached by later posts of a release whose first search found nothing: looked is then
  // true, so they are dropped without another search.
  if (m_hUtilityWnd == nullptr) {
    KR_CACHE_TRACE(2, "CMsgCache::NotifyClient", "Could not find class: %s, window: %s",
                   kAddinWindowClass, kAddinWindowTitle);
    return;
  }
  // The stored window is gone: look again once.
  m_hUtilityWnd = FindWindowA(kAddinWindowClass, kAddinWindowTitle);
  lookup->looked = true;
  lookup->valid = m_hUtilityWnd != nullptr && IsWindow(m_hUtilityWnd);
  if (lookup->valid) {
    const BOOL posted = PostMessageA(m_hUtilityWnd, WM_INTERNAL_COM, post.wParam, post.lParam);
    KR_CACHE_TRACE(2, "CMsgCache::NotifyClient",
                   "New FindWindow, PostMessage(WM_INTERNAL_COM,.. returned: %d", posted);
  }
}

HWND CMsgCache::FindOutlookWindow() {
  // The search runs before the window lock is taken, so deliveries are not held up by it. The
  // result is stored even when null, which makes Deliver search again.
  HWND window = FindWindowA(kAddinWindowClass, kAddinWindowTitle);
  std::lock_guard<std::mutex> guard(m_windowLock);
  m_hUtilityWnd = window;
  return window;
}

void CMsgCache::SetCoreWindow(HWND window) {
  std::lock_guard<std::mutex> guard(m_windowLock);
  m_hCoreWnd = window;
}

void CMsgCache::NotifyClient(WPARAM wParam, LPARAM lParam) {
  // Only queues. A caller that already holds the lock gets its changes flushed before the add-in
  // hears of them; otherwise the post goes out as this method returns.
  CMsgCacheLock lock(*this);
  m_posts.push_back(Post{true, wParam, lParam});
}

// --- Records and indexes ---

CMsgCache::Record* CMsgCache::BySerial(uint64_t serial) const {
  // A serial may be kept while the lock is free, when a Record pointer could go stale: after an
  // erase it is simply no longer found.
  const auto it = m_bySerial.find(serial);
  return it == m_bySerial.end() ? nullptr : it->second;
}

// Compares the address without reading through it; null or a message outside the cache gives null.
CMsgCache::Record* CMsgCache::RecordOf(const CKrMessage* message) const {
  if (message == nullptr) return nullptr;
  const auto it = m_records.find(message);
  return it == m_records.end() ? nullptr : it->second;
}

// Call with the lock held, for a record whose message is about to change or may be changed through
// a pointer handed out. The record is then indexed again before a lookup and written at the
// release. The two flags keep it from being listed twice.
void CMsgCache::Touch(Record* record) {
  if (record == nullptr) return;
  if (!record->touched) {
    record->touched = true;
    m_touched.push_back(record);
    ++record->touchedEntries;
  }
  if (!record->uncommitted) {
    record->uncommitted = true;
    // The position is remembered so that Erase can take the record out without a search.
    record->uncommittedAt = m_uncommitted.size();
    m_uncommitted.push_back(record);
  }
}

void CMsgCache::RefreshIndexes() {
  // Touched messages may have changed since they were indexed, so lookups in m_index call this
  // first. The list is left as it is: the messages may change again in the same hold and still
  // have to be written.
  for (Record* record : m_touched) Reindex(record);
}

void CMsgCache::ReindexOpen(Record* record) {
  const CKrMessage& m = *record->msg;
  // Messages held on the server get their statuses from the scheduled list instead; a message
  // scheduled here and sent since still waits for its statuses.
  const int high = m.GetMsgIdHigh();
  // Read as unsigned, so a low part of -1 is kept and compared as 4294967295.
  const uint32_t low = static_cast<uint32_t>(m.GetMsgIdLow());
  const bool open = (high != 0 || low != 0) && !m.IsServerStatus() && m.HasFinalStatus() == 0;
  // Nothing to do when the message stays closed, or stays open under the same identifier.
  if (open == record->open && (!open || (high == record->openHigh && low == record->openLow)))
    return;
  // Goes by the numbers stored in the record, since the message may already carry new ones. If 3/7
  // became 3/9, the entry for 3/7 is removed before the one for 3/9 is added.
  UnindexOpen(record);
  if (!open) return;
  record->open = true;
  record->openHigh = high;
  record->openLow = low;
  m_index->open.emplace(high, low, record->serial);
}

void CMsgCache::UnindexOpen(Record* record) {
  if (!record->open) return;
  m_index->open.erase(std::make_tuple(record->openHigh, record->openLow, record->serial));
  record->open = false;
}

void CMsgCache::ReindexPendingWork(Record* record) {
  const CKrMessage& m = *record->msg;
  bool work = false;
  switch (m.GetStatus()) {
    // These two count as work whether or not the message has an identifier; the two await statuses
    // below do not, as they are waiting for an answer.
    case MSGSTATUS_CLIENT_CHANGED:
    case MSGSTATUS_SERVER_RETRY_DELETE:
      work = true;
      break;
    case MSGSTATUS_SERVER_AWAITDELSTATUS:
    case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
      break;
    default:
      // A send date still ahead only ever passes, so a message not scheduled now is not
      // scheduled later unless it changes (and is indexed again); one scheduled now is read
      // again by the run.
      work = (m.GetMsgIdHigh() != 0 || m.GetMsgIdLow() != 0) && m.IsScheduled() != 0;
      break;
  }
  // The flag mirrors membership in the set, so an unchanged answer leaves the set alone.
  if (work == record->pendingWork) return;
  if (work) {
    m_index->pendingWork.insert(record);
  } else {
    m_index->pendingWork.erase(record);
  }
  record->pendingWork = work;
}

void CMsgCache::UnindexPendingWork(Record* record) {
  if (!record->pendingWork) return;
  m_index->pendingWork.erase(record);
  record->pendingWork = false;
}

void CMsgCache::Reindex(Record* record) {
  // Both run before the early return below, because a status can change while every key stays the
  // same.
  ReindexOpen(record);
  ReindexPendingWork(record);
  const CKrMessage& m = *record->msg;
  const uint64_t id = MsgIdKey(m.GetMsgIdHigh(), m.GetMsgIdLow());
  if (record->indexed && record->guid == m.GetGuid() && record->entryId == m.GetEntryId() &&
      record->parentEntryId == m.GetParentEntryId() && record->globalId == m.GetGlobalId() &&
      record->id == id) {
    return;
  }
  // Must precede the assignments: the old entries are found by the key copies in the record, which
  // are overwritten next.
  UnindexKeys(record);
  record->guid = m.GetGuid();
  record->entryId = m.GetEntryId();
  record->parentEntryId = m.GetParentEntryId();
  record->globalId = m.GetGlobalId();
  record->id = id;
  // Empty keys never match, so they are not indexed.
  if (!record->guid.empty()) m_index->guid[record->guid].push_back(record);
  if (!record->entryId.empty()) m_index->entryId[record->entryId].push_back(record);
  if (!record->parentEntryId.empty()) {
    m_index->parentEntryId[record->parentEntryId].push_back(record);
  }
  if (!record->globalId.empty()) m_index->globalId[record->globalId].push_back(record);
  if (id != 0) m_index->id[id].push_back(record);
  record->indexed = true;
}

void CMsgCache::Unindex(Record* record) {
  UnindexOpen(record);
  UnindexPendingWork(record);
  UnindexKeys(record);
}

void CMsgCache::UnindexKeys(Record* record) {
  // Erases by the stored copies, not by the message, whose keys may have changed since. The flag
  // makes a second call harmless.
  if (!record->indexed) return;
  EraseFromIndex(m_index->guid, record->guid, record);
  EraseFromIndex(m_index->entryId, record->entryId, record);
  EraseFromIndex(m_index->parentEntryId, record->parentEntryId, record);
  EraseFromIndex(m_index->globalId, record->globalId, record);
  EraseFromIndex(m_index->id, record->id, record);
  record->indexed = false;
}

CMsgCache::Record* CMsgCache::FirstById(int high, int low) {
  const uint64_t key = MsgIdKey(high, low);
  // An identifier of 0/0 means none was given yet, so it must not match the other messages without
  // one.
  if (key == 0) return nullptr;
  RefreshIndexes();
  return EarliestOf(m_index->id, key);
}

CMsgCache::Record* CMsgCache::FirstByGuid(const std::string& guid) {
  if (guid.empty()) return nullptr;
  RefreshIndexes();
  return EarliestOf(m_index->guid, guid);
}

// --- Maps ---

void CMsgCache::MapGuid(Record* record, const std::string& key, bool onlyWhenNew) {
  // Several records may share a GUID. With onlyWhenNew a key that already names a record keeps it;
  // without it the record is added behind the others, and lookups still take the front one.
  if (key.empty()) return;
  auto& values = m_mapGuids[key];
  if (onlyWhenNew && !values.empty()) return;
  if (std::find(values.begin(), values.end(), record) != values.end()) return;
  values.push_back(record);
  // The record remembers each key it is mapped under, so UnmapAll can find the entries even after
  // the message's GUID has changed.
  record->guidKeys.push_back(key);
}

void CMsgCache::MapId(Record* record) {
  const uint64_t key = MsgIdKey(record->msg->GetMsgIdHigh(), record->msg->GetMsgIdLow());
  if (key == 0) return;
  auto& values = m_mapMsgIds[key];
  // An identifier names one record: the first one mapped stays, and a later call for the same
  // number changes nothing.
  if (!values.empty()) return;
  values.push_back(record);
  record->idKeys.push_back(key);
}

void CMsgCache::UnmapOwnKeys(Record* record) {
  // Removes only the keys the message carries now. Entries made under another GUID or an earlier
  // identifier stay until UnmapAll.
  const std::string guid = record->msg->GetGuid();
  const uint64_t id = MsgIdKey(record->msg->GetMsgIdHigh(), record->msg->GetMsgIdLow());
  if (!guid.empty()) {
    EraseFromIndex(m_mapGuids, guid, record);
    record->guidKeys.erase(std::remove(record->guidKeys.begin(), record->guidKeys.end(), guid),
                           record->guidKeys.end());
  }
  if (id != 0) {
    EraseFromIndex(m_mapMsgIds, id, record);
    record->idKeys.erase(std::remove(record->idKeys.begin(), record->idKeys.end(), id),
                         record->idKeys.end());
  }
}

void CMsgCache::UnmapAll(Record* record) {
  // Works from the remembered keys, so it also reaches entries the message itself no longer points
  // to.
  for (const std::string& key : record->guidKeys) EraseFromIndex(m_mapGuids, key, record);
  for (uint64_t key : record->idKeys) EraseFromIndex(m_mapMsgIds, key, record);
  record->guidKeys.clear();
  record->idKeys.clear();
}

// --- MsgList ---

CMsgCache::Record* CMsgCache::Append(std::unique_ptr<CKrMessage> message, int fileNumber,
                                     const std::string& written) {
  auto record = std::make_unique<Record>();
  record->msg = std::move(message);
  // Orders only grow and records are added at the end, so MsgList stays sorted by listOrder; Erase
  // and FindMessage rely on that.
  record->listOrder = m_nextListOrder++;
  record->fileNumber = fileNumber;
  // A negative number means no file yet, as for a message that AddMessage has just taken.
  record->hasFile = fileNumber >= 0;
  record->serial = ++m_nextSerial;
  SetWrittenText(*record, written);
  // Keeps new numbers clear of those in use: a record with file 12 moves a counter of 5 to 13,
  // while one with file 3 leaves it at 5.
  if (fileNumber >= m_nextFileNumber) m_nextFileNumber = fileNumber + 1;
  Record* raw = record.get();
  // Keyed by the message's address, which stays the same as long as the record lives, even when
  // MsgList moves its pointers around.
  m_records.emplace(raw->msg.get(), raw);
  m_bySerial.emplace(raw->serial, raw);
  MsgList.push_back(std::move(record));
  Reindex(raw);
  return raw;
}

void CMsgCache::FileByStatus(Record* record) {
  static constexpr const char* kMethod = "CMsgCache::AddMessage";
  CKrMessage& m = *record->msg;
  // One non-zero half is enough to count as an identifier.
  const bool hasId = m.GetMsgIdHigh() != 0 || m.GetMsgIdLow() != 0;
  switch (m.GetStatus()) {
    case MSGSTATUS_SENT:
    case MSGSTATUS_ERROR:
    case MSGSTATUS_SERVER_SENT:
    case MSGSTATUS_SERVER_SEND_ERROR:
    case MSGSTATUS_SERVER_DELETED:
      KR_CACHE_TRACE(4, kMethod, "#1");
      break;
    case MSGSTATUS_AWAITMSGID:
    case MSGSTATUS_SERVER_AWAITMSGID:
    case MSGSTATUS_SERVER_AWAITDELSTATUS:
      KR_CACHE_TRACE(4, kMethod, "#2");
      break;
    case MSGSTATUS_SERVER_RETRY_DELETE:
      KR_CACHE_TRACE(4, kMethod, "#2");
      // A wanted server delete waits among the pending messages, where the core's run finds it.
      if (hasId) m_cslPendingMsgList.Append(&m);
      break;
    case MSGSTATUS_PENDING:
      KR_CACHE_TRACE(4, kMethod, "#3");
      m_cslQueuedMsgList.Append(&m);
      break;
    case MSGSTATUS_CLIENT_CHANGED:
    case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
      KR_CACHE_TRACE(4, kMethod, "#4");
      if (hasId) {
        m_cslPendingMsgList.Append(&m);
      } else {
        // A changed message without an identifier goes out as an ordinary queued one. AddMessage's
        // goesToQueue repeats this rule to look for an earlier copy, so the two must be changed
        // together.
        m.SetStatus(MSGSTATUS_PENDING, 0);
        m_cslQueuedMsgList.Append(&m);
      }
      break;
    case MSGSTATUS_AWAITRECIPSTAT:
    case MSGSTATUS_SERVER_SCHEDULED:
      KR_CACHE_TRACE(4, kMethod, "#5");
      m_cslPendingMsgList.Append(&m);
      // Added even when the GUID already names another record, unlike in MapMsgEx.
      MapGuid(record, m.GetGuid(), false);
      // Stricter than hasId: an identifier with a zero half is not mapped here, but GetMsg can
      // still map it on its first lookup.
      if (m.GetMsgIdHigh() != 0 && m.GetMsgIdLow() != 0) MapId(record);
      break;
    default:
      break;
  }
}

void CMsgCache::Erase(Record* record) {
  CKrMessage* message = record->msg.get();
  // Lists, maps and indexes hold plain pointers to the record or its message, so they are cleared
  // before the entry in MsgList, which owns both, is dropped at the end.
  m_cslQueuedMsgList.Remove(message);
  m_cslPendingMsgList.Remove(message);
  UnmapAll(record);
  Unindex(record);
  // Both lists may be as long as the cache (a save touches every message): the record is found
  // without walking them.
  if (record->touchedEntries > 0)
    m_touched.erase(std::remove(m_touched.begin(), m_touched.end(), record), m_touched.end());
  if (record->uncommitted) {
    // The last entry fills the gap, so the order is not kept. Erasing A from A, B, C puts C in
    // place 0 with uncommittedAt 0 and leaves C, B. When the record is itself the last, it is
    // moved onto itself and popped.
    Record* last = m_uncommitted.back();
    m_uncommitted[record->uncommittedAt] = last;
    last->uncommittedAt = record->uncommittedAt;
    m_uncommitted.pop_back();
  }
  m_records.erase(message);
  m_bySerial.erase(record->serial);
  // A request still waiting for its reply would otherwise give TakeRequest a pointer to a
  // destroyed message.
  std::erase_if(m_requests, [&](const auto& entry) { return entry.second.message == message; });
  // A binary search by listOrder. The erase below destroys the record and its message, so neither
  // pointer may be used afterwards.
  const auto place = std::lower_bound(MsgList.begin(), MsgList.end(), record->listOrder,
                                      [](const std::unique_ptr<Record>& entry, uint64_t order) {
                                        return entry->listOrder < order;
                                      });
  if (place != MsgList.end() && place->get() == record) MsgList.erase(place);
}

void CMsgCache::NoteRequest(const std::string& requestId, const ScheduledRequest& request) {
  if (requestId.empty()) return;
  CMsgCacheLock lock(*this);
  // A second request under the same id replaces the first; an empty id is not kept at all.
  m_requests[requestId] = request;
}

// Hands out each noted request once: a repeated reply with the same id gets nothing. The caller
// should already hold the lock, because the settling and the write asked for here happen at the
// outermost release; without such a hold that is the return from this method, before the caller
// has changed anything.
std::optional<CMsgCache::ScheduledRequest> CMsgCache::TakeRequest(const std::string& requestId) {
  CMsgCacheLock lock(*this);
  const auto found = m_requests.find(requestId);
  if (found == m_requests.end()) return std::nullopt;
  // Copied first, as the erase invalidates the iterator.
  ScheduledRequest request = found->second;
  m_requests.erase(found);
  // What the reply's handler changes is on disk before the handler's hold ends, so a restart
  // right after it neither asks the server again nor sends anything.
  m_settleAtRelease = true;
  // The reply's handler changes the message under this lock: the release writes it through.
  if (request.message != nullptr) Touch(RecordOf(request.message));
  return request;
}

void CMsgCache::Reset() {
  KR_CACHE_TRACE(4, "CMsgCache::Reset", "Entry");
  CMsgCacheLock lock(*this);
  // Nothing of what goes may be written back at the release.
  m_touched.clear();
  // Emptied together with m_touched, since both hold pointers to records that are destroyed below.
  m_uncommitted.clear();
  m_cslPendingMsgList.Clear();
  m_cslQueuedMsgList.Clear();
  m_mapGuids.clear();
  m_mapMsgIds.clear();
  m_requests.clear();
  *m_index = Index();
  m_records.clear();
  m_bySerial.clear();
  // Frees the records, after everything that points to them has been emptied. The serial counter
  // runs on, so a serial kept from before the reset finds nothing instead of a newer message.
  MsgList.clear();
}

// --- Adding ---

HRESULT CMsgCache::AddMessage(const std::string& xml, BOOL newMessage) {
  // Works in two steps. Under the lock the message is parsed, filed and handed to the journal,
  // which gives a ticket; then the lock is released and the ticket waited for, so other threads
  // can go on. If that wait fails, the lock is taken again to undo the addition or to report the
  // failed replacement.
  static constexpr const char* kMethod = "CMsgCache::AddMessage";
  HRESULT parsed = S_OK;
  CMsgFileJournal::Ticket ticket = 0;
  // Identifies the new record across the unlocked wait, during which another thread may erase it.
  uint64_t serial = 0;
  bool replaced = false;
  {
    CMsgCacheLock lock(*this);
    KR_CACHE_TRACE(3, kMethod, "%s", xml.c_str());
    auto message = std::make_unique<CKrMessage>();
    parsed = message->Construct(xml);
    if (FAILED(parsed)) {
      KR_CACHE_TRACE(7, kMethod, "Envelope does not parse (0x%08X); nothing added",
                     static_cast<unsigned>(parsed));
      return parsed;
    }
    if (!IsKnownMessage(*message)) {
      KR_CACHE_TRACE(1, kMethod, "Status %d or message type %d unknown; nothing added",
                     message->GetStatus(), message->GetMessageType());
      return E_INVALIDARG;
    }
    // Done before the message is filed, so the file already holds the converted numbers and the
    // sender.
    ValidateMsg(message.get());
    message->SetNewMessage(newMessage);

    // A resubmission of a message that is still waiting in the queue replaces it: one copy with
    // the latest content, never two sends.
    const int status = message->GetStatus();
    const bool hasId = message->GetMsgIdHigh() != 0 || message->GetMsgIdLow() != 0;
    // Says whether FileByStatus would queue the message. CLIENT_CHANGED with 0/0 is queued and
    // looks for an earlier copy; with 5/7 it belongs to the pending list and is always added as a
    // new record.
    const bool goesToQueue =
        status == MSGSTATUS_PENDING ||
        ((status == MSGSTATUS_CLIENT_CHANGED || status == MSGSTATUS_SERVER_AWAITCHANGESTATUS) &&
         !hasId);
    Record* existing = goesToQueue ? FirstByGuid(message->GetGuid()) : nullptr;
    // Both conditions must hold. A message that has left the queue is not overwritten; the
    // resubmission then becomes a record of its own.
    if (existing != nullptr && existing->msg->GetStatus() == MSGSTATUS_PENDING &&
        m_cslQueuedMsgList.Contains(existing->msg.get())) {
      // Parsed into the existing object, so its address, place in the list and file number stay
      // valid for everything that refers to them. The text has already parsed once above.
      existing->msg->Construct(xml);
      ValidateMsg(existing->msg.get());
      existing->msg->SetNewMessage(newMessage);
      // The new text may carry a changed status, while the record stays in the queue, so the
      // status is set back to match.
      existing->msg->SetStatus(MSGSTATUS_PENDING, 0);
      Touch(existing);
      KR_CACHE_TRACE(2, kMethod, "Guid %s is still queued; its content was replaced",
                     message->GetGuid().c_str());
      if (!WriteThrough(existing, true, &ticket)) {
        KR_CACHE_TRACE(1, kMethod, "File of msg %d not written; tried again at the next release",
                       existing->fileNumber);
        return E_FAIL;
      }
      Written(existing);
      replaced = true;
    } else {
      Record* record = Append(std::move(message), -1, std::string());
      FileByStatus(record);
      Touch(record);
      // A final message has no file.
      if (record->msg->HasFinalStatus()) return parsed;
      if (!WriteThrough(record, true, &ticket)) {
        KR_CACHE_TRACE(1, kMethod, "File not written; message not added");
        // Still inside the hold, so the touched record is gone before the release could write it.
        Erase(record);
        return E_FAIL;
      }
      Written(record);
      serial = record->serial;
    }
  }
  // Acknowledged means on disk; the wait shares its flush with whatever else is being written
  // (and writes the batch itself when none runs).
  if (m_journal->Wait(ticket)) return parsed;
  CMsgCacheLock lock(*this);
  if (replaced) {
    // The earlier content stays on disk; the new one is handed over again at a release.
    KR_CACHE_TRACE(1, kMethod, "Replaced content not written; tried again at the next release");
    return E_FAIL;
  }
  // A message whose file cannot be written is not taken, unless somebody already claimed it:
  // a claim is made only once its own (newer) file is on disk.
  Record* record = BySerial(serial);
  if (record == nullptr || record->claimedFrom >= 0) return parsed;
  KR_CACHE_TRACE(1, kMethod, "File not written; message not added");
  // Needs the record, so it comes before Erase destroys it.
  RemoveFile(record);
  Erase(record);
  return E_FAIL;
}

bool CMsgCache::ValidateMsg(CKrMessage* message) {
  if (message == nullptr) return false;
  // The message need not be in the cache yet: AddMessage passes one it has just parsed. The result
  // says whether anything was changed.
  CMsgCacheLock lock(*this);
  bool changed = false;
  try {
    if (m_countryCodes != nullptr) {
      for (int list : {RECIPIENTS_TO, RECIPIENTS_CC, RECIPIENTS_BCC}) {
        CMsgRecipientList* recipients = message->GetRecipientList(list);
        if (recipients == nullptr) continue;
        for (auto& recipient : *recipients) {
          std::string converted;
          // A number the binding does not convert keeps its old form instead of going blank.
          if (!m_countryCodes->Convert(recipient->GetMsisdn(), "", converted)) continue;
          // An empty or identical result is skipped, so an already converted number does not count
          // as a change.
          if (converted.empty() || converted == recipient->GetMsisdn()) continue;
          auto replaced = std::make_unique<CMsgRecipient>(
              recipient->GetName(), recipient->GetNumber(), converted, recipient->GetType(),
              recipient->GetStatusText(), recipient->GetStatusLabel());
          // The final flag is not among the constructor's arguments; without this line a finished
          // recipient would no longer be marked as final.
          replaced->SetFinal(recipient->IsFinal());
          recipient = std::move(replaced);
          changed = true;
        }
      }
    }
  } catch (...) {
    // Recipients converted before the failure keep their new form, and the sender is still filled
    // in below.
    KR_CACHE_TRACE(5, "CMsgCache::ValidateMsg", "Ooops, converting the recipients failed");
  }
  if (message->GetSenderMsisdn().empty()) {
    // Once set, the sender is no longer empty, so validating the message again does not change it.
    message->SetSenderMsisdn("MSISDNORIGINATOR");
    changed = true;
  }
  return changed;
}

// --- Lookups ---

HRESULT CMsgCache::FindMessage(const std::string& key, DWORD mask, CKrMessage** message) {
  static constexpr const char* kMethod = "CMsgCache::FindMessage";
  if (message == nullptr) return E_INVALIDARG;
  // The caller must hold the lock itself: the pointer handed out leads into the cache, and the
  // hold taken below ends when this method returns. On failure *message is left as it was, whereas
  // GetMsg clears it.
  if (!CallerHoldsLock()) {
    KR_CACHE_TRACE(7, kMethod, "Caller does not hold the cache lock");
    return E_ACCESSDENIED;
  }
  CMsgCacheLock lock(*this);
  if (key.empty()) return E_FAIL;
  RefreshIndexes();
  Record* hit = nullptr;
  const char* how = nullptr;
  auto consider = [&](const std::unordered_map<std::string, std::vector<Record*>>& map,
                      const char* name) {
    // Suppose the parent key matches order 9 and the own key order 4: the record at 4 wins and is
    // reported as EID_SELF. If both match the same record, the strict comparison keeps EID_PARENT.
    Record* candidate = EarliestOf(map, key);
    // The earlier message wins; on one message the earlier test names the match.
    if (candidate != nullptr && (hit == nullptr || candidate->listOrder < hit->listOrder)) {
      hit = candidate;
      how = name;
    }
  };
  if (mask & EID_PARENT) consider(m_index->parentEntryId, "EID_PARENT");
  if (mask & EID_SELF) consider(m_index->entryId, "EID_SELF");
  if (mask & EID_GLOBAL) consider(m_index->globalId, "EID_GLOBAL");
  if (mask & EID_TRY_MSG_CONTENTS) {
    for (size_t i = 0; i < MsgList.size(); ++i) {
      // The list is in listOrder, so nothing from here on can beat the hit: with a match at order
      // 4 only the earlier messages have their text compared.
      if (hit != nullptr && MsgList[i]->listOrder >= hit->listOrder) break;
      const std::string text = MsgList[i]->msg->GetText(TRUE);
      if (!text.empty() && text == key) {
        hit = MsgList[i].get();
        how = "EID_TRY_MSG_CONTENTS";
        KR_CACHE_TRACE(6, kMethod, "Matching items by contents.");
        KR_CACHE_TRACE(3, kMethod, "  Cached item: %s", text.c_str());
        KR_CACHE_TRACE(3, kMethod, "   Query item: %s", key.c_str());
        break;
      }
    }
  }
  if (hit == nullptr) return E_FAIL;
  KR_CACHE_TRACE(4, kMethod, "Match found by: %s", how);
  // The caller may change the message through the pointer, so it is marked for indexing and
  // writing beforehand.
  Touch(hit);
  *message = hit->msg.get();
  return S_OK;
}

// Returns 2 when there is no such message. That is not a failure code for FAILED, so a caller has
// to compare with S_OK or check the pointer, which is null then.
HRESULT CMsgCache::GetMsg(int high, int low, CKrMessage** message) {
  static constexpr const char* kMethod = "CMsgCache::GetMsg";
  if (message == nullptr) return E_INVALIDARG;
  *message = nullptr;
  if (!CallerHoldsLock()) {
    KR_CACHE_TRACE(7, kMethod, "Caller does not hold the cache lock");
    return E_ACCESSDENIED;
  }
  CMsgCacheLock lock(*this);
  const uint64_t key = MsgIdKey(high, low);
  // 0/0 is "no identifier yet": it names no message.
  if (key == 0) return 2;
  const auto mapped = m_mapMsgIds.find(key);
  if (mapped != m_mapMsgIds.end() && !mapped->second.empty()) {
    // The map is trusted as it stands; the message's present identifier is not compared with the
    // one asked for.
    Record* record = mapped->second.front();
    Touch(record);
    *message = record->msg.get();
    return S_OK;
  }
  KR_CACHE_TRACE(
      4, kMethod,
      "Low:%d High:%d not mapped, rescanning internal cache. Might take a while, %d item(s) "
      "active in cache...",
      low, high, static_cast<int>(MsgList.size()));
  // Brings the indexes up to date first, so an identifier set earlier in this same hold is found
  // as well.
  Record* record = FirstById(high, low);
  if (record == nullptr) {
    KR_CACHE_TRACE(4, kMethod, "Low:%d High:%d not found and remains unmapped!", low, high);
    return 2;
  }
  // Reached only when the key has no record yet, so the next lookup of this number is answered by
  // the map. The key is noted in the record too, for UnmapAll.
  m_mapMsgIds[key].push_back(record);
  record->idKeys.push_back(key);
  KR_CACHE_TRACE(4, kMethod, "Low:%d High:%d re-mapped.", low, high);
  Touch(record);
  *message = record->msg.get();
  return S_OK;
}

// Returns S_OK with a null pointer when nothing matches, so callers must test the pointer. Only
// mapped GUIDs are searched: a message just queued by AddMessage is not found here until MapMsg or
// MapMsgEx has mapped it.
HRESULT CMsgCache::GetMsgByGuid(const std::string& guid, CKrMessage** message) {
  if (message == nullptr) return E_INVALIDARG;
  *message = nullptr;
  if (!CallerHoldsLock()) {
    KR_CACHE_TRACE(7, "CMsgCache::GetMsgByGuid", "Caller does not hold the cache lock");
    return E_ACCESSDENIED;
  }
  CMsgCacheLock lock(*this);
  if (guid.empty()) return S_OK;
  const auto it = m_mapGuids.find(guid);
  if (it == m_mapGuids.end() || it->second.empty()) return S_OK;
  Record* record = it->second.front();
  Touch(record);
  *message = record->msg.get();
  return S_OK;
}

HRESULT CMsgCache::MapMsg(CKrMessage* message) {
  if (message == nullptr) return E_INVALIDARG;
  // The empty second GUID is ignored by MapGuid.
  return MapMsgEx(message, message->GetGuid(), std::string());
}

HRESULT CMsgCache::MapMsgEx(CKrMessage* message, const std::string& guidA,
                            const std::string& guidB) {
  static constexpr const char* kMethod = "CMsgCache::MapMsg";
  if (message == nullptr) return E_INVALIDARG;
  CMsgCacheLock lock(*this);
  // Only messages in the cache can be mapped, because the maps hold records.
  Record* record = RecordOf(message);
  if (record == nullptr) return E_INVALIDARG;
  KR_CACHE_TRACE(4, kMethod, "(0x%p) Status: %s Low:%d High:%d Guid: %s",
                 static_cast<void*>(message), GetMsgStatusNameShort(message->GetStatus()).c_str(),
                 message->GetMsgIdLow(), message->GetMsgIdHigh(), message->GetGuid().c_str());
  KR_CACHE_TRACE(4, kMethod, "    (msg:%s...)", message->GetText().substr(0, 15).c_str());
  // A GUID or identifier that already names a record keeps it, and the result is S_OK all the
  // same.
  MapGuid(record, guidA, true);
  MapGuid(record, guidB, true);
  MapId(record);
  // Has an identifier the caller has just set indexed and written at the release.
  Touch(record);
  return S_OK;
}

HRESULT CMsgCache::GetMsgCount(DWORD* count) {
  if (count == nullptr) return E_INVALIDARG;
  // The count holds only as long as the lock does; a caller that goes on to read by index should
  // hold it around both calls.
  CMsgCacheLock lock(*this);
  *count = static_cast<DWORD>(MsgList.size());
  return S_OK;
}

HRESULT CMsgCache::GetMsgXml(DWORD index, std::string* xml) {
  if (xml == nullptr) return E_INVALIDARG;
  CMsgCacheLock lock(*this);
  // The index is a place in the current list, so erasing an earlier message moves the later ones
  // down by one.
  if (index >= MsgList.size()) return E_INVALIDARG;
  // Built in a local first, so *xml keeps its old content when no text comes back.
  std::string text = MsgList[index]->msg->GetXmlText();
  if (text.empty()) return E_FAIL;
  *xml = std::move(text);
  return S_OK;
}

int CMsgCache::GetFileNumber(const CKrMessage* message) {
  CMsgCacheLock lock(*this);
  const Record* record = RecordOf(message);
  // Gives -1 for null, for a message outside the cache and for one without a file.
  return record != nullptr && record->hasFile ? record->fileNumber : -1;
}
