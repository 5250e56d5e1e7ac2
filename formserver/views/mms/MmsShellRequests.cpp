/*
 * Keeps one process-wide shell handler and a record of requests, both behind one mutex, and passes
 * a request to the handler when there is one.
 */
#include "formserver/views/mms/MmsShellRequests.h"

#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::vector<MmsShellRequest>& Record() {
  static std::vector<MmsShellRequest> record;
  return record;
}
MmsShellHandler& Handler() {
  static MmsShellHandler handler;
  return handler;
}

}  // namespace

void SetMmsShellHandler(MmsShellHandler handler) {
  std::lock_guard lock(Lock());
  Handler() = std::move(handler);
}

int MmsShellExecute(const MmsShellRequest& request) {
  MmsShellHandler handler;
  {
    std::lock_guard lock(Lock());
    handler = Handler();
    if (!handler) {
      Record().push_back(request);
      return SE_ERR_NOASSOC;
    }
  }
  // The copy is called after the lock is released, so a handler may itself call these functions
  // without deadlock.
  return handler(request);
}

std::vector<MmsShellRequest> RecordedMmsShellRequests() {
  std::lock_guard lock(Lock());
  return Record();
}

void ClearMmsShellRequests() {
  std::lock_guard lock(Lock());
  Record().clear();
}
