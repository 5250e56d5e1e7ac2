// The process heap: GetProcessHeap, HeapAlloc and HeapFree over the C library's allocator. Only
// the process heap exists; HEAP_ZERO_MEMORY is the one flag honoured.
//
// Test hook: a ceiling above which every HeapAlloc fails, so that a caller's out-of-memory paths
// can be reached without exhausting the machine.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u

HANDLE GetProcessHeap();
// A block of `bytes` (a block of no bytes for 0), or null with ERROR_NOT_ENOUGH_MEMORY when none
// is available; ERROR_INVALID_HANDLE for a heap other than the process heap.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Null is accepted and freed as nothing.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

namespace platform {

// Blocks larger than `bytes` fail from now on (every thread); 0 removes the ceiling.
void SetHeapLimit(std::size_t bytes);

}  // namespace platform
