// The replies waiting to be fetched, by request identifier. When the core is shutting down and the
// storage becomes empty it posts the shutdown notice (message 1547 with type 99) to the window
// given at initialisation.
//
// Message status replies are kept to one per message and recipient list: the server repeats the
// status of every open message at each poll, and a caller that fetches slower than the polls
// come would otherwise see the storage grow without end. A newer status for a message whose
// previous one is still waiting is written into the waiting reply, whose identifier (already
// announced) stays valid, so the caller fetches the newest status under it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "clientcore/KrRequest.h"

namespace clientcore {

inline constexpr UINT WM_KRCORE_STATUS = 1547;

class KrObjectStorage {
 public:
  explicit KrObjectStorage(HWND shutdown_window) : shutdown_window_(shutdown_window) {}
  ~KrObjectStorage();

  // Files the reply (true: to be announced). False leaves the reply with the caller: either a
  // second reply under an identifier already held (logged; the stored one is kept), or a
  // message status whose newer values went into the waiting reply for the same message
  // (`merged` set; the waiting reply's announcement covers it).
  bool Add(std::unique_ptr<KrRequest>& reply, bool* merged = nullptr);
  // Takes the reply out when it is there and of the type wanted; a reply of another type stays
  // stored (`wrong_type` set). The taker calls CheckEmpty once it has kept or put back the
  // reply, so the shutdown notice never comes while a reply is about to be put back.
  std::unique_ptr<KrRequest> Get(const std::string& guid, int type_id, bool* wrong_type = nullptr);
  // Puts a reply back (the caller's buffers were too small).
  void PutBack(std::unique_ptr<KrRequest> reply);
  // True when empty; then, while shutting down, posts the shutdown notice.
  bool CheckEmpty();
  void SetShuttingDown(bool value);
  size_t Size();

 private:
  bool CheckEmptyLocked();
  // Takes the reply out of the status index when it is the one filed there for its message.
  void ForgetStatusLocked(const KrRequest& reply);

  HWND shutdown_window_;
  std::mutex lock_;
  std::unordered_map<std::string, std::unique_ptr<KrRequest>> replies_;
  // Waiting message status replies: message identifier and recipients -> request identifier.
  std::unordered_map<std::string, std::string> statuses_;
  bool shutting_down_ = false;
};

}  // namespace clientcore
