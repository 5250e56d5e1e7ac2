/*
 * Holds finished replies in a map by request identifier, with a second map that leads from a
 * message's status key to the identifier of its waiting reply. Add either stores a reply or folds
 * a newer status into the waiting one; Get moves a reply out and PutBack returns it. Both maps and
 * the shutdown flag change together under one mutex, and helpers ending in Locked expect it to be
 * held already. Ownership passes through unique_ptr, so a reply belongs to the storage or to its
 * caller.
 */
#include "clientcore/KrObjectStorage.h"

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrResults.h"
#include "platform/window/message.h"

namespace clientcore {
namespace {

// What makes two status replies the same message's: its identifier and the recipients named.
std::string StatusKey(const KrStatusMessageInfo& info) {
  // The colons keep number pairs apart: 1 and 23 give "1:23:", while 12 and 3 give "12:3:".
  return std::to_string(info.MsgIdHigh) + ":" + std::to_string(info.MsgIdLow) + ":" +
         info.RecipientStatuses;
}

}  // namespace

KrObjectStorage::~KrObjectStorage() {
  CoreLog(KrLogTarget::Status, 16, "KrObjectStorage::~KrObjectStorage",
          "KrObjectStorage Destructor");
  // Only logs, one entry per reply left; the map's own destructor frees them.
  for (size_t i = 0; i < replies_.size(); ++i) {
    CoreLog(KrLogTarget::Status, 16, "KrObjectStorage::~KrObjectStorage", "Delete object");
  }
}

bool KrObjectStorage::Add(std::unique_ptr<KrRequest>& reply, bool* merged) {
  std::lock_guard<std::mutex> hold(lock_);
  if (merged != nullptr) *merged = false;
  // Entries with the identifier in them are made only for a log that keeps them.
  if (CoreLogWants(KrLogTarget::Thread, 16))
    CoreLog(KrLogTarget::Thread, 16, "KrObjectStorage::Add", "Add object: " + reply->Guid);
  auto* status = reply->TypeId == KrStatusMessageInfoId
                     ? dynamic_cast<KrStatusMessageInfo*>(reply.get())
                     : nullptr;
  std::string key;
  if (status != nullptr) {
    key = StatusKey(*status);
    auto waiting = statuses_.find(key);
    if (waiting != statuses_.end()) {
      auto stored = replies_.find(waiting->second);
      auto* older = stored != replies_.end()
                        ? dynamic_cast<KrStatusMessageInfo*>(stored->second.get())
                        : nullptr;
      // The recipients stay untouched too, so the key computed from the older reply still matches
      // its index entry.
      if (older != nullptr) {
        // Only the values: the stored identifier text is what the announcement points to.
        older->StatusLabel = std::move(status->StatusLabel);
        older->StatusText = std::move(status->StatusText);
        older->IsError = status->IsError;
        older->ErrorLabel = std::move(status->ErrorLabel);
        older->ErrorMessage = std::move(status->ErrorMessage);
        CoreLog(KrLogTarget::Thread, 16, "KrObjectStorage::Add",
                "Newer status written into object: " + older->Guid);
        if (merged != nullptr) *merged = true;
        return false;
      }
      // The index led to no usable status reply, so the entry goes and the new reply is filed as
      // the first for its key.
      statuses_.erase(waiting);
    }
  }
  // An empty slot is claimed first, so that on a duplicate identifier `reply` has not been moved
  // from and stays with the caller.
  auto [at, inserted] = replies_.try_emplace(reply->Guid, nullptr);
  if (!inserted) {
    CoreLog(KrLogTarget::Status, 1, "KrObjectStorage::Add",
            "LogNr: 15 | Multiple insertions into map. GUID: " + reply->Guid);
    return false;
  }
  // Must precede the move below, which leaves `reply` null.
  if (status != nullptr) statuses_[key] = reply->Guid;
  at->second = std::move(reply);
  return true;
}

void KrObjectStorage::ForgetStatusLocked(const KrRequest& reply) {
  const auto* status = dynamic_cast<const KrStatusMessageInfo*>(&reply);
  if (status == nullptr) return;
  auto filed = statuses_.find(StatusKey(*status));
  // The identifier is compared because another reply may be filed under the same key; taking this
  // one out must not unlist that one.
  if (filed != statuses_.end() && filed->second == reply.Guid) statuses_.erase(filed);
}

std::unique_ptr<KrRequest> KrObjectStorage::Get(const std::string& guid, int type_id,
                                                bool* wrong_type) {
  std::lock_guard<std::mutex> hold(lock_);
  if (wrong_type != nullptr) *wrong_type = false;
  auto at = replies_.find(guid);
  if (at == replies_.end()) return nullptr;
  if (at->second->TypeId != type_id) {
    if (wrong_type != nullptr) *wrong_type = true;
    return nullptr;
  }
  // Moved out before the erase, which would otherwise destroy the reply.
  std::unique_ptr<KrRequest> reply = std::move(at->second);
  replies_.erase(at);
  ForgetStatusLocked(*reply);
  if (CoreLogWants(KrLogTarget::Thread, 16))
    CoreLog(KrLogTarget::Thread, 16, "KrObjectStorage::Get", "Get object: " + guid);
  return reply;
}

void KrObjectStorage::PutBack(std::unique_ptr<KrRequest> reply) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string guid = reply->Guid;
  auto* status = dynamic_cast<KrStatusMessageInfo*>(reply.get());
  // A status put back stays the one newer statuses go into, unless one was filed meanwhile.
  if (status != nullptr) statuses_.try_emplace(StatusKey(*status), guid);
  // If the identifier is already taken, the stored reply stays and this one is destroyed on
  // return.
  replies_.try_emplace(guid, std::move(reply));
}

bool KrObjectStorage::CheckEmpty() {
  std::lock_guard<std::mutex> hold(lock_);
  return CheckEmptyLocked();
}

bool KrObjectStorage::CheckEmptyLocked() {
  if (!replies_.empty()) return false;
  if (shutting_down_) PostMessageA(shutdown_window_, WM_KRCORE_STATUS, KrShutdownId, 0);
  return true;
}

void KrObjectStorage::SetShuttingDown(bool value) {
  std::lock_guard<std::mutex> hold(lock_);
  // Posts nothing itself: with the storage already empty, the notice comes at the next CheckEmpty.
  shutting_down_ = value;
}

size_t KrObjectStorage::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return replies_.size();
}

}  // namespace clientcore
