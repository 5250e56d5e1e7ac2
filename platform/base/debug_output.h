// Debugger output. With no debugger attached the text goes to a sink a test (or a log viewer) can
// install; without a sink it is dropped, as on a Windows machine without a debugger.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

// Hands the text to the sink in force (null text: nothing).
void OutputDebugStringA(LPCSTR lpOutputString);
// The length of a zero-ended text; null counts as 0.
int lstrlenA(LPCSTR lpString);

namespace platform {
// Puts a sink in force; an empty function removes it. Called under a lock, one text at a time.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);
// Whether a sink is in force (so a caller may skip composing text nobody takes).
bool HasDebugOutputSink();
}  // namespace platform
