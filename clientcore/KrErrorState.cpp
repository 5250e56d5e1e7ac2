/*
 * Guards one process-wide error triple that each failure replaces whole, so only the newest is
 * kept. Lock and slot are function-local statics, built at first use whatever the order of static
 * initialisation elsewhere.
 */
#include "clientcore/KrErrorState.h"

#include <mutex>

#include "clientcore/KrCoreLog.h"

namespace clientcore {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

KrErrorValue& Slot() {
  static KrErrorValue slot;
  return slot;
}

}  // namespace

void KrSetError(int number, const std::string& text, int win32) {
  {
    std::lock_guard<std::mutex> hold(Lock());
    Slot() = KrErrorValue{number, text, win32};
  }
  // Logged after the lock is released, so a sink may call KrGetError without deadlock.
  CoreLog(KrLogTarget::Main, 4, "KrClientCore::SetError",
          "InternalErrorNr: " + std::to_string(number) + "\nError: " + text +
              "\nWin32 Error: " + std::to_string(win32));
}

KrErrorValue KrGetError() {
  std::lock_guard<std::mutex> hold(Lock());
  return Slot();
}

void KrClearError() {
  std::lock_guard<std::mutex> hold(Lock());
  Slot() = KrErrorValue{};
}

}  // namespace clientcore
