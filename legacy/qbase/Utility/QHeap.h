// The process heap the library's buffers come from. Tests may set a ceiling above which every
// allocation fails, so that the out-of-memory paths can be reached without exhausting the machine.
#pragma once

#include <cstddef>

// A block of size bytes (size > 0), or null when none is available.
void* QHeapAlloc(std::size_t size);
void QHeapFree(void* block);
// Blocks larger than limit fail from now on; 0 removes the ceiling.
void QSetHeapLimitForTesting(std::size_t limit);
