#include "clientcore/KrObjectStorage.h"

#include "clientcore/KrCoreLog.h"
#include "platform/window/message.h"

namespace clientcore {

KrObjectStorage::~KrObjectStorage() {
  CoreLog(KrLogTarget::Status, 16, "KrObjectStorage::~KrObjectStorage",
          "KrObjectStorage Destructor");
  for (size_t i = 0; i < replies_.size(); ++i) {
    CoreLog(KrLogTarget::Status, 16, "KrObjectStorage::~KrObjectStorage", "Delete object");
  }
}

bool KrObjectStorage::Add(std::unique_ptr<KrRequest>& reply) {
  std::lock_guard<std::mutex> hold(lock_);
  CoreLog(KrLogTarget::Thread, 16, "KrObjectStorage::Add", "Add object: " + reply->Guid);
  auto [at, inserted] = replies_.try_emplace(reply->Guid, nullptr);
  if (!inserted) {
    CoreLog(KrLogTarget::Status, 1, "KrObjectStorage::Add",
            "LogNr: 15 | Multiple insertions into map. GUID: " + reply->Guid);
    return false;
  }
  at->second = std::move(reply);
  return true;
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
  std::unique_ptr<KrRequest> reply = std::move(at->second);
  replies_.erase(at);
  CoreLog(KrLogTarget::Thread, 16, "KrObjectStorage::Get", "Get object: " + guid);
  return reply;
}

void KrObjectStorage::PutBack(std::unique_ptr<KrRequest> reply) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string guid = reply->Guid;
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
  shutting_down_ = value;
}

size_t KrObjectStorage::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return replies_.size();
}

}  // namespace clientcore
