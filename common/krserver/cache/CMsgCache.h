// The engine's outbox: every message it was handed or loaded, the queued list (waiting to be
// sent), the pending list (handed to the server), the deferred deletions and the lookups by GUID
// and by server message identifier.
//
// Threads and the lock: the main, core and scheduler threads share one cache behind m_Lock, a
// re-entrant owner-checked section. Callers take it with CMsgCacheLock and hold it from a lookup
// to the last use of the message it handed out; a lookup refuses to hand a message to a thread
// that does not hold the lock (E_ACCESSDENIED). When the outermost level is released, every
// message handed out or changed meanwhile is written through to its file (or its file removed
// once it is final), and only then, with the lock free, are the add-in's and the core window's
// notifications posted.
//
// Files: one "envelope" document per message, "msg<n>.xml" in the cache folder, where n is the
// message's own number for as long as it is cached. Under the lock a changed message's file is
// only rendered and handed to the file journal (CMsgFileJournal), which writes the files of many
// messages with one flush. What callers rely on is waited for without the lock: a new message's
// file is on disk before AddMessage returns, a claim's before the claimer makes its request
// (ClaimMessage, or the claim's ticket), a removal's file is gone before the removal returns,
// and a wanted server delete or a given-back claim is on disk before the outermost lock level
// of its caller is released. Other changes (the replies' statuses, the removal of a final
// message's file) reach the disk with the next batch, without anybody waiting; a write that
// fails is handed over again at a later release. So a killed process loses nothing that was
// acknowledged.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/krserver/base/CCheckedCritSec.h"
#include "common/krserver/cache/CMsgFileJournal.h"
#include "common/krserver/cache/CMsgSlotList.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

class CCountryCodesLoader;
namespace clientcore {
struct KRSCHEDULED_LIST_RESULT;
}

// The text a message gets when it may have gone out but no reply says so (a claim found at load,
// a send whose answer never came after its whole request was written): sending it again is the
// user's call.
std::string MaybeSentText();

// Lookup mask: which identities of a cached message count as a match.
constexpr DWORD EID_PARENT = 0x02;
constexpr DWORD EID_SELF = 0x04;
constexpr DWORD EID_GLOBAL = 0x08;
constexpr DWORD EID_TRY_MSGID = 0x10;
constexpr DWORD EID_SKIP_DELETED = 0x20;
constexpr DWORD EID_TRY_MSG_CONTENTS = 0x40;
constexpr DWORD EID_HANDS_OFF = 0x100;

// The engine's internal notification (code in wParam).
constexpr UINT WM_INTERNAL_COM = 1124;

class CMsgCache {
 public:
  static constexpr const char* kAddinWindowClass = "Korvanta Outlook Utility window version 4.0";
  static constexpr const char* kAddinWindowTitle = "KrOutlookUtilityWindow";

  enum class List { Queued, Pending };
  // The cache's own bookkeeping per message and its key indexes (CMsgCacheRecord.h).
  struct Record;
  struct Index;

  // Converts recipients through the binding when one is given; without one numbers stay as they
  // are.
  explicit CMsgCache(CCountryCodesLoader* countryCodes = nullptr);
  virtual ~CMsgCache();
  CMsgCache(const CMsgCache&) = delete;
  CMsgCache& operator=(const CMsgCache&) = delete;

  // --- The add-in's window and the core window ---
  HWND FindOutlookWindow();
  // The window that asks the client core for server deletions (message 1124, code 0).
  void SetCoreWindow(HWND window);
  // Records message 1124 for the add-in; it is posted once the lock is free.
  void NotifyClient(WPARAM wParam, LPARAM lParam);

  // --- Messages ---
  void Reset();
  // Parses, validates, files by status and writes the message's file. A queued, unclaimed
  // message with the same GUID is replaced in place instead of getting a second copy.
  HRESULT AddMessage(const std::string& xml, BOOL newMessage);
  // Converts the recipients' numbers (a number the binding does not convert stays) and fills an
  // empty sender. True when the message changed.
  bool ValidateMsg(CKrMessage* message);
  HRESULT FindMessage(const std::string& key, DWORD mask, CKrMessage** message);
  // S_OK, 2 when not found (also for 0/0), E_INVALIDARG for a null out pointer.
  HRESULT GetMsg(int high, int low, CKrMessage** message);
  HRESULT GetMsgByGuid(const std::string& guid, CKrMessage** message);
  HRESULT MapMsg(CKrMessage* message);
  HRESULT MapMsgEx(CKrMessage* message, const std::string& guidA, const std::string& guidB);
  HRESULT GetMsgCount(DWORD* count);
  HRESULT GetMsgXml(DWORD index, std::string* xml);

  // --- Working lists ---
  HRESULT GetQueuedMsgCount(DWORD* count);
  HRESULT GetQueuedMsg(DWORD index, CKrMessage** message);
  HRESULT RemoveQueuedMsg(DWORD index);
  // The queued messages in slot order, for one pass of the core's run: a snapshot that the
  // run's own changes of the list do not move. Nothing is handed out: the caller only reads them
  // under the lock, and hands out through HandOut each one it changes. Lock holder only.
  HRESULT GetQueuedSnapshot(std::vector<CKrMessage*>* messages);
  // The messages of the pending list a send run may act on, in slot order: those changed by the
  // client (CLIENT_CHANGED), those whose server copy is to be deleted (RETRY_DELETE), and those
  // with a server id that are scheduled (apart from those awaiting a delete or change status).
  // Kept up to date as messages change, so the cost follows these messages, not the whole list;
  // the caller still reads each one's status, as the list may hold a few more. Lock holder only.
  HRESULT GetPendingWorkSnapshot(std::vector<CKrMessage*>* messages);
  // Hands a cached message out as a lookup does: what the caller changes before the release
  // reaches its file. Lock holder only.
  HRESULT HandOut(CKrMessage* message);
  // Takes the message's entry out of the queued list (as RemoveQueuedMsg at its index).
  HRESULT RemoveQueuedMsg(CKrMessage* message);
  // The request a claimed message was just handed over in: the request identifier and result
  // code it adds are kept in memory only. The claim on disk already holds all a restart needs (an
  // in-flight message without a server id is never sent again by itself), and the send's reply
  // writes the file anyway; so the send costs no second write. S_FALSE when the message holds
  // no claim any more (then nothing changes).
  HRESULT NoteRequestMade(CKrMessage* message);
  HRESULT GetPendingMsgCount(DWORD* count);
  HRESULT GetPendingMsg(DWORD index, CKrMessage** message);
  bool ClearListEntry(List list, DWORD index);
  HRESULT QueueMsg(CKrMessage* message, BOOL direct);
  HRESULT MoveToPending(CKrMessage* message);
  HRESULT CommitChanges(BOOL forceClientUpdate);
  HRESULT CollectQueuedGarbage();
  HRESULT CollectPendingGarbage();
  HRESULT CollectQueuedOperationsGarbage();
  HRESULT UpdateScheduledMessages(const clientcore::KRSCHEDULED_LIST_RESULT& result);
  HRESULT GetLowestNotFinalID(int* low, int* high);

  // --- Claims of the single sender ---
  // Sets a queued PENDING message to 4 or 6, a CLIENT_CHANGED one to 14 and a RETRY_DELETE one
  // to 12, and writes its file before returning. S_OK when claimed; S_FALSE when the message is
  // not in a state that may be claimed for that request (somebody else has it); E_INVALIDARG
  // for a message that is not cached or a status that is no in-flight one; the write's error,
  // with the old status back, when the claim could not be made durable.
  HRESULT ClaimMessage(CKrMessage* message, int inFlightStatus);
  // A claim of a batch: made and handed to the journal without waiting. The claimer waits for
  // the ticket with WaitDurable after releasing the lock, then takes the message back with
  // TakeClaim under the lock before it makes the request. Until then a removal of the message
  // settles it at once (it was never handed over), and TakeClaim finds nothing.
  struct ClaimTicket {
    CMsgFileJournal::Ticket ticket = 0;
    uint64_t serial = 0;  // the cached message, whether or not it is still there
  };
  HRESULT ClaimMessage(CKrMessage* message, int inFlightStatus, ClaimTicket* ticket);
  // True when what the ticket handed over is on disk. Called without the lock. The sender's
  // claims may ride (CMsgFileJournal::Haste): while adds keep coming they go with the next add's
  // batch, so an add waits for its own batch only, not for a claims' batch first.
  bool WaitDurable(CMsgFileJournal::Ticket ticket,
                   CMsgFileJournal::Haste haste = CMsgFileJournal::Haste::Urgent);
  // The claimed message when it still holds the claim and the claim is on disk (durable); a claim
  // that could not be made durable is given back (the message waits where it waited). Null when
  // the message is gone, settled meanwhile, or its claim was not durable. Lock holder only.
  CKrMessage* TakeClaim(const ClaimTicket& ticket, bool durable);
  // Gives a claim back when the client core refused the request: the old status returns. S_OK,
  // S_FALSE when the message holds no claim.
  HRESULT ReleaseClaim(CKrMessage* message);
  // Marks a message whose server copy is to be deleted: forced to RETRY_DELETE (15), on the
  // pending list, its file written, and the core window asked for a run (after the release).
  // S_FALSE when the delete is already in flight or done; E_INVALIDARG for an uncached message.
  HRESULT WantServerDelete(CKrMessage* message);
  // A change a client asked for (an edit, a status, a wanted server delete), acknowledged only
  // once it is on disk: the message's file is written (or removed, for a final message) and
  // waited for before this returns, under the caller's hold (the journal never takes the lock).
  // `before` is the message's envelope before the change: when the disk does not take the change
  // the message gets it back, so the cache keeps what is on disk, and E_FAIL is returned.
  // Lock holder only.
  HRESULT CommitClientChange(CKrMessage* message, const std::string& before);
  // Whether the message's wanted server delete comes from a hands-off removal (kept in memory
  // only: after a restart the delete is an ordinary one).
  bool IsHandsOffRemoval(const CKrMessage* message);
  // Server copies whose deletion a status update asked for (high, low); part of the core thread's
  // work, handed over once.
  std::vector<std::pair<int, int>> TakeWantedServerDeletes();

  // --- Scheduling requests in flight ---
  // What a scheduling request asked for; its reply is matched to it by the request identifier
  // the client core wrote, never by the server identifier (which a request may not have yet).
  enum class RequestKind { Add, Change, UserDelete, CleanupDelete, StatusList };
  struct ScheduledRequest {
    CKrMessage* message = nullptr;  // null for a request about no cached message
    RequestKind kind = RequestKind::Add;
    bool handsOff = false;  // a removal the user did not ask for
  };
  // Notes a request the client core queued. A message's entries go when it is deleted for good.
  void NoteRequest(const std::string& requestId, const ScheduledRequest& request);
  // Takes the request's entry out (its reply or error reply is handled); nullopt when unknown.
  // The message is handed out like a lookup's: whatever the caller changes before the release
  // reaches its file, and the release waits for that (with the lock free).
  std::optional<ScheduledRequest> TakeRequest(const std::string& requestId);

  // --- Removal ---
  HRESULT RemoveMessageFromCache(const std::string& text, DWORD mask, CKrMessage** message,
                                 BOOL removeFromList, BOOL allowQueueing);
  HRESULT ProcessQueuedOperations();
  HRESULT DelMessage(const std::string& xml);
  size_t GetQueuedOperationCount();

  // --- Files ---
  // 0 loads the cache folder: only the cache's own "msg<n>.xml" files, in their numbers' order,
  // and the stored removals among them (unreadable files are set aside as "*.bad"; the cache's
  // own unfinished writes are removed; any other file is left alone);
  // 1 writes every message whose file is not up to date.
  void Serialize(int mode);
  // While the engine is not initialised (nothing loaded; the cache object only names the folder):
  // an envelope, or a removal (RemoveMessageFromCache's text and mask), kept under the folder's
  // next free number for the next load, which loads or carries them out in that order. S_OK
  // when kept; the parse error, or E_FAIL when nothing could be written.
  HRESULT StoreMessage(const std::string& xml);
  HRESULT StoreRemoval(const std::string& text, DWORD mask);
  // A snapshot of every message in the private temporary folder, for diagnosis.
  void PersistMessages();
  // The cache folder, ending with '/'.
  std::string GetCacheFolder() const;
  // Waits until every file handed over so far is on disk (or failed); true when all were written.
  // Not while holding the lock when others may need it.
  bool FlushFiles();
  // What the file writes cost so far (for tests and the benchmarks).
  CMsgFileJournal::Stats GetFileStats() const;
  // The file number of a cached message, -1 when it has none (for diagnostics and tests).
  int GetFileNumber(const CKrMessage* message);

 private:
  friend class CMsgCacheLock;
  struct Post {
    bool toAddin;
    WPARAM wParam;
    LPARAM lParam;
  };

  void EnterLock();
  void LeaveLock();
  // What one release's deliveries found out about the add-in's window.
  struct AddinLookup {
    bool looked = false;  // looked for in this release
    bool valid = false;   // the kept window was found to exist in this release
  };
  void Deliver(const Post& post, AddinLookup* lookup);
  bool CallerHoldsLock() const { return m_Lock.IsHeldByCurrentThread(); }

  Record* RecordOf(const CKrMessage* message) const;
  // A message handed out or changed: its file and indexes are brought up to date at the release,
  // the next commit looks at it.
  void Touch(Record* record);
  void RefreshIndexes();
  void Reindex(Record* record);
  void Unindex(Record* record);
  void UnindexKeys(Record* record);
  // The index of messages awaiting statuses (part of Reindex and Unindex).
  void ReindexOpen(Record* record);
  void UnindexOpen(Record* record);
  // The index of messages a send run may act on (part of Reindex and Unindex).
  void ReindexPendingWork(Record* record);
  void UnindexPendingWork(Record* record);
  Record* FirstById(int high, int low);
  Record* FirstByGuid(const std::string& guid);

  void MapGuid(Record* record, const std::string& key, bool onlyWhenNew);
  void MapId(Record* record);
  void UnmapOwnKeys(Record* record);
  void UnmapAll(Record* record);

  // Forces RETRY_DELETE, files the message on the pending list and writes it through.
  void MarkServerDelete(Record* record);

  Record* Append(std::unique_ptr<CKrMessage> message, int fileNumber, const std::string& written);
  Record* BySerial(uint64_t serial) const;
  void FileByStatus(Record* record);
  // Takes a record out of MsgList and every list, map and index, and frees it.
  void Erase(Record* record);

  std::string FilePath(int number) const;
  // Hands the record's file to the journal when its text differs from the last one handed over
  // (the ticket, when asked for, is 0 when nothing was due). False when no text could be made.
  bool WriteThrough(Record* record, bool force, CMsgFileJournal::Ticket* ticket = nullptr);
  // Hands the file's removal to the journal, without waiting: a final message's file that a
  // crash leaves is only read again (a removal that must not be undone waits for the ticket).
  // Without a file the ticket is that of the removal handed over before, if any.
  bool RemoveFile(Record* record, CMsgFileJournal::Ticket* ticket = nullptr);
  // Writes that failed in the journal are handed over again.
  void RetryFailedFiles();
  // A message just written that nobody was handed: nothing is due for the release (a later
  // hand-out makes it due again).
  static void Written(Record* record);
  void FlushTouched();
  void LoadFolder(const std::string& folder);
  void LoadFile(const std::string& path, int number);
  void LoadRemoval(const std::string& path);
  void SetAside(const std::string& path, const char* why);

  HRESULT RemoveHit(Record* hit, DWORD mask, CKrMessage** message, BOOL removeFromList,
                    BOOL allowQueueing, bool* handled);

  CCheckedCritSec m_Lock;
  int m_depth = 0;  // levels the holder entered through this cache
  CCountryCodesLoader* m_countryCodes;

  CMsgSlotList m_cslQueuedMsgList;
  CMsgSlotList m_cslPendingMsgList;
  std::vector<std::unique_ptr<CKrMessage>> m_cslQueuedOperations;
  // In the order the messages came; a deque, so the oldest leaves without moving the others.
  std::deque<std::unique_ptr<Record>> MsgList;
  uint64_t m_nextListOrder = 0;
  std::unordered_map<const CKrMessage*, Record*> m_records;

  // Registered keys: a key's first registration wins; later ones surface only when it goes.
  std::unordered_map<std::string, std::vector<Record*>> m_mapGuids;
  std::unordered_map<uint64_t, std::vector<Record*>> m_mapMsgIds;
  std::unique_ptr<Index> m_index;

  std::vector<Record*> m_touched;      // for the next release (files, indexes)
  std::vector<Record*> m_uncommitted;  // for the next commit
  std::vector<Post> m_posts;
  std::vector<std::pair<int, int>> m_wantedServerDeletes;
  std::unordered_map<std::string, ScheduledRequest> m_requests;
  int m_nextFileNumber = 0;
  uint64_t m_nextSerial = 0;
  std::unordered_map<uint64_t, Record*> m_bySerial;
  // What the current holder's outermost release waits for, with the lock free; with the flag set
  // (a scheduling reply is being handled) it waits for every file that release hands over.
  CMsgFileJournal::Ticket m_releaseTicket = 0;
  bool m_settleAtRelease = false;

  std::string m_folder;
  std::vector<std::string> m_doneRemovals;  // stored removals the load carried out

  // The windows are used after the lock is released, so they have a lock of their own.
  std::mutex m_windowLock;
  HWND m_hUtilityWnd = nullptr;
  HWND m_hCoreWnd = nullptr;

  // Declared last, so it is destroyed first and finishes what was handed over.
  std::unique_ptr<CMsgFileJournal> m_journal;
};

// Holds the cache's lock for a scope. Releasing the outermost level writes the changed messages
// through and then posts the notifications with the lock free.
class CMsgCacheLock {
 public:
  explicit CMsgCacheLock(CMsgCache& cache) : m_cache(cache) { m_cache.EnterLock(); }
  ~CMsgCacheLock() { m_cache.LeaveLock(); }
  CMsgCacheLock(const CMsgCacheLock&) = delete;
  CMsgCacheLock& operator=(const CMsgCacheLock&) = delete;

 private:
  CMsgCache& m_cache;
};
