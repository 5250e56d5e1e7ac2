// Names of window messages for traces, and a formatted debugger print.
#pragma once

#include "platform/base/types.h"

// The SDK name of a message number 0 to 1024 (WM_USER), "NO MSG DEF" for numbers in that range
// without a name, and "Not Found" above it.
const char* GetWindowMessageName(UINT message);

// Formats like printf into at most 511 characters and hands the text to OutputDebugStringA.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
