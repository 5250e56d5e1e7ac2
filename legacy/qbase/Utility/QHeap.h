// The process heap the library's buffers come from.
#pragma once

#include <cstddef>

// A block of size bytes (size > 0), or null when none is available.
void* QHeapAlloc(std::size_t size);
void QHeapFree(void* block);
