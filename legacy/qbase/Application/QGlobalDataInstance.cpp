// The module instance part of the process-wide record: kept apart so that a library's
// application object stores it without pulling in the window manager.
#include <atomic>

#include "legacy/qbase/Application/QGlobalData.h"

namespace {
std::atomic<HINSTANCE> g_instance{nullptr};
}

HINSTANCE QGlobalData::GetInstance() {
  return g_instance.load();
}

void QGlobalData::SetInstance(HINSTANCE instance) {
  g_instance.store(instance);
}
