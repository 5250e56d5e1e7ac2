/*
 * Serves heap calls from malloc and free behind a single made-up handle, which HeapAlloc and
 * HeapFree check before doing anything else.
 */
#include "platform/base/process_heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"

namespace {

std::atomic<std::size_t> g_limit{0};

// Any distinct non-null value: the handle is never dereferenced.
HANDLE TheHeap() {
  static int heap = 0;
  return &heap;
}

}  // namespace

HANDLE GetProcessHeap() {
  return TheHeap();
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != TheHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::size_t limit = g_limit.load();
  // Asking for 0 bytes allocates one, because malloc(0) may answer null and that would look like a
  // failure. A request equal to the limit still passes.
  void* block = (limit != 0 && bytes > limit) ? nullptr : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Clears the requested size only, which is nothing for a request of 0.
  if ((flags & HEAP_ZERO_MEMORY) != 0) std::memset(block, 0, bytes);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != TheHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::free(block);
  return TRUE;
}

namespace platform {

void SetHeapLimit(std::size_t bytes) {
  g_limit.store(bytes);
}

}  // namespace platform
