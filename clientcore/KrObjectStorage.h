// The replies waiting to be fetched, by request identifier. When the core is shutting down and the
// storage becomes empty it posts the shutdown notice (message 1547 with type 99) to the window
// given at initialisation.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "clientcore/KrRequest.h"

namespace clientcore {

inline constexpr UINT WM_KRCORE_STATUS = 1547;

class KrObjectStorage {
 public:
  explicit KrObjectStorage(HWND shutdown_window) : shutdown_window_(shutdown_window) {}
  ~KrObjectStorage();

  // Files the reply; a second reply under an identifier already held is refused (false) and
  // stays with the caller, the stored one is kept.
  bool Add(std::unique_ptr<KrRequest>& reply);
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

  HWND shutdown_window_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<KrRequest>> replies_;
  bool shutting_down_ = false;
};

}  // namespace clientcore
