/*
 * Keeps one process-wide flag, not a count: one Unload undoes several Loads.
 */
#include "legacy/qbase/System/QDynApi.h"

#include <atomic>

namespace {
std::atomic<bool> g_loaded{false};
}

bool QDynApi::Load() {
  g_loaded.store(true);
  return true;
}

void QDynApi::Unload() {
  g_loaded.store(false);
}

bool QDynApi::IsLoaded() {
  return g_loaded.load();
}
