/*
 * Takes blocks from the process heap and returns them; size 0 gives null.
 */
#include "legacy/qbase/Utility/QHeap.h"

#include "platform/base/process_heap.h"

void* QHeapAlloc(std::size_t size) {
  if (size == 0) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void QHeapFree(void* block) {
  HeapFree(GetProcessHeap(), 0, block);
}
