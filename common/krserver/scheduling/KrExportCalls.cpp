#include "common/krserver/scheduling/KrExportCalls.h"

#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

KrExportCalls::Observer& Current() {
  static KrExportCalls::Observer observer;
  return observer;
}

}  // namespace

namespace KrExportCalls {

void SetObserver(Observer observer) {
  std::lock_guard<std::mutex> guard(Lock());
  Current() = std::move(observer);
}

void Note(const char* exportName) {
  Observer observer;
  {
    std::lock_guard<std::mutex> guard(Lock());
    observer = Current();
  }
  if (observer) observer(exportName);
}

}  // namespace KrExportCalls
