// What the cache keeps beside each message: its place in MsgList's order, its file, the keys it is
// indexed and registered under, and whether it waits for the next release or commit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "common/shared/trace/WriteTrace.h"

// One trace line of the cache at a level, under a method name.
#define KR_CACHE_TRACE(level, method, ...)                  \
  do {                                                      \
    KrTraceRecord record_ = KR_TRACE_RECORD(level, method); \
    WriteTrace(&record_, __VA_ARGS__);                      \
  } while (0)

struct CMsgCache::Record {
  std::unique_ptr<CKrMessage> msg;
  // Where it stands in MsgList: a later message has a larger number. Not its position: a
  // message leaving the list leaves a gap in the numbers, so nothing is renumbered.
  uint64_t listOrder = 0;
  int fileNumber = -1;  // "msg<n>.xml"; kept for as long as the message is cached
  bool hasFile = false;
  // The last write or removal of the file handed to the journal: a removal that must be durable
  // waits for it even when an earlier release already handed the removal over.
  CMsgFileJournal::Ticket fileTicket = 0;
  // The text the file holds, by length and hash: the full texts of a large outbox would only
  // crowd the heap, and two different texts of one length with one 64-bit hash do not occur.
  size_t writtenSize = 0;
  size_t writtenHash = 0;

  // The message's own keys as the indexes hold them.
  bool indexed = false;
  std::string guid;
  std::string entryId;
  std::string parentEntryId;
  std::string globalId;
  uint64_t id = 0;
  // Whether the message awaits statuses from the server (not final, no server status, an id),
  // and the id it is kept under in the index of open messages.
  bool open = false;
  int openHigh = 0;
  uint32_t openLow = 0;
  // Whether a send run may have work for the message while it stands on the pending list (in
  // the index of such messages).
  bool pendingWork = false;

  // Keys of m_mapGuids and m_mapMsgIds that name this message.
  std::vector<std::string> guidKeys;
  std::vector<uint64_t> idKeys;

  int claimedFrom = -1;          // the status before the last claim, -1 without one
  int claimedTo = -1;            // the in-flight status that claim set
  uint64_t serial = 0;           // names the record in a claim ticket, never reused
  bool claimAwaitsDisk = false;  // claimed in a batch, not taken back yet
  bool removeWhenGone = false;   // leaves MsgList once its server copy is gone
  bool handsOff = false;         // its server delete is a removal the user did not ask for
  bool touched = false;          // due for the release
  size_t touchedEntries = 0;     // how often m_touched names it (a message written since stays)
  bool uncommitted = false;      // in m_uncommitted
  size_t uncommittedAt = 0;      // its place there
};

// The message's own keys, for lookups and removals in MsgList order without walking it.
struct CMsgCache::Index {
  std::unordered_map<std::string, std::vector<Record*>> guid;
  std::unordered_map<std::string, std::vector<Record*>> entryId;
  std::unordered_map<std::string, std::vector<Record*>> parentEntryId;
  std::unordered_map<std::string, std::vector<Record*>> globalId;
  std::unordered_map<uint64_t, std::vector<Record*>> id;
  // The messages that await statuses, lowest id first (the high part signed, the low part
  // unsigned, as the server counts them); the serial tells two copies of one id apart. Brought up
  // to date wherever the other keys are, so the lowest open id costs no walk of the cache.
  std::set<std::tuple<int, uint32_t, uint64_t>> open;
  // The messages a send run may act on when they stand on the pending list: changed by the
  // client, their server copy to be deleted, or sent with a server id while scheduled. Kept like
  // the open ones, so a run does not walk every message that only awaits its statuses.
  std::unordered_set<Record*> pendingWork;
};

inline uint64_t MsgIdKey(int high, int low) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
}

// Removes one value from a key's list, and the key when its list is empty.
template <typename Map, typename Key, typename Value>
void EraseFromIndex(Map& map, const Key& key, Value value) {
  const auto it = map.find(key);
  if (it == map.end()) return;
  auto& values = it->second;
  for (auto v = values.begin(); v != values.end(); ++v) {
    if (*v == value) {
      values.erase(v);
      break;
    }
  }
  if (values.empty()) map.erase(it);
}

// The key's message that comes first in MsgList; null when the key names none.
template <typename Map, typename Key>
CMsgCache::Record* EarliestOf(const Map& map, const Key& key) {
  const auto it = map.find(key);
  if (it == map.end()) return nullptr;
  CMsgCache::Record* first = nullptr;
  for (CMsgCache::Record* record : it->second) {
    if (first == nullptr || record->listOrder < first->listOrder) first = record;
  }
  return first;
}

inline bool IsWrittenText(const CMsgCache::Record& record, const std::string& text) {
  return record.hasFile && text.size() == record.writtenSize &&
         std::hash<std::string>{}(text) == record.writtenHash;
}

inline void SetWrittenText(CMsgCache::Record& record, const std::string& text) {
  record.writtenSize = text.size();
  record.writtenHash = std::hash<std::string>{}(text);
}

// A status or message type this engine has no rule for: such a message would never be sent nor
// end, and the engine would never be idle.
inline bool IsKnownMessage(const CKrMessage& message) {
  const int type = message.GetMessageType();
  return IsKnownMsgStatus(message.GetStatus()) && type >= 0 && type <= CKrMessage::kMessageTypeMms;
}
