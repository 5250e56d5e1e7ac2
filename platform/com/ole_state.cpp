/*
 * Keeps a count of OLE starts for each thread and one mutex-guarded hook list for the process, run
 * by a thread whose count falls back to zero.
 */
#include "platform/com/ole_state.h"

#include <mutex>
#include <vector>

namespace platform::com {
namespace {

thread_local int t_ole_count = 0;

std::mutex& HookMutex() {
  static std::mutex mu;
  return mu;
}

std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

}  // namespace

bool OleInitializedOnThisThread() {
  return t_ole_count > 0;
}

void AddOleEndingHook(std::function<void()> hook) {
  std::lock_guard lock(HookMutex());
  Hooks().push_back(std::move(hook));
}

namespace detail {

void OleStarted() {
  ++t_ole_count;
}

void OleEnding() {
  if (t_ole_count == 0 || --t_ole_count > 0) return;
  std::vector<std::function<void()>> hooks;
  {
    // Copying under the lock and calling after it lets a hook add another hook without deadlocking
    // on this non-recursive mutex.
    std::lock_guard lock(HookMutex());
    hooks = Hooks();
  }
  for (const auto& hook : hooks) hook();
}

}  // namespace detail
}  // namespace platform::com
