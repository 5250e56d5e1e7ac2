#include "legacy/qbase/Utility/QHeap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<std::size_t> g_limit{0};
}

void* QHeapAlloc(std::size_t size) {
  const std::size_t limit = g_limit.load();
  if (size == 0 || (limit != 0 && size > limit)) return nullptr;
  return std::malloc(size);
}

void QHeapFree(void* block) {
  std::free(block);
}

void QSetHeapLimitForTesting(std::size_t limit) {
  g_limit.store(limit);
}
